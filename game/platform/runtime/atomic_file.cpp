/*
 * Replaces and reads whole files, with failure reported through the return value. The writer fills
 * a temporary file beside the target, flushes it, and only then renames it over the old one, so
 * each failure before the rename removes the temporary and leaves the target alone. The reader
 * gathers a file in chunks and gives up once a size limit is passed.
 */
#include "platform/runtime/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace pendrix {

// Reads errno, so it has to be called before close or unlink, either of which may overwrite the
// value.
static std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string* error) {
    std::filesystem::path temp = path;
    // Appended to the full name, so the temporary stays in the target's folder; rename cannot
    // cross filesystems.
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = Errno("open");
        return false;
    }
    const char* at = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = Errno("write");
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        if (error) *error = Errno("fsync");
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = Errno("rename");
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is.
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, size_t maxBytes,
                                         bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string out;
    char buffer[8192];
    while (in) {
        // The last read usually comes up short and sets the fail bit while gcount still holds the
        // bytes it got, which is why only bad() counts as an error afterwards.
        in.read(buffer, sizeof buffer);
        out.append(buffer, static_cast<size_t>(in.gcount()));
        if (out.size() > maxBytes) {
            if (tooLarge) *tooLarge = true;
            return std::nullopt;
        }
    }
    if (in.bad()) return std::nullopt;
    return out;
}

}  // namespace pendrix
