// The demo in a real SDL window (run under a virtual X server): the layout lands where the scene
// puts it, and real SDL events reach the widgets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/sdl/sdl_window.h"
#include "scenes/demo_scene.h"

namespace pendrix {
namespace {

// The largest difference in any one of red, green and blue; alpha is ignored. (10, 20, 30) against
// (12, 20, 25) gives 5.
int Distance(Color32 a, Color32 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Each test gets its own runtime, window and demo scene, driven by a simulated clock that the test
// moves by hand.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping returns from SetUp at once, so the pointers below stay null; TearDown still
        // works, since resetting an empty unique_ptr does nothing.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        options.clock = clock;
        options.logToStderr = false;
        runtime = std::make_unique<Runtime>(options);
        scope = std::make_unique<Runtime::Scope>(*runtime);
        WindowOptions windowOptions;
        windowOptions.vsync = false;
        std::string error;
        window = SdlWindow::Open(*runtime, windowOptions, &error);
        ASSERT_TRUE(window) << error;
        RegisterDemoScene(*runtime);
        runtime->LoadScene(kDemoScene);
        Frames(3);
        demo = runtime->FindObjectOfType<DemoScript>();
        ASSERT_NE(demo, nullptr);
    }
    void TearDown() override {
        // The reverse of the order in SetUp: the window and the scope were both made from
        // *runtime, so the runtime goes last.
        window.reset();
        scope.reset();
        runtime.reset();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // Time moves one sixtieth of a second before each frame, so Frames(30) covers half a
            // second of animation.
            clock->Advance(1.0 / 60);
            runtime->Frame();
        }
    }
    // The captured pixel that shows a world point.
    Color32 PixelAt(const Texture& shot, Vec2 world) {
        Vec2 s = runtime->screen().WorldToScreen(world);
        return shot.GetPixel(static_cast<int>(s.x), static_cast<int>(s.y));
    }
    // Keeps a capture beside the test binary, for a person to look at.
    static void Keep(const Texture& shot, const char* file) {
        std::vector<uint8_t> png = EncodePNG(shot);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
    }
    // Only pushes the press and the release; callers run Frames afterwards before they look at the
    // result.
    void Click(Vec2 world) {
        Vec2 p = window->WorldToWindowPoint(world);
        window->PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), true);
        window->PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), false);
    }

    std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();
    RuntimeOptions options;
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<Runtime::Scope> scope;
    std::unique_ptr<SdlWindow> window;
    DemoScript* demo = nullptr;
};

TEST_F(WindowTest, LayoutLandsWhereTheSceneSaysAndAClickReachesTheButton) {
    auto shot = window->Capture();
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width(), runtime->screen().width);
    Keep(*shot, "tests/app_window_demo.png");

    // The button's colour around its caption, inside its rect.
    Rect button = demo->btnPlay->WorldRect();
    Vec2 centre{button.x + button.width / 2, button.y + button.height / 2};
    Color32 accent = ToColor32(demo->btnPlay->color);
    // The samples lie 36% of the width or 38% of the height from the centre: inside the rect,
    // whose edges are at 50%, yet away from the caption in the middle.
    for (Vec2 offset : {Vec2{-0.36f, 0}, Vec2{0.36f, 0}, Vec2{0, 0.38f}, Vec2{0, -0.38f}}) {
        Vec2 at{centre.x + offset.x * button.width, centre.y + offset.y * button.height};
        EXPECT_LE(Distance(PixelAt(*shot, at), accent), 3) << at.x << "," << at.y;
    }
    // Outside the button (above it) the card shows, not the button.
    EXPECT_GT(Distance(PixelAt(*shot, {centre.x, button.y + button.height + 12}), accent), 40);

    // The title is drawn: its rect holds bright text pixels on the dark background.
    Rect title = demo->txtTitle->WorldRect();
    int bright = 0;
    // Steps of 2 units each way look at about a quarter of the area, so the count below is of
    // samples, not of all the bright pixels.
    for (float y = title.y; y < title.y + title.height; y += 2)
        for (float x = title.x; x < title.x + title.width; x += 2) {
            Color32 p = PixelAt(*shot, {x, y});
            if (p.r > 200 && p.g > 200 && p.b > 200) ++bright;
        }
    EXPECT_GT(bright, 200);

    // A real mouse click through SDL's queue.
    Click(centre);
    float grown = 1;
    // Keeps the largest scale seen over six frames, because the pop grows and shrinks again and a
    // single reading could miss its peak.
    for (int i = 0; i < 6; ++i) {
        Frames(1);
        grown = std::max(grown, demo->btnPlay->gameObject().localScale.x);
    }
    EXPECT_EQ(demo->clicks, 1);
    EXPECT_GT(grown, 1.05f) << "the pop tween played";
    Frames(30);
    EXPECT_FLOAT_EQ(demo->btnPlay->gameObject().localScale.x, 1) << "and settled back";
    EXPECT_EQ(demo->txtClicks->text, "Clicks: 1");
}

