// Screen-to-world, input frames and 2D point queries.
#include <gtest/gtest.h>

#include "platform/engine.h"

namespace pendrix {
namespace {

// In the letterboxed case the scale is min(1, 2) = 1, so y = 1125 becomes 1125 - 750 = 375. In the
// half-size window it is 0.5, and x = 0 becomes (0 - 333.5) / 0.5 = -667.
TEST(Screen, WindowPixelsMapToTheCentredReferenceSpace) {
    struct Case {
        int w, h;
        Vec2 screen, world;
    } cases[] = {
        {1334, 750, {667, 375}, {0, 0}},          {1334, 750, {0, 0}, {-667, -375}},
        {2668, 1500, {2668, 1500}, {667, 375}},    // twice the size
        {1334, 1500, {667, 750 + 375}, {0, 375}},  // letterboxed: scale 1, bars above and below
        {667, 375, {0, 375}, {-667, 375}},
    };
    for (auto& c : cases) {
        Screen s;
        s.width = c.w;
        s.height = c.h;
        Vec2 world = s.ScreenToWorld(c.screen);
        EXPECT_FLOAT_EQ(world.x, c.world.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(world.y, c.world.y) << c.w << "x" << c.h;
        // Mapping back has to return the original pixel, which catches a change made to only one
        // of the two directions.
        Vec2 back = s.WorldToScreen(world);
        EXPECT_FLOAT_EQ(back.x, c.screen.x);
        EXPECT_FLOAT_EQ(back.y, c.screen.y);
        Vec3 camera = Camera(s).ScreenToWorldPoint(c.screen);
        EXPECT_EQ(camera.xy(), world);
    }
}

TEST(Input, PressReleaseTextAndKeysLastOneFrame) {
    Runtime rt(RuntimeOptions::Simulated());
    Input& in = rt.input();
    in.SetPointer({10, 20}, true, true);
    in.TypeText("ab");
    in.PressKey(Key::Backspace);
    in.PressKey(Key::Backspace);
    EXPECT_TRUE(in.GetMouseButtonDown(0));
    EXPECT_TRUE(in.GetMouseButton(0));
    EXPECT_FALSE(in.GetMouseButton(1));
    EXPECT_EQ(in.touchCount(), 1);
    // Two presses of one key within a frame are kept as two entries, so both deletions can be
    // carried out.
    EXPECT_EQ(in.keysPressed().size(), 2u);
    // Running a frame ends the input frame: the press edge, text and keys go, while the held state
    // stays.
    rt.Frame();
    EXPECT_FALSE(in.GetMouseButtonDown(0));
    EXPECT_TRUE(in.GetMouseButton(0));
    EXPECT_EQ(in.typedText(), "");
    EXPECT_FALSE(in.GetKeyDown(Key::Backspace));
    // A tap that goes down and up between two frames is still seen as both.
    in.SetPointer({10, 20}, false, true);
    in.SetPointer({30, 40}, true);
    in.SetPointer({30, 40}, false);
    EXPECT_TRUE(in.GetMouseButtonDown(0));
    EXPECT_TRUE(in.GetMouseButtonUp(0));
    // Position and touch count reflect the last call only, whereas the down and up flags gather
    // over all calls in the frame.
    EXPECT_EQ(in.mousePosition(), (Vec2{30, 40}));
    EXPECT_EQ(in.touchCount(), 0);
}

// The canvas box spans x 50 to 150 and y -20 to 20, and the overlay's box spans 95 to 105 and -5
// to 5, so (100, 0) lies in both and (60, 15) only in the canvas.
TEST(Physics2D, PointQueryHonoursLayersActivityAndDrawOrder) {
    Runtime rt(RuntimeOptions::Simulated());
    auto& canvas = rt.CreateObject("canvas");
    canvas.layer = 8;
    canvas.localPosition = {100, 0, 0};
    canvas.localScale = {2, 2, 1};
    auto& canvasBox = canvas.AddComponent<BoxCollider2D>();
    canvasBox.size = {50, 20};  // 100 x 40 in the world, centred on (100, 0)

    auto& overlay = rt.CreateObject("overlay");
    overlay.layer = 8;
    overlay.sortingOrder = 5;
    // The box sits on a child whose own sortingOrder is left alone, so it can win only through the
    // order of its root.
    auto& holder = rt.CreateObject("holder", &overlay);
    holder.layer = 8;
    holder.localPosition = {100, 0, 0};
    auto& overlayBox = holder.AddComponent<BoxCollider2D>();
    overlayBox.size = {10, 10};

    auto& other = rt.CreateObject("other");
    other.layer = 3;
    other.AddComponent<BoxCollider2D>().size = {1000, 1000};

    const uint32_t drawing = 1u << 8;
    Physics2D& physics = rt.physics();
    EXPECT_EQ(physics.OverlapPoint({60, 15}, drawing), &canvasBox);
    EXPECT_EQ(physics.OverlapPoint({40, 0}, drawing), nullptr) << "left of the scaled box";
    EXPECT_EQ(physics.OverlapPoint({100, 0}, drawing), &overlayBox) << "higher sorting order";
    // The same point with another mask finds the large box, which the earlier queries ignored
    // because of its layer.
    EXPECT_EQ(physics.OverlapPoint({100, 0}, 1u << 3),
              rt.Find("other")->GetComponent<BoxCollider2D>());
    // Switching off just the collider lets the query fall through to the box beneath; further
    // down, the same result comes from deactivating the parent instead.
    overlayBox.SetEnabled(false);
    EXPECT_EQ(physics.OverlapPoint({100, 0}, drawing), &canvasBox);
    overlayBox.SetEnabled(true);
    overlay.SetActive(false);
    EXPECT_EQ(physics.OverlapPoint({100, 0}, drawing), &canvasBox) << "inactive parent";
    // The overlay is still inactive at this point, so with the canvas scaled to zero nothing is
    // left to hit.
    canvas.localScale = {0, 0, 1};
    EXPECT_EQ(physics.OverlapPoint({100, 0}, drawing), nullptr) << "closed by a zero scale";
}

TEST(Transform, WorldAndLocalPointsThroughParents) {
    Runtime rt(RuntimeOptions::Simulated());
    auto& parent = rt.CreateObject("p");
    parent.localPosition = {10, 20, 0};
    parent.localScale = {2, 4, 1};
    auto& child = rt.CreateObject("c", &parent);
    child.localPosition = {1, 1, 0};
    child.localScale = {0.5f, 0.5f, 1};
    // The parent's scale applies to the child's offset: 10 + 1 * 2 = 12 and 20 + 1 * 4 = 24. The
    // scales multiply to 0.5 * 2 = 1 and 0.5 * 4 = 2.
    EXPECT_EQ(child.WorldPosition(), (Vec3{12, 24, 0}));
    EXPECT_EQ(child.WorldScale(), (Vec3{1, 2, 1}));
    // The inverse subtracts the child's world position and divides by its world scale: (13 - 12) /
    // 1 = 1 and (28 - 24) / 2 = 2.
    EXPECT_EQ(child.InverseTransformPoint({13, 28, 0}), (Vec3{1, 2, 0}));
    child.SetWorldPosition({20, 20, 0});
    // Setting a world position stores the local one: (20 - 10) / 2 = 5 and (20 - 20) / 4 = 0.
    EXPECT_EQ(child.localPosition, (Vec3{5, 0, 0}));
    EXPECT_EQ(parent.FindChild("c"), &child);
    auto& grandchild = rt.CreateObject("g", &child);
    EXPECT_EQ(parent.FindChild("c/g"), &grandchild);
    EXPECT_EQ(parent.FindChild("c/x"), nullptr);
    child.SetParent(&grandchild);  // a cycle: refused
    EXPECT_EQ(child.parent(), &parent);
}

}  // namespace
}  // namespace pendrix
