// The SDL window: start-up, the event pump into Input, drawing and screenshots.
#include "platform/sdl/sdl_window.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/sdl/frame_signature.h"
#include "platform/sdl/sdl_paint.h"
#include "text/utf8.h"

namespace pendrix {

namespace {

// The default fonts come into play only when neither the options nor the "font" setting names a
// regular font.
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDefaultBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// A flood of events (a stuck device) cannot keep a frame from ending.
constexpr size_t kMaxPendingEvents = 4096;
// Bytes of the clipboard a paste takes.
constexpr size_t kMaxPaste = 256;

// Keys without a game meaning give Key::None, which Handle drops. PushKey searches this same
// mapping backwards, so a new key needs an entry in its candidate list too.
Key MapKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        default:
            return Key::None;
    }
}

// The window's fonts for pictures the game writes out; it lives while the window does.
class WindowTextPainter : public TextPainter {
  public:
    // Holds only a reference to the window's text cache, so ~Impl withdraws the service before the
    // cache is destroyed.
    explicit WindowTextPainter(sdl::TextCache& text) : text_(text) {}
    std::shared_ptr<Texture> Line(std::string_view text, int pixelSize, bool bold, Color32 colour,
                                  int maxWidth) override {
        return text_.Pixels(text, pixelSize, bold, colour, maxWidth);
    }

  private:
    sdl::TextCache& text_;
};

}  // namespace

// The frame hooks keep a raw pointer to this object. It lives on the heap, so handing its
// unique_ptr to the SdlWindow does not move it. The runtime is not owned and must outlive it.
struct SdlWindow::Impl {
    Runtime* runtime = nullptr;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<sdl::TextCache> text;
    std::unique_ptr<sdl::TextureCache> textures;
    std::unique_ptr<sdl::Painter> painter;
    // 0 means that no hook has been added yet; the destructor relies on this.
    int inputHook = 0;
    int renderHook = 0;
    bool ttf = false;
    bool quit = false;
    // Remembered between events, because a motion event has to report whether the button is still
    // down.
    bool mouseHeld = false;
    Vec2 pointer;
    // Meaningful only while fingerDown is true.
    SDL_FingerID finger = 0;
    bool fingerDown = false;
    // A frame is drawn and presented only when its signature differs from the last one shown,
    // or the window system asks (exposed, resized), or the redraw-always setting is on.
    bool redrawAlways = false;
    // Starts true so that the first frame is presented whatever its signature.
    bool exposed = true;
    uint64_t shownSignature = 0;
    uint64_t framesPresented = 0;
    bool textPainter = false;

    // Also runs on a half-built window when Open fails, hence the checks. The order matters: hooks
    // go first so that no frame reaches a dying object, then the painter, which refers to both
    // caches, then the caches, while their renderer and SDL_ttf still exist, and SDL itself last.
    ~Impl() {
        if (inputHook) runtime->RemoveFrameHook(inputHook);
        if (renderHook) runtime->RemoveFrameHook(renderHook);
        if (textPainter) runtime->SetService<TextPainter>(nullptr);
        painter.reset();
        textures.reset();
        text.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        if (ttf) TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    // The renderer's pixel size is the Screen the game sees (larger than the window's points on
    // a high-density display).
    void UpdateScreen() {
        // A failed query or an empty size leaves the last good size in place, so later divisions
        // and the mapping keep usable values.
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(renderer, &w, &h) == 0 && w > 0 && h > 0) {
            runtime->screen().width = w;
            runtime->screen().height = h;
        }
    }

    // Window points (origin top-left) to screen pixels (origin bottom-left).
    Vec2 PointToScreen(float x, float y) const {
        // In a window of 800x600 points with a 1600x1200 pixel screen, point (100, 50) becomes
        // (200, 100) from the top, so (200, 1100) from the bottom. A window size of zero is
        // divided as 1.
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        const Screen& s = runtime->screen();
        float px = x * s.width / std::max(1, ww), py = y * s.height / std::max(1, wh);
        return {px, s.height - py};
    }

