// Test support for scenes in a real window (run under a virtual X server): a window on one
// client, its captures kept beside the test binary, pixels read where the world puts things,
// taps as a player's mouse makes them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/sdl_window.h"

namespace pendrix::window_testing {

// The largest difference of one colour channel.
inline int Distance(Color32 a, Color32 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

inline void Keep(const Texture& shot, const char* file) {
    std::vector<uint8_t> png = EncodePNG(shot);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Without vsync: a test's frames are not held to the display's rate.
inline std::unique_ptr<SdlWindow> OpenWindow(Runtime& rt, std::string* error) {
    WindowOptions options;
    options.vsync = false;
    return With(rt, [&] { return SdlWindow::Open(rt, options, error); });
}

// What the window shows now, kept as `file`; null if the capture failed.
inline std::shared_ptr<Texture> CaptureAndKeep(Runtime& rt, SdlWindow& window, const char* file) {
    std::shared_ptr<Texture> shot = With(rt, [&] { return window.Capture(); });
    if (shot) Keep(*shot, file);
    return shot;
}

// A window opened for one capture, kept as `file`, and closed.
inline std::shared_ptr<Texture> Shoot(Runtime& rt, const char* file) {
    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(rt, &error);
    EXPECT_TRUE(window) << error;
    if (!window) return nullptr;
    return CaptureAndKeep(rt, *window, file);
}

inline Color32 PixelAt(Runtime& rt, const Texture& shot, Vec2 world) {
    Vec2 s = rt.screen().WorldToScreen(world);
    return shot.GetPixel(static_cast<int>(s.x), static_cast<int>(s.y));
}

// A press and release at a world point, queued in the window for the next frame.
inline void Tap(Runtime& rt, SdlWindow& window, Vec3 at) {
    Vec2 p = With(rt, [&] { return window.WorldToWindowPoint({at.x, at.y}); });
    window.PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), true);
    window.PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), false);
}

}  // namespace pendrix::window_testing
