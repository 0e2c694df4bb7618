// The canvas: the brush shape at the edges, the pointer rules, the pixel mapping, clearing.
#include "drawing/drawable.h"

#include <gtest/gtest.h>

#include <set>

namespace pendrix {
namespace {

constexpr int kW = 16;
constexpr int kH = 12;
constexpr int kLayer = 8;
const Color32 kClean{0, 0, 0, 0};

using PixelSet = std::set<std::pair<int, int>>;

// A 16 x 12 canvas at the centre of the screen, one pixel per world unit, on a window of the
// reference size, so screen, world and pixel differ only by offsets.
class CanvasTest : public ::testing::Test {
  protected:
    CanvasTest() : rt_(RuntimeOptions::Simulated()), scope_(rt_) {
        GameObject& object = rt_.CreateObject("Canvas");
        object.layer = kLayer;
        // Not the reset colour: creation must clear it.
        auto texture = std::make_shared<Texture>(kW, kH, Color32{9, 9, 9, 9});
        object.AddComponent<SpriteRenderer>().sprite = Sprite::Create(texture, 1);
        object.AddComponent<BoxCollider2D>().size = {kW, kH};
        canvas_ = &object.AddComponent<Drawable>();
        canvas_->Drawing_Layers = 1u << kLayer;
        rt_.Frame();
    }

    // One frame with the pointer over pixel (x, y) of the canvas (or anywhere in its plane).
    void PointerAt(float x, float y, bool held = true) {
        Vec2 world{x - kW / 2.0f, y - kH / 2.0f};
        rt_.input().SetPointer(rt_.screen().WorldToScreen(world), held);
        rt_.Frame();
    }
    void PointerOff(bool held = true) { PointerAt(200, 200, held); }
    void Release() { PointerOff(false); }

    PixelSet Changed() const {
        PixelSet out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (!(texture().GetPixel(x, y) == kClean)) out.insert({x, y});
        return out;
    }
    static PixelSet Square(int x0, int x1, int y0, int y1) {
        PixelSet out;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                out.insert({x, y});
        return out;
    }
    const Texture& texture() const { return *canvas_->drawable_texture; }