TEST_F(WindowTest, ANarrowWindowLetterboxesTheLayoutAndStillClicks) {
    window->SetSize(900, 700);
    Frames(3);
    ASSERT_EQ(runtime->screen().width, 900);
    auto shot = window->Capture();
    ASSERT_TRUE(shot);
    // 900 / 1334 of the layout: 506 pixels tall, centred, with bars above and below.
    Color32 bar = shot->GetPixel(450, 690);
    Color32 scene = shot->GetPixel(450, 350 + 240);
    EXPECT_GT(Distance(bar, scene), 10) << "the bar differs from the scene's background";
    EXPECT_EQ(Distance(bar, shot->GetPixel(450, 5)), 0);

    Rect button = demo->btnPlay->WorldRect();
    Vec2 centre{button.x + button.width / 2, button.y + button.height / 2};
    Vec2 left{centre.x - 0.36f * button.width, centre.y};
    EXPECT_LE(Distance(PixelAt(*shot, left), ToColor32(demo->btnPlay->color)), 3);
    Click(centre);
    Frames(3);
    EXPECT_EQ(demo->clicks, 1);

    // The slider follows a drag across its track.
    Rect track = demo->sliderPen->WorldRect();
    // Both ends of the drag stay a unit or two inside the track, so the value comes close to 0 and
    // 1 without having to equal them; hence the limits 0.05 and 0.95.
    Vec2 start = window->WorldToWindowPoint({track.x + 2, track.y + track.height / 2});
    Vec2 end = window->WorldToWindowPoint({track.x + track.width - 1, track.y + track.height / 2});
    window->PushMouseButton(static_cast<int>(start.x), static_cast<int>(start.y), true);
    Frames(2);
    EXPECT_LT(demo->sliderPen->value, 0.05f);
    // The test pushes no separate move: the release at the far end has to carry the value there.
    window->PushMouseButton(static_cast<int>(end.x), static_cast<int>(end.y), false);
    Frames(3);
    EXPECT_GT(demo->sliderPen->value, 0.95f);
    EXPECT_EQ(demo->txtPen->text, "Pen size 10");
}

TEST_F(WindowTest, TypingIntoTheFieldAndEnterAnswers) {
    Rect field = demo->inputGuess->WorldRect();
    Click({field.x + field.width / 2, field.y + field.height / 2});
    Frames(3);
    ASSERT_TRUE(demo->inputGuess->isFocused());
    // The two pieces must append to "Housee", which one Backspace turns into "House".
    window->PushText("Hous");
    window->PushText("ee");
    window->PushKey(Key::Backspace);
    Frames(2);
    EXPECT_EQ(demo->inputGuess->text, "House");
    window->PushText("!");
    Frames(1);
    Keep(*window->Capture(), "tests/app_window_typing.png");
    // Takes back the "!" typed for the picture, so that Enter submits "House".
    window->PushKey(Key::Backspace);
    window->PushKey(Key::Enter);
    Frames(12);
    Keep(*window->Capture(), "tests/app_window_answer.png");
    EXPECT_EQ(demo->txtAnswer->text, "Correct! It is a house.");
    EXPECT_EQ(demo->inputGuess->text, "");
}

// Ctrl+A selects the whole text, marked behind it; typing then replaces it and Backspace
// clears it.
TEST_F(WindowTest, CtrlASelectsTheWholeTextToReplaceOrClearIt) {
    Rect field = demo->inputGuess->WorldRect();
    Click({field.x + field.width / 2, field.y + field.height / 2});
    Frames(3);
    ASSERT_TRUE(demo->inputGuess->isFocused());
    window->PushText("Hose");
    Frames(2);
    auto before = window->Capture();
    window->PushKey(Key::SelectAll);
    Frames(2);
    EXPECT_TRUE(demo->inputGuess->allSelected());
    auto selected = window->Capture();
    ASSERT_TRUE(before && selected);
    Keep(*selected, "tests/app_window_select_all.png");
    // Between the field's left padding and the end of the word, at mid height: the mark.
    Vec2 inside{field.x + 24, field.y + field.height / 2 + 10};
    Color32 plain = PixelAt(*before, inside), marked = PixelAt(*selected, inside);
    EXPECT_GT(Distance(plain, marked), 20) << "the selection is marked";
    EXPECT_GT(marked.b, marked.r);
    window->PushText("Boat");
    Frames(2);
    EXPECT_EQ(demo->inputGuess->text, "Boat");
    EXPECT_FALSE(demo->inputGuess->allSelected());
    window->PushKey(Key::SelectAll);
    window->PushKey(Key::Backspace);
    Frames(2);
    EXPECT_EQ(demo->inputGuess->text, "");
}

}  // namespace
}  // namespace pendrix
