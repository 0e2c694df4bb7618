// Settings: declared defaults, then the profile's settings file, then command-line flags.
#include <charconv>
#include <cstdlib>

#include "platform/engine.h"
#include "platform/runtime/atomic_file.h"

namespace pendrix {

namespace {
// Returns a view into the caller's text, without copying. Removing the carriage return lets files
// with Windows line ends load like any other.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Brings the accepted spellings down to "1" or "0"; the match is case-sensitive, so "True" gives
// nothing. ParseArgs also uses it to tell whether the argument after a flag belongs to that flag.
std::optional<std::string> FlagValue(std::string_view v) {
    if (v == "1" || v == "true" || v == "yes" || v == "on") return "1";
    if (v == "0" || v == "false" || v == "no" || v == "off") return "0";
    return std::nullopt;
}
}  // namespace

// The pointer leads into the static table and stays valid for the whole run; null means that no
// such setting is declared.
const SettingDecl* FindSetting(std::string_view name) {
    for (auto& decl : SettingsTable())
        if (decl.name == name) return &decl;
    return nullptr;
}

// A variable that is set but empty counts as unset. With neither variable, the result is a
// relative path and so depends on the working directory.
std::filesystem::path DefaultProfileDir() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "pendrix";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "pendrix";
    return std::filesystem::path("pendrix-profile");
}

Settings::Settings() = default;

std::string Settings::Get(std::string_view name) const {
    if (auto it = values_.find(name); it != values_.end()) return it->second;
    const SettingDecl* decl = FindSetting(name);
    if (!decl) return {};
    std::string_view d = decl->defaultValue;
    std::string out;
    while (!d.empty()) {
        size_t open = d.find('{');
        // A missing opening brace and an unclosed one both end up as npos, so one branch copies
        // the rest literally.
        size_t close = open == std::string_view::npos ? open : d.find('}', open);
        if (close == std::string_view::npos) {
            out += d;
            break;
        }
        out += d.substr(0, open);
        std::string_view inner = d.substr(open + 1, close - open - 1);
        // Defaults only name settings declared with plain defaults, so this cannot loop.
        if (inner != name) out += Get(inner);
        d = d.substr(close + 1);
    }
    return out;
}

// Gives 0 unless the whole text is a number that fits an int: "12px" and an empty value both give
// 0.
int Settings::GetInt(std::string_view name) const {
    std::string v = Get(name);
    int out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && end == v.data() + v.size() ? out : 0;
}

// Comparing with "1" is enough because Set stores flags only as "1" or "0".
bool Settings::GetFlag(std::string_view name) const {
    return Get(name) == "1";
}

// On an undeclared name or a bad value nothing changes, and an earlier value stays in force.
bool Settings::Set(std::string_view name, std::string_view value) {
    const SettingDecl* decl = FindSetting(name);
    if (!decl) return false;
    std::string stored(value);
    if (decl->kind == SettingKind::Integer) {
        int64_t n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || end != value.data() + value.size() || n < decl->min ||
            n > decl->max)
            return false;
        // Written back from the number, so "0800" for window-width is stored as "800"; "100" has
        // already been refused as below 320.
        stored = std::to_string(n);
    } else if (decl->kind == SettingKind::Flag) {
        auto flag = FlagValue(value);
        if (!flag) return false;
        stored = *flag;
    }
    // The last call wins, so the command line overrides the file only when it is parsed after the
    // file is loaded.
    values_[std::string(name)] = std::move(stored);
    return true;
}

// False means that an existing file could not be read. A missing file is normal, and bad lines are
// logged and skipped without changing the result.
bool Settings::LoadFile(const std::filesystem::path& path, Log* log) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    auto text = ReadSmallFile(path, 64 * 1024);
    if (!text) {
        if (log) log->Error("cannot read the settings file " + path.string());
        return false;
    }
    std::string_view rest = *text;
    int lineNo = 0;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        // Blank lines and comments are counted too, so the number in a message matches the file.
        ++lineNo;
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        size_t eq = line.find('=');
        // Only the first equals sign splits, so a value may contain more. Without one, the whole
        // line becomes the name, for the message below.
        std::string_view name = Trim(line.substr(0, eq));
        std::string_view value = eq == std::string_view::npos ? "" : Trim(line.substr(eq + 1));
        if (eq == std::string_view::npos || !Set(name, value)) {
            if (log)
                log->Error(path.string() + ":" + std::to_string(lineNo) + ": " +
                           (FindSetting(name) ? "bad value for " : "unknown setting ") +
                           std::string(name));
        }
    }
    return true;
}

// Returns the arguments it did not recognise, in their order, for the caller to handle; problems
// with known settings collect in errors_. For example, "--fullscreen --window-width 800 x" sets
// two settings and returns "x".
std::vector<std::string> Settings::ParseArgs(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.size() < 3 || arg.substr(0, 2) != "--") {
            rest.push_back(args[i]);
            continue;
        }
        std::string_view body = arg.substr(2);
        size_t eq = body.find('=');
        std::string_view name = body.substr(0, eq);
        const SettingDecl* decl = FindSetting(name);
        if (!decl) {
            rest.push_back(args[i]);
            continue;
        }
        std::string value;
        if (eq != std::string_view::npos) {
            value = body.substr(eq + 1);
        } else if (decl->kind == SettingKind::Flag) {
            value = "1";
            // The next argument is taken only if it reads as a flag value, so "--fullscreen off"
            // uses both and "--fullscreen x" leaves x alone.
            if (i + 1 < args.size() && FlagValue(args[i + 1])) value = args[++i];
        } else if (i + 1 < args.size()) {
            // Taken whatever it looks like, even when it starts with dashes.
            value = args[++i];
        } else {
            errors_.push_back("--" + std::string(name) + " needs a value");
            continue;
        }
        if (!Set(name, value))
            errors_.push_back("bad value for --" + std::string(name) + ": " + value);
    }
    return rest;
}

std::string Settings::Help() {
    std::string out = "Settings (--name value, or name=value lines in <profile>/settings.conf):\n";
    for (auto& d : SettingsTable()) {
        std::string flag = "  --" + std::string(d.name);
        if (d.kind != SettingKind::Flag) flag += d.kind == SettingKind::Integer ? " N" : " VALUE";
        // Pads to a common column but never cuts: the line for social-client-token is 29
        // characters long and keeps its full text.
        if (flag.size() < 28) flag.resize(28, ' ');
        out += flag + " " + std::string(d.meaning);
        if (d.kind == SettingKind::Integer)
            out += " (" + std::to_string(d.min) + ".." + std::to_string(d.max) + ")";
        // Defaults are printed as declared, so voice shows {relay} and not the address behind it.
        out += d.defaultValue.empty() ? "\n" : " [default: " + std::string(d.defaultValue) + "]\n";
    }
    return out;
}

}  // namespace pendrix
