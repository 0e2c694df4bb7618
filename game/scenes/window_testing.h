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

// Pixels that change in the window when the label's text is taken away, inside the label's
// rect and outside it; the text is put back.
struct Change {
    bool captured = false;
    int inside = 0;
    int outside = 0;
};

inline Change WithoutText(Runtime& rt, SdlWindow& window, const Texture& shot, Label& label) {
    std::string text = label.text;
    label.text.clear();
    std::shared_ptr<Texture> without = With(rt, [&] { return window.Capture(); });
    label.text = text;
    Change change;
    if (!without) return change;
    change.captured = true;
    Rect world = label.WorldRect();
    Vec2 lo = rt.screen().WorldToScreen({world.x, world.y});
    Vec2 hi = rt.screen().WorldToScreen({world.x + world.width, world.y + world.height});
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (Distance(shot.GetPixel(x, y), without->GetPixel(x, y)) < 40) continue;
            bool in = x >= lo.x - 1 && x <= hi.x + 1 && y >= lo.y - 1 && y <= hi.y + 1;
            ++(in ? change.inside : change.outside);
        }
    return change;
}

// Each label's text, taken away in turn, changes pixels inside its own rect only: drawn, and
// drawn where it belongs (a long name does not run out of its place).
inline void ExpectDrawnInside(Runtime& rt, const std::vector<Label*>& labels) {
    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(rt, &error);
    ASSERT_TRUE(window) << error;
    std::shared_ptr<Texture> shot = With(rt, [&] { return window->Capture(); });
    ASSERT_TRUE(shot);
    for (Label* label : labels) {
        Change change = WithoutText(rt, *window, *shot, *label);
        ASSERT_TRUE(change.captured);
        EXPECT_GT(change.inside, 20) << label->text << " is not drawn";
        EXPECT_EQ(change.outside, 0) << label->text << " runs out of its place";
    }
}

}  // namespace pendrix::window_testing
