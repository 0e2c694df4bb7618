// The diagnostic log: one call, one line, secrets masked, to stderr, a file and sinks.
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/engine.h"

namespace pendrix {

namespace {
constexpr size_t kKeptLines = 10000;
// 8 MiB. The size is checked only in SetFile, so a file can grow past this while it is open.
constexpr uintmax_t kRotateBytes = 8u << 20;
constexpr std::string_view kMask = "********";

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    // An empty pattern matches at every position, so the loop below would never end.
    if (what.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string Timestamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return buffer;
}
}  // namespace

// Makes any text fit on one line without control characters a terminal could act on. Other UTF-8
// passes unchanged, and so does a backslash, which means the result is for reading and cannot be
// decoded back with certainty.
std::string EscapeForLog(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a negative char would pass the test for control characters and then
        // index hex out of range.
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // C1 controls in UTF-8 (terminals act on some of them).
            auto c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += hex[c1 >> 4];
            out += hex[c1 & 15];
        } else if (c == 0xe2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            // U+2028 / U+2029 break lines in some viewers.
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void Log::Line(std::string_view text) {
    Write(false, text);
}

void Log::Error(std::string_view text) {
    Write(true, text);
}

// Skips only stderr; the kept lines, the file and the sinks still receive the text.
void Log::Detail(std::string_view text) {
    Write(false, text, false);
}

int Log::AddSink(Sink sink) {
    int id = nextSink_++;
    sinks_[id] = std::move(sink);
    return id;
}

void Log::RemoveSink(int id) {
    sinks_.erase(id);
}

// Closes the current file first; an empty path therefore just turns file output off.
void Log::SetFile(const std::filesystem::path& path) {
    fileHandle_.reset();
    file_ = path;
    if (path.empty()) return;
    std::error_code ec;
    // On failure file_size returns the largest value, which would look like a huge file, so ec
    // must be tested too. A failed rename is ignored and the log goes on in the same file.
    if (std::filesystem::file_size(path, ec) > kRotateBytes && !ec) {
        auto old = path;
        old += ".old";
        std::filesystem::rename(path, old, ec);
    }
    // The log names the player and their rooms: for the owner's eyes only, also when an older
    // file was made readable to others.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The mode given to open counts only when the file is created; fchmod covers one that already
    // exists. If it fails, nothing is written to the file.
    std::FILE* f = fd >= 0 && ::fchmod(fd, 0600) == 0 ? ::fdopen(fd, "a") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        // The old handle is already gone, so this message reaches stderr, the kept lines and the
        // sinks, but no file.
        Error("cannot open the log file " + path.string());
        return;
    }
    fileHandle_.reset(f, [](std::FILE* handle) { std::fclose(handle); });
}

void Log::AddSecret(std::string secret) {
    // Masking a very short string would also blot out ordinary text.
    if (secret.size() < 8) return;
    for (auto& known : secrets_)
        if (known == secret) return;
    secrets_.push_back(std::move(secret));
}

bool Log::Contains(std::string_view text) const {
    for (auto& line : lines_)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void Log::Write(bool isError, std::string_view text, bool toTerminal) {
    std::string raw(text);
    for (auto& secret : secrets_)
        ReplaceAll(raw, secret, kMask);
    std::string line = EscapeForLog(raw);
    // The second pass catches a secret that reached the caller already escaped, for example one
    // whose newline is spelled as a backslash and n. The first pass looks only for the original
    // spelling.
    for (auto& secret : secrets_)
        ReplaceAll(line, EscapeForLog(secret), kMask);
    std::string tagged = isError ? "error: " + line : line;

    // Trims in blocks, to avoid shifting the whole vector for every line: at 20000 lines the
    // oldest 10000 go, so between 10000 and 20000 remain available.
    if (lines_.size() >= 2 * kKeptLines) lines_.erase(lines_.begin(), lines_.begin() + kKeptLines);
    lines_.push_back(tagged);
    if (stderr_ && toTerminal) {
        std::string out = prefix_.empty() ? tagged : prefix_ + " " + tagged;
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
    if (fileHandle_) {
        std::string out = Timestamp() + " " + tagged + "\n";
        std::fwrite(out.data(), 1, out.size(), fileHandle_.get());
        std::fflush(fileHandle_.get());
    }
    if (!sinks_.empty()) {
        // Sinks are called from a copy, so one may add or remove sinks without breaking the
        // iteration. A sink removed during this pass may still be called once more.
        std::vector<Sink> sinks;
        for (auto& [id, sink] : sinks_)
            sinks.push_back(sink);
        for (auto& sink : sinks)
            sink(isError, line);
    }
}

// Without a runtime there is no Log to hold secrets, kept lines or sinks: the text is only escaped
// and sent to stderr.
static void WriteWithoutRuntime(bool isError, std::string_view text) {
    std::string out = (isError ? "error: " : "") + EscapeForLog(text) + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void LogLine(std::string_view text) {
    if (Runtime* rt = Runtime::CurrentOrNull())
        rt->log().Line(text);
    else
        WriteWithoutRuntime(false, text);
}

void LogError(std::string_view text) {
    if (Runtime* rt = Runtime::CurrentOrNull())
        rt->log().Error(text);
    else
        WriteWithoutRuntime(true, text);
}

}  // namespace pendrix
