// System services: opening a link with the system's handler.
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/engine.h"

extern char** environ;

namespace pendrix {

static bool IsOpenableLink(std::string_view url) {
    if (url.empty() || url.size() > 4096) return false;
    if (!(url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:")))
        return false;
    for (char c : url) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f) return false;
    }
    return true;
}

void Platform::OpenURL(const std::string& url) {
    if (openURL) {
        openURL(url);
        return;
    }
    if (!IsOpenableLink(url)) {
        LogError("OpenURL: refusing the link \"" + url + "\"");
        return;
    }
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        LogError("OpenURL: cannot start xdg-open");
        return;
    }
    // Reaped off the main thread so that a slow handler never blocks a frame.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace pendrix
