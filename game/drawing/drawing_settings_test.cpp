// The drawing tools through the tool bar's own buttons: start state, width steps, the two modes.
#include "drawing/drawing_settings.h"

#include <gtest/gtest.h>

#include "drawing/drawing_canvas.h"
#include "drawing/drawing_toolbar.h"

namespace pendrix {
namespace {

// Builds a real canvas and tool bar on a simulated runtime, then drives them by button clicks and
// pointer input. The tests read the result from the class-wide pen values, the components and the
// canvas pixels.
class ToolsTest : public ::testing::Test {
  protected:
    ToolsTest() : rt_(RuntimeOptions::Simulated()), scope_(rt_) {
        canvas_ = &BuildDrawingCanvas(rt_, nullptr, {0, 80, 0});
        canvas_->SetEnabled(true);
        GameObject& panel = rt_.CreateObject("DrawingPanel");
        panel.localPosition = {0, -300, 0};
        tools_ = &BuildDrawingToolbar(rt_, panel, canvas_);
        bar_ = &tools_->gameObject();
        rt_.Advance(1);  // Start, and the tweens it plays
    }

    // Clicks the button without running a frame, so tweens and the tool frames lag behind until
    // the test advances the runtime. The name may be a path such as "ClearQuestion/No", and it
    // must exist, since the child is used unchecked.
    void Tap(std::string_view name, int times = 1) {
        auto* button = bar_->FindChild(name)->GetComponent<Button>();
        for (int i = 0; i < times; ++i)
            button->Click();
    }
    Color Pen() const { return Drawable::Pen_Colour; }
    int Width() const { return Drawable::Pen_Width; }
    Color Fill() const { return tools_->imgFill1->color; }
    Vec3 Position(std::string_view name) const { return bar_->FindChild(name)->localPosition; }

    // One press at the canvas centre, then release.
    Color32 PaintCentre() {
        // The canvas was built at (0, 80), so this world point falls on the middle pixel read
        // below.
        Vec2 screen = rt_.screen().WorldToScreen({0, 80});
        rt_.input().SetPointer(screen, true);
        rt_.Frame();
        rt_.input().SetPointer(screen, false);
        rt_.Frame();
        return canvas_->drawable_texture->GetPixel(kCanvasWidth / 2, kCanvasHeight / 2);
    }

