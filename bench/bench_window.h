// The window of a drawing benchmark's player that has one.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/sdl/sdl_window.h"

namespace pendrix {

// Without vsync, so that the benchmark's own loop paces the frames; nullptr, after saying why,
// when it cannot be opened.
inline std::unique_ptr<SdlWindow> OpenBenchWindow(Runtime& rt, const std::string& title) {
    WindowOptions windowOptions;
    windowOptions.title = title;
    windowOptions.vsync = false;
    std::string error;
    auto window = SdlWindow::Open(rt, windowOptions, &error);
    if (!window) std::fprintf(stderr, "no window: %s\n", error.c_str());
    return window;
}

}  // namespace pendrix