    void Handle(const SDL_Event& e) {
        Input& input = runtime->input();
        switch (e.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_WINDOWEVENT:
                // Each window event, not just exposure or resizing, makes the next Present draw;
                // an extra frame costs little.
                exposed = true;
                break;
            case SDL_MOUSEMOTION:
                // Mouse events that SDL makes from touches are ignored, since the finger events
                // below already move the pointer.
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                pointer =
                    PointToScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                input.SetPointer(pointer, mouseHeld);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                    break;
                mouseHeld = e.type == SDL_MOUSEBUTTONDOWN;
                pointer =
                    PointToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                input.SetPointer(pointer, mouseHeld);
                break;
            case SDL_MOUSEWHEEL: {
                float dy = e.wheel.preciseY;
                // With a flipped ("natural") wheel SDL reports the opposite sign; turning it back
                // gives the game one direction.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
                input.Scroll(dy);
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // The first finger down is the pointer until it lifts.
                if (e.type == SDL_FINGERDOWN && !fingerDown) {
                    fingerDown = true;
                    finger = e.tfinger.fingerId;
                }
                // Other fingers are ignored, as are the moves and lifts of a finger that went down
                // while the first was held.
                if (!fingerDown || e.tfinger.fingerId != finger) break;
                const Screen& s = runtime->screen();
                // Finger positions are fractions of the window with y down: y 0.25 on a 1080 pixel
                // high screen becomes 810 from the bottom.
                pointer = {e.tfinger.x * s.width, (1 - e.tfinger.y) * s.height};
                // Cleared before SetPointer, so the lift is reported as a release at the finger's
                // last position.
                if (e.type == SDL_FINGERUP) fingerDown = false;
                input.SetPointer(pointer, fingerDown, true);
                break;
            }
            case SDL_TEXTINPUT:
                input.TypeText(e.text.text);
                break;
            case SDL_KEYDOWN:
                // The Ctrl shortcuts are caught before MapKey, which knows neither letter.
                if (e.key.keysym.sym == SDLK_v && (e.key.keysym.mod & KMOD_CTRL)) {
                    Paste(input);
                    break;
                }
                if (e.key.keysym.sym == SDLK_a && (e.key.keysym.mod & KMOD_CTRL)) {
                    input.PressKey(Key::SelectAll);
                    break;
                }
                if (Key key = MapKey(e.key.keysym.sym); key != Key::None) input.PressKey(key);
                break;
            default:
                break;
        }
    }

    // Ctrl+V: the clipboard's text as if typed, its first line only and bounded, without
    // control characters (the field it lands in keeps its own limit).
    static void Paste(Input& input) {
        // SDL hands over memory that must go back through SDL_free, so the text is copied first.
        // strnlen looks at no more than 257 bytes, so a huge clipboard is not scanned to its end.
        char* clip = SDL_GetClipboardText();
        if (!clip) return;
        // Not a cut through a character at the bound.
        std::string text(
            text::Utf8Prefix(std::string_view(clip, strnlen(clip, kMaxPaste + 1)), kMaxPaste));
        SDL_free(clip);
        // Without a line break find_first_of gives npos and the whole text stays. A text that
        // begins with a line break becomes empty and pastes nothing.
        text = text.substr(0, text.find_first_of("\r\n"));
        // The cast matters where char is signed: bytes from 0x80 up, which make up non-ASCII
        // letters, would be negative and be erased as control characters.
        std::erase_if(text,
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
        if (!text.empty()) input.TypeText(text);
    }

    // Moves pending window events into the runtime's Input.
    void Pump();

    // Draws without presenting, which lets Capture read the frame back before it is shown.
    void Draw() {
        UpdateScreen();
        painter->DrawFrame(*runtime);
    }

    void Present() {
        UpdateScreen();
        const Screen& s = runtime->screen();
        // Computed after UpdateScreen so that a new size counts as a change.
        uint64_t signature = sdl::FrameSignature(*runtime, s.width, s.height);
        if (!redrawAlways && !exposed && signature == shownSignature) return;
        Draw();
        SDL_RenderPresent(renderer);
        // Both are updated only after a real present, so a redraw request that arrives in between
        // is kept until a frame is shown.
        shownSignature = signature;
        exposed = false;
        ++framesPresented;
    }
};

SdlWindow::SdlWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted here and not in the class, because deleting an Impl needs its full definition.
SdlWindow::~SdlWindow() = default;

std::unique_ptr<SdlWindow> SdlWindow::Open(Runtime& runtime, const WindowOptions& options,
                                           std::string* error) {
    // The message is built before the return destroys the Impl, whose clean-up calls SDL again and
    // could replace the error.
    auto fail = [&](std::string what) -> std::unique_ptr<SdlWindow> {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    // Touch is read as touch; SDL's imitation mouse events would click twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Linear filtering for scaled textures. SDL reads this hint when a texture is created, so it
    // has to be set before the caches make any.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // The Impl is created only after this succeeds, so the SDL_QuitSubSystem in its destructor
    // matches a start that took place.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("SDL video");

    auto impl = std::make_unique<Impl>();
    impl->runtime = &runtime;
    impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, options.width, options.height,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                        (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!impl->window) return fail("window");
    SDL_SetWindowMinimumSize(impl->window, 320, 180);
    Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED | vsync);
    // Without a usable graphics driver the window falls back to SDL's software renderer, which is
    // asked for without vsync.
    if (!impl->renderer)
        impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) return fail("renderer");
    if (TTF_Init() != 0) return fail("fonts");
    impl->ttf = true;

