/*
 * Sorts the command line in one pass from left to right: flags known here fill an AppOptions, and
 * any other argument goes unchanged and in order into rest. Is recognises a flag in either
 * spelling, then TakeValue fetches its value and moves the loop's index on when that value is a
 * separate argument. The first malformed flag ends the pass with a reason in *error and no
 * options. The help text joins the same flags to the text that Settings supplies.
 */
#include "app/app_options.h"

#include <charconv>

#include "platform/engine.h"

namespace pendrix {

namespace {

// "--name value" or "--name=value"; advances i past what it used.
bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string_view name,
               std::string* value, std::string* error) {
    const std::string& arg = args[i];
    std::string flag = "--" + std::string(name);
    if (arg.rfind(flag + "=", 0) == 0) {
        *value = arg.substr(flag.size() + 1);
        return true;
    }
    // A flag that comes last has no value: for {"--frames"}, i + 1 and args.size() are both 1.
    if (i + 1 >= args.size()) {
        *error = flag + " needs a value";
        return false;
    }
    *value = args[++i];
    return true;
}

bool Is(const std::string& arg, std::string_view name) {
    std::string flag = "--" + std::string(name);
    // The = belongs to the prefix, so --framesize=3 is not taken for --frames and ends up in rest.
    return arg == flag || arg.rfind(flag + "=", 0) == 0;
}

}  // namespace

std::optional<AppOptions> ParseAppOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    AppOptions out;
    std::string value;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--headless") {
            out.headless = true;
        } else if (Is(arg, "frames")) {
            if (!TakeValue(args, i, "frames", &value, error)) return std::nullopt;
            int n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // from_chars stops at the first character it cannot use, so "5x" gives 5 with end on
            // the x, and only the end check refuses it. "ten" and a number too large for int set
            // ec; "0" fails n < 1.
            if (ec != std::errc() || end != value.data() + value.size() || n < 1) {
                *error = "--frames needs a positive whole number, not \"" + value + "\"";
                return std::nullopt;
            }
            out.frames = n;
        } else if (Is(arg, "join")) {
            if (!TakeValue(args, i, "join", &value, error)) return std::nullopt;
            if (value.empty()) {
                *error = "--join needs a room name";
                return std::nullopt;
            }
            out.join = value;
        } else if (Is(arg, "screenshot")) {
            if (!TakeValue(args, i, "screenshot", &value, error)) return std::nullopt;
            out.screenshot = value;
        } else {
            out.rest.push_back(arg);
        }
    }
    // Checked after the loop because the two flags may come in either order.
    if (!out.screenshot.empty() && out.headless) {
        *error = "--screenshot needs the window (drop --headless)";
        return std::nullopt;
    }
    return out;
}

std::string AppUsage() {
    std::string text =
        "usage: pendrix [--headless] [--frames N] [--screenshot FILE] [--join ROOM]\n"
        "               [--SETTING VALUE ...]\n"
        "  --headless         run without a window (nothing of SDL is touched)\n"
        "  --frames N         run N frames, then exit 0\n"
        "  --screenshot FILE  after the last frame, save the window as a PNG file\n"
        "  --join ROOM        join the room of that name once it is listed (a shortcut past the\n"
        "                     room list)\n"
        "  --help             this text\n";
    text += Settings::Help();
    return text;
}

}  // namespace pendrix
