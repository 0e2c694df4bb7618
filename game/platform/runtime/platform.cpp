// System services: opening a link with the system's handler.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/engine.h"

extern char** environ;

namespace pendrix {

namespace {

// Openers started and not yet reaped. xdg-open hands the link to the desktop and ends soon, so
// each call reaps the ones that have ended, without waiting: no frame waits on an opener and no
// thread is left behind.
std::mutex g_openersMutex;
std::vector<pid_t> g_openers;

void ReapOpeners(pid_t started) {
    std::lock_guard lock(g_openersMutex);
    g_openers.push_back(started);
    std::erase_if(g_openers, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

}  // namespace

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
    ReapOpeners(pid);
}

}  // namespace pendrix