    // The options come before the "font" setting, and that before the default. The default bold
    // goes only with the default regular font: a custom regular font without a bold one is used
    // for both, with the bold synthesised, so that two typefaces are not mixed.
    std::string regular = options.fontPath, bold = options.boldFontPath;
    if (regular.empty()) regular = runtime.settings().Get("font");
    bool synthesiseBold = false;
    if (regular.empty()) {
        regular = kDefaultFont;
        if (bold.empty()) bold = kDefaultBoldFont;
    }
    if (bold.empty()) {
        bold = regular;
        synthesiseBold = true;
    }
    impl->text = std::make_unique<sdl::TextCache>(impl->renderer, regular, bold, synthesiseBold);
    impl->textures = std::make_unique<sdl::TextureCache>(impl->renderer);
    runtime.SetService<TextPainter>(std::make_shared<WindowTextPainter>(*impl->text));
    impl->textPainter = true;
    impl->painter = std::make_unique<sdl::Painter>(impl->renderer, *impl->text, *impl->textures);
    // Sets the screen size now, so code that runs before the first input hook already sees the
    // real one.
    impl->UpdateScreen();
    SDL_StartTextInput();

    Impl* raw = impl.get();
    // Pump runs in the input phase and Present in the render phase. ~Impl removes both hooks,
    // which keeps the raw pointer valid for as long as they can be called.
    impl->inputHook = runtime.AddFrameHook(FramePhase::Input, [raw] { raw->Pump(); });
    impl->redrawAlways = runtime.settings().GetFlag("redraw-always");
    impl->renderHook = runtime.AddFrameHook(FramePhase::Render, [raw] { raw->Present(); });
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(impl->renderer, &info);
    runtime.log().Line(std::string("window: ") + std::to_string(runtime.screen().width) + "x" +
                       std::to_string(runtime.screen().height) + " renderer " + info.name);
    return std::unique_ptr<SdlWindow>(new SdlWindow(std::move(impl)));
}

uint64_t SdlWindow::framesPresented() const {
    return impl_->framesPresented;
}

bool SdlWindow::closed() const {
    // Becomes true once Pump has handled SDL_QUIT and stays so. The window remains open until this
    // object is destroyed.
    return impl_->quit;
}

void SdlWindow::SetSize(int width, int height) {
    // The screen is updated at once, so the caller need not wait for the next frame's Pump.
    SDL_SetWindowSize(impl_->window, width, height);
    impl_->UpdateScreen();
}

// Every pending event is handled in the frame it arrived in: the game reads each pointer
// change of the frame in order (Input::pointerSteps), so a burst of taps is not spread over
// frames.
void SdlWindow::Impl::Pump() {
    Impl& s = *this;
    s.UpdateScreen();
    SDL_Event e;
    size_t handled = 0;
    // Events past the limit are still taken off the queue but not handled; left there, they would
    // flood the next frame as well.
    while (SDL_PollEvent(&e))
        if (handled++ < kMaxPendingEvents) s.Handle(e);
}

