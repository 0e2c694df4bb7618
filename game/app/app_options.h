// The pendrix program's own flags; everything else goes to the settings table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pendrix {

struct AppOptions {
    bool help = false;
    bool headless = false;
    // Run this many frames, then exit 0 (0: until the window closes).
    int frames = 0;
    // Written after the last frame (needs the window).
    std::filesystem::path screenshot;
    // Join this room as soon as the lobby lists it (a shortcut past the room list).
    std::string join;
    // Arguments left for the settings (--name value, --profile DIR among them).
    std::vector<std::string> rest;
};

// std::nullopt with *error set for a malformed flag.
std::optional<AppOptions> ParseAppOptions(const std::vector<std::string>& args, std::string* error);

// The usage text: the program's flags and every setting of the settings table.
std::string AppUsage();

}  // namespace pendrix
