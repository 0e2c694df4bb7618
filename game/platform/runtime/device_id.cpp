// The per-profile device identifier: 128 random bits, created once, kept in "device-id".
#include <sys/random.h>

#include <cerrno>
#include <random>

#include "platform/engine.h"
#include "platform/runtime/atomic_file.h"

namespace pendrix {

// Returns 32 lowercase hex digits, the form IsDeviceId accepts; a byte 0xA7 becomes "a7".
// getrandom may deliver fewer bytes than asked or be interrupted, hence the loop. If it fails, all
// 16 bytes are drawn afresh from random_device.
static std::string RandomId() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof bytes) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

static bool IsDeviceId(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// An empty directory means nothing is stored, so every call returns a different id. If storing
// fails, the id is still returned, but the next call will not find it.
std::string LoadOrCreateDeviceId(const std::filesystem::path& profileDir) {
    if (profileDir.empty()) return RandomId();
    auto path = profileDir / "device-id";
    std::error_code ec;
    // Noted before reading, so that a first run stays quiet while a file that exists but cannot be
    // used is logged before it is replaced.
    bool existed = std::filesystem::exists(path, ec);
    if (auto text = ReadSmallFile(path, 256)) {
        std::string_view id = *text;
        // Removes the newline written below, as well as line ends or spaces left by an editor.
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' '))
            id.remove_suffix(1);
        if (IsDeviceId(id)) return std::string(id);
    }
    if (existed)
        LogError("device-id file in " + profileDir.string() + " is damaged; a new id is made");
    std::string id = RandomId();
    std::filesystem::create_directories(profileDir, ec);
    std::string error;
    if (!WriteFileAtomically(path, id + "\n", &error))
        LogError("cannot store the device id in " + profileDir.string() + ": " + error);
    return id;
}

}  // namespace pendrix