std::shared_ptr<Texture> SdlWindow::Capture() {
    Impl& s = *impl_;
    // Draws afresh, because the back buffer's content is not defined after a present. Nothing is
    // presented, and the signature of the shown frame stays as it is.
    s.Draw();
    int w = s.runtime->screen().width, h = s.runtime->screen().height;
    std::vector<Color32> rows(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, rows.data(),
                             w * static_cast<int>(sizeof(Color32))) != 0) {
        s.runtime->log().Error(std::string("screenshot: cannot read pixels: ") + SDL_GetError());
        return nullptr;
    }
    auto texture = std::make_shared<Texture>(w, h);
    auto out = texture->pixels();
    for (int y = 0; y < h; ++y) {
        // SDL returns the top row first while the texture keeps the bottom row first, so row 0 is
        // read from row h - 1.
        const Color32* src = rows.data() + static_cast<size_t>(h - 1 - y) * w;
        std::copy(src, src + w, out.begin() + static_cast<ptrdiff_t>(y) * w);
    }
    // The read-back carries no meaningful alpha on every renderer: the window is opaque.
    for (auto& p : out)
        p.a = 255;
    texture->Apply();
    return texture;
}

bool SdlWindow::SaveScreenshot(const std::filesystem::path& file, std::string* error) {
    auto texture = Capture();
    if (!texture) {
        if (error) *error = "cannot read the window's pixels";
        return false;
    }
    std::vector<uint8_t> png = EncodePNG(*texture);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closed before the check, so an error while flushing the last bytes is noticed. A file that
    // could not be opened ends up here too, as the stream stays failed.
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

// Takes window points from the top left. The motion goes first, so the pointer is in place before
// the button changes. Both travel through SDL's queue and take effect at the next Pump, like real
// input.
void SdlWindow::PushMouseButton(int x, int y, bool down) {
    Uint32 id = SDL_GetWindowID(impl_->window);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = x;
    motion.motion.y = y;
    SDL_PushEvent(&motion);
    SDL_Event button{};
    button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    button.button.windowID = id;
    button.button.button = SDL_BUTTON_LEFT;
    button.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    button.button.clicks = 1;
    button.button.x = x;
    button.button.y = y;
    SDL_PushEvent(&button);
}

void SdlWindow::PushText(std::string_view utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(impl_->window);
    // One byte is left over, and since the event starts zeroed it ends the string.
    size_t n = std::min(utf8.size(), sizeof(e.text.text) - 1);
    std::memcpy(e.text.text, utf8.data(), n);
    SDL_PushEvent(&e);
}

void SdlWindow::SetClipboardText(const std::string& text) {
    SDL_SetClipboardText(text.c_str());
}

// Sends Ctrl+V as a key press, so the text takes the same path through Paste, with its limits, as
// a user's. The clipboard is read only when Pump handles the event.
void SdlWindow::PushPaste() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(impl_->window);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_v;
    e.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&e);
}

void SdlWindow::PushKey(Key key) {
    SDL_Keycode code = SDLK_UNKNOWN;
    // Finds the key code by trying MapKey on each candidate. A key that no candidate maps to,
    // Key::None among them, stays SDLK_UNKNOWN and sends nothing.
    for (SDL_Keycode candidate : {SDLK_RETURN, SDLK_BACKSPACE, SDLK_ESCAPE, SDLK_TAB, SDLK_LEFT,
                                  SDLK_RIGHT, SDLK_UP, SDLK_DOWN})
        if (MapKey(candidate) == key) code = candidate;
    if (key == Key::SelectAll) code = SDLK_a;
    if (code == SDLK_UNKNOWN) return;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(impl_->window);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = code;
    // Handle takes the letter A for select all only with Ctrl held.
    if (key == Key::SelectAll) e.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the event, so the same one can be turned into the release.
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

Vec2 SdlWindow::WorldToWindowPoint(Vec2 world) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    const Screen& s = impl_->runtime->screen();
    // The reverse of PointToScreen after the world is mapped to the screen: on a 1600x1200 screen
    // in an 800x600 window, (200, 1100) comes back as point (100, 50), ready for PushMouseButton.
    Vec2 screen = s.WorldToScreen(world);
    return {screen.x * ww / std::max(1, s.width),
            (s.height - screen.y) * wh / std::max(1, s.height)};
}

}  // namespace pendrix