    Runtime rt_;
    Runtime::Scope scope_;
    Drawable* canvas_;
};

TEST_F(CanvasTest, CreationClearsAndBecomesTheCanvasOfTheTools) {
    EXPECT_TRUE(Changed().empty());
    EXPECT_EQ(Drawable::drawable->get(), canvas_);
    EXPECT_EQ(Drawable::Pen_Colour.get(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(Drawable::Pen_Width.get(), 3);
}

TEST_F(CanvasTest, StampIsASquareClippedAtEveryEdgeWithoutWrapping) {
    struct Case {
        const char* where;
        Vec2 centre;
        int thickness;
        PixelSet expected;
    };
    const Case cases[] = {
        {"left edge", {0, 5}, 2, Square(0, 2, 3, 7)},
        {"right edge", {kW - 1, 5}, 2, Square(kW - 3, kW - 1, 3, 7)},
        {"bottom edge", {5, 0}, 2, Square(3, 7, 0, 2)},
        {"top edge", {5, kH - 1}, 2, Square(3, 7, kH - 3, kH - 1)},
        {"corner", {0, 0}, 1, Square(0, 1, 0, 1)},
        {"inside, truncated centre", {5.9f, 5.9f}, 1, Square(4, 6, 4, 6)},
    };
    for (const auto& c : cases) {
        canvas_->cur_colors.assign(kW * kH, kClean);
        canvas_->MarkPixelsToColour(c.centre, c.thickness, Color{0, 0, 1, 1});
        PixelSet marked;
        for (int i = 0; i < kW * kH; ++i)
            if (!(canvas_->cur_colors[i] == kClean)) marked.insert({i % kW, i / kW});
        EXPECT_EQ(marked, c.expected) << c.where;
    }
}

TEST_F(CanvasTest, PointerStillForOneFrameStampsFiveByFive) {
    Drawable::Pen_Width = 2;
    PointerAt(8, 6);
    EXPECT_EQ(Changed(), Square(6, 10, 4, 8));
    EXPECT_EQ(texture().GetPixel(8, 6), (Color32{255, 0, 0, 255}));
    PointerAt(8, 6);
    EXPECT_EQ(Changed(), Square(6, 10, 4, 8)) << "the same pixel again draws no line";
}

TEST_F(CanvasTest, StrokeBetweenFramesIsOneStampPerPixel) {
    Drawable::Pen_Width = 0;
    PointerAt(2, 6);
    PointerAt(13, 6);
    // Eleven single-precision steps of 1/11 add up to more than 1: the end is left to the next
    // segment, which starts there.
    EXPECT_EQ(Changed(), Square(2, 12, 6, 6));
    PointerAt(13, 6);
    EXPECT_EQ(Changed(), Square(2, 13, 6, 6));
}

TEST_F(CanvasTest, PressThatStartsOffTheSurfaceDrawsNothingUntilReleased) {
    Drawable::Pen_Width = 0;
    PointerOff();
    PointerAt(8, 6);
    PointerAt(9, 6);
    EXPECT_TRUE(Changed().empty());
    Release();
    PointerAt(8, 6);
    EXPECT_EQ(Changed(), Square(8, 8, 6, 6));
}

TEST_F(CanvasTest, StrokeThatLeavesAndReentersHasNoLineAcrossTheGap) {
    Drawable::Pen_Width = 0;
    PointerAt(2, 6);
    PointerOff();
    PointerAt(13, 6);
    PointerAt(13, 8);
    EXPECT_EQ(Changed(), (PixelSet{{2, 6}, {13, 6}, {13, 7}, {13, 8}}));
}

TEST_F(CanvasTest, PreviousPointAtTheCornerCountsAsNone) {
    Drawable::Pen_Width = 0;
    PointerAt(0, 0);
    PointerAt(10, 6);
    EXPECT_EQ(Changed(), (PixelSet{{0, 0}, {10, 6}}));
}

TEST_F(CanvasTest, DisabledCanvasIgnoresThePointer) {
    canvas_->SetEnabled(false);
    PointerAt(8, 6);
    EXPECT_TRUE(Changed().empty());
}

TEST_F(CanvasTest, WorldToPixelRoundsHalvesToEven) {
    // Pixel x = world x + 8, pixel y = world y + 6.
    struct Case {
        Vec2 world;
        Vec2 pixel;
    };
    const Case cases[] = {
        {{-5.5f, -0.5f}, {2, 6}},
        {{-4.5f, 0.5f}, {4, 6}},
        {{-4.49f, 1.51f}, {4, 8}},
        {{7.5f, -6.5f}, {16, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canvas_->WorldToPixelCoordinates(c.world), c.pixel)
            << c.world.x << ", " << c.world.y;
}

TEST_F(CanvasTest, WorldToPixelFollowsTheCanvasTransform) {
    GameObject& object = canvas_->gameObject();
    object.localPosition = {100, -50, 0};
    object.localScale = {2, 2, 1};
    // Twice as large on screen: the right edge of pixel 15 is now 16 world units right of the
    // centre.
    EXPECT_EQ(canvas_->WorldToPixelCoordinates({100 + 14.9f, -50 + 11.9f}), (Vec2{15, 12}));
    EXPECT_EQ(canvas_->WorldToPixelCoordinates({100 - 16, -50 - 12}), (Vec2{0, 0}));
}

TEST_F(CanvasTest, ResetCanvasClearsAndTheNextStrokeStartsFromThere) {
    Drawable::Pen_Width = 2;
    PointerAt(4, 4);
    PointerAt(12, 8);
    Release();
    canvas_->ResetCanvas();
    EXPECT_TRUE(Changed().empty());
    PointerAt(8, 6);
    EXPECT_EQ(Changed(), Square(6, 10, 4, 8));
}

}  // namespace
}  // namespace pendrix