    // The runtime is declared before the scope because the scope is constructed from it and must
    // be destroyed first.
    Runtime rt_;
    Runtime::Scope scope_;
    Drawable* canvas_;
    DrawingSettings* tools_;
    GameObject* bar_;
};

const Color kBlack{0, 0, 0, 1};
const Color kWhite{1, 1, 1, 1};
// For valid colour texts only, as the result is used without a test.
Color Hex(const char* text) {
    return *ParseHtmlColour(text);
}

TEST(ParseHtmlColour, ReadsTheHexFormsOnly) {
    EXPECT_EQ(ParseHtmlColour("#000000"), kBlack);
    EXPECT_EQ(ParseHtmlColour("#FF0000"), (Color{1, 0, 0, 1}));
    EXPECT_EQ(ParseHtmlColour("#f00"), (Color{1, 0, 0, 1}));
    EXPECT_EQ(ParseHtmlColour("#00ff0080"), (Color{0, 1, 0, 128 / 255.0f}));
    // These fail in different ways: no leading "#", 5 or 7 digits, or the right length with a
    // letter that is not a hex digit.
    for (const char* bad : {"", "000000", "#00000", "#GG0000", "red", "#0000000"})
        EXPECT_FALSE(ParseHtmlColour(bad)) << bad;
}

TEST_F(ToolsTest, StartSelectsABlackPenOfWidthTwoOnTheFirstButton) {
    EXPECT_EQ(tools_->penWidth, 2);
    EXPECT_EQ(Width(), 2);
    EXPECT_EQ(Pen(), kBlack);
    EXPECT_EQ(tools_->lastColorSelected, "#000000");
    EXPECT_EQ(Fill(), kBlack);
    EXPECT_EQ(Position("Selected"), Position("Color0"));
    // The indicator's scale at width 2 is 0.5 + 0.1 * 2 = 0.7; the second that the fixture
    // advances outlasts the 0.15 s tween.
    EXPECT_FLOAT_EQ(bar_->FindChild("BrushSize")->localScale.x, 0.7f);
}

TEST_F(ToolsTest, WidthStepsStopAtOneAndSix) {
    // From the starting width 2, four steps reach 6, and the two after them are refused.
    Tap("Plus", 4);
    EXPECT_EQ(tools_->penWidth, 6);
    EXPECT_EQ(Width(), 6);
    Tap("Plus", 2);
    EXPECT_EQ(tools_->penWidth, 6);
    rt_.Advance(1);
    EXPECT_FLOAT_EQ(bar_->FindChild("BrushSize")->localScale.x, 1.1f);
    // Five of the seven steps bring 6 down to 1; the last two change nothing, and the scale ends
    // at 0.5 + 0.1 = 0.6.
    Tap("Minus", 7);
    EXPECT_EQ(tools_->penWidth, 1);
    EXPECT_EQ(Width(), 1);
    rt_.Advance(1);
    EXPECT_FLOAT_EQ(bar_->FindChild("BrushSize")->localScale.y, 0.6f);
}

// SetBrushColor leaves the pen alone while erasing; the tool bar's colour buttons take the brush
// back first, so that a tap on a colour always draws in it.
TEST_F(ToolsTest, ColourWhileErasing) {
    Tap("Eraser");
    EXPECT_EQ(Pen(), kWhite);
    // A direct call skips the button's return to the brush, so pen, swatch and remembered colour
    // must all stay as they were.
    tools_->SetBrushColor(std::string(kPalette[3]));
    EXPECT_EQ(Pen(), kWhite);
    EXPECT_EQ(Fill(), kBlack);
    EXPECT_EQ(tools_->lastColorSelected, "#000000");

    Tap("Color3");
    rt_.Advance(1);
    EXPECT_TRUE(tools_->isBrush);
    EXPECT_EQ(Pen(), Hex(std::string(kPalette[3]).c_str()));
    EXPECT_EQ(tools_->lastColorSelected, std::string(kPalette[3]));
    EXPECT_EQ(Position("Selected"), Position("Color3"));
}

TEST_F(ToolsTest, BrushAfterEraserRestoresTheLastButtonColour) {
    // Set on the field directly, this does not touch the present pen; the next colour or eraser
    // tap picks it up.
    tools_->Transparency = 0.8f;
    Tap("Color3");
    Color red = Hex(std::string(kPalette[3]).c_str());
    red.a = 0.8f;
    EXPECT_EQ(Pen(), red);
    rt_.Advance(1);
    EXPECT_EQ(Position("Selected"), Position("Color3"));
    Tap("Eraser");
    EXPECT_EQ(Pen(), (Color{1, 1, 1, 0.8f}));
    Tap("Brush");
    EXPECT_EQ(Pen(), red);

    // Colours set without a button are forgotten by the next return to the brush.
    tools_->SetMarkerBlue();
    // Neither of these two setters records its colour or tints the swatches, which is why both
    // still show the button's red below.
    tools_->SetColor(Color{0.2f, 0.3f, 0.4f, 1});
    tools_->SetBrush(false);
    tools_->PartialSetEraser();
    EXPECT_EQ(tools_->lastColorSelected, std::string(kPalette[3]));
    EXPECT_EQ(Fill(), red);
    Tap("Brush");
    EXPECT_EQ(Pen(), red);
}

// The pen stays at 2 while penWidth goes to 4. Returning to the brush restores the colour but not
// the width; the next step makes penWidth 5 and sends that, so the pen jumps from 2 to 5.
TEST_F(ToolsTest, WidthStepsInEraserModeWaitForTheNextStepInBrushMode) {
    Tap("Eraser");
    Tap("Plus", 2);
    EXPECT_EQ(tools_->penWidth, 4);
    EXPECT_EQ(Width(), 2);
    Tap("Brush");
    EXPECT_EQ(Width(), 2);
    Tap("Plus");
    EXPECT_EQ(Width(), 5);
}

TEST_F(ToolsTest, HalfTransparencyPaintsAlpha128) {
    tools_->SetTransparency(0.5f);
    EXPECT_FLOAT_EQ(Pen().a, 0.5f);
    Tap("Color3");
    // The tap replaces the alpha parsed from the palette text with Transparency, so the half
    // opacity survives a change of colour.
    EXPECT_FLOAT_EQ(Pen().a, 0.5f);
    Color32 painted = PaintCentre();
    // Half of 255 is 127.5, which is expected to round up to 128.
    EXPECT_EQ(painted, (Color32{0xE5, 0x39, 0x35, 128}));
}

TEST_F(ToolsTest, PartialEraserWritesWhiteAtHalfOpacity) {
    tools_->PartialSetEraser();
    EXPECT_EQ(PaintCentre(), (Color32{255, 255, 255, 128}));
}

// Looks at every pixel, so a single painted one is enough to tell a used canvas from a cleared
// one.
bool AllReset(const Texture& t) {
    for (Color32 p : t.GetPixels32())
        if (!(p == ToColor32(kCanvasResetColour))) return false;
    return true;
}

TEST_F(ToolsTest, ClearAsksOnceAndUndoBringsTheDrawingBack) {
    const Texture& t = *canvas_->drawable_texture;
    PaintCentre();
    // Shows that the stroke really landed; otherwise the checks that nothing was wiped would prove
    // little.
    ASSERT_EQ(t.GetPixel(kCanvasWidth / 2, kCanvasHeight / 2), (Color32{0, 0, 0, 255}));
    GameObject* question = bar_->FindChild("ClearQuestion");
    ASSERT_TRUE(question);
    EXPECT_FALSE(question->activeSelf());

    Tap("Clear");
    EXPECT_TRUE(question->activeSelf());
    EXPECT_FALSE(AllReset(t)) << "nothing is wiped before the answer";
    Tap("ClearQuestion/No");
    EXPECT_FALSE(question->activeSelf());
    EXPECT_FALSE(AllReset(t));

    Tap("Clear");
    Tap("ClearQuestion/Yes");
    EXPECT_FALSE(question->activeSelf());
    EXPECT_TRUE(AllReset(t));
    Tap("Undo");
    EXPECT_EQ(t.GetPixel(kCanvasWidth / 2, kCanvasHeight / 2), (Color32{0, 0, 0, 255}));

    // A question left open when the bar closes (the turn ended) is gone when it opens again.
    Tap("Clear");
    // Switching the bar off runs ToolbarMarks::OnDisable, which hides the question without needing
    // a frame.
    bar_->SetActive(false);
    bar_->SetActive(true);
    EXPECT_FALSE(question->activeSelf());
}

TEST_F(ToolsTest, FillTakesTheChosenColourAndTheBrushComesBack) {
    Tap("Fill");
    EXPECT_TRUE(tools_->isFill);
    rt_.Frame();  // the marks follow the tool in hand at the next frame
    EXPECT_TRUE(bar_->FindChild("FillFrame")->activeSelf());
    Tap("Color3");  // a colour with the fill in hand: fill with it
    EXPECT_TRUE(tools_->isFill);
    EXPECT_EQ(PaintCentre(), (Color32{0xE5, 0x39, 0x35, 255}));
    // A pixel far from the press tells the two tools apart: the fill spreads to it, while a stamp
    // of width 2 at the centre does not.
    EXPECT_EQ(canvas_->drawable_texture->GetPixel(3, 3), (Color32{0xE5, 0x39, 0x35, 255}))
        << "the fill reached the corner of the empty canvas";
    Tap("Brush");
    EXPECT_FALSE(tools_->isFill);
    rt_.Frame();
    EXPECT_TRUE(bar_->FindChild("BrushFrame")->activeSelf());
    Tap("Color0");
    EXPECT_EQ(PaintCentre(), (Color32{0, 0, 0, 255}));
    EXPECT_EQ(canvas_->drawable_texture->GetPixel(3, 3), (Color32{0xE5, 0x39, 0x35, 255}))
        << "the brush paints a stamp, not a fill";
    Tap("Fill");
    // The eraser button calls SetBrush(false) and SetEraser, and each of them drops the fill mode.
    Tap("Eraser");
    EXPECT_FALSE(tools_->isFill) << "the eraser is a pen";
}

}  // namespace
}  // namespace pendrix
