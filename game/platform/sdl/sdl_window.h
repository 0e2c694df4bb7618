// The game's window: an SDL2 window and renderer that show a runtime's widgets and sprites and
// feed its Input from the mouse, touch and keyboard. The only SDL-facing code of the game; this
// header keeps SDL out of its includers.
//
// Threading and lifetime: one window per process, used on the thread that runs the runtime's
// frames. The window must outlive the runtime's frames (it registers a Render hook and removes it
// when destroyed). Nothing of SDL is touched until Open is called, so a headless program that
// links this library never initialises SDL.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine.h"

namespace pendrix {

struct WindowOptions {
    std::string title = "Pendrix";
    // Initial size in window points; the reference resolution by default.
    int width = static_cast<int>(Screen::kReferenceWidth);
    int height = static_cast<int>(Screen::kReferenceHeight);
    bool vsync = true;
    bool fullscreen = false;
    // Regular and bold TrueType faces; empty: the "font" setting, then DejaVu Sans.
    std::string fontPath;
    std::string boldFontPath;
};

class SdlWindow {
  public:
    // Opens the window and hooks it into the runtime's frames: window events feed Input in the
    // Input phase, drawing runs in the Render phase. nullptr with *error set when SDL, the window
    // or the renderer cannot start.
    static std::unique_ptr<SdlWindow> Open(Runtime& runtime, const WindowOptions& options,
                                           std::string* error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Whether the player has closed the window.
    bool closed() const;
    // Frames drawn and presented so far; a frame that would show what is on screen already is
    // neither drawn nor presented.
    uint64_t framesPresented() const;
    // Resizes the window (in window points), as a player dragging its border would.
    void SetSize(int width, int height);

    // Draws the current state and reads it back (what the next frame would present).
    std::shared_ptr<Texture> Capture();
    bool SaveScreenshot(const std::filesystem::path& file, std::string* error);

    // Queues a real mouse event in SDL's event queue at a window point (origin top-left, as the
    // window system reports it), as if a player had used the mouse. For tests and tools.
    void PushMouseButton(int x, int y, bool down);
    // Queues typed text and a key press the same way.
    void PushText(std::string_view utf8);
    void PushKey(Key key);
    // Ctrl+V, as the keyboard sends it, and the clipboard it pastes from.
    void PushPaste();
    static void SetClipboardText(const std::string& text);
    // The window point (origin top-left) that shows a world point.
    Vec2 WorldToWindowPoint(Vec2 world) const;

    struct Impl;

  private:
    explicit SdlWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pendrix
