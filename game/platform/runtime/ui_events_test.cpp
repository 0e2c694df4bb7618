// The event system: taps, focus and typing, slider drags, scrolling, draw order.
#include <gtest/gtest.h>

#include "platform/toolkit.h"

namespace pendrix {
namespace {

// Drives the event system one frame at a time and checks which widget reacts to pointer, typing,
// key and wheel input. The helpers set the input and then run a frame through Step, so
// expectations after a Tap or Drag see the state that frame left behind. Positions are given in
// world units and turned into screen coordinates by Pointer before they reach the input.
// ScrollTest builds a list of rows on this fixture, while the draw order test makes a runtime of
// its own.
class UiEventsTest : public ::testing::Test {
  protected:
    // Members initialise in the order they are declared: the options need the clock, and the scope
    // and the events need the runtime.
    std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();
    Runtime runtime{RuntimeOptions::Simulated(clock)};
    Runtime::Scope scope{runtime};
    UiEvents& events = EnableUi(runtime);

    void Step() {
        clock->Advance(1.0 / 60);
        runtime.Frame();
    }
    // Held or not is a state, not an event: a press is the change between two calls, and repeated
    // calls with held true make a drag.
    void Pointer(Vec2 world, bool held) {
        runtime.input().SetPointer(runtime.screen().WorldToScreen(world), held);
        Step();
    }
    void Tap(Vec2 world) {
        Pointer(world, true);
        Pointer(world, false);
    }
    void Drag(Vec2 from, Vec2 to, int steps = 6) {
        Pointer(from, true);
        // The cast keeps the division from being done in integers, which would give 0 until the
        // last step. The last step lands on the target while still held, so the release adds no
        // movement.
        for (int i = 1; i <= steps; ++i)
            Pointer(from + (to - from) * (static_cast<float>(i) / steps), true);
        Pointer(to, false);
    }
    // The listener keeps the counter's address, so the counter must outlive any click on the
    // button. With a parent, the position is relative to it.
    Button& MakeButton(std::string name, Vec2 at, int* clicks, GameObject* parent = nullptr) {
        auto& object = runtime.CreateObject(std::move(name), parent);
        object.localPosition = {at.x, at.y, 0};
        auto& button = object.AddComponent<Button>();
        button.size = {200, 80};
        button.onClick.AddListener([clicks] { ++*clicks; });
        return button;
    }
};

TEST_F(UiEventsTest, TapGoesToTheTopMostWidgetThatTakesHits) {
    struct Case {
        const char* name;
        // Runs once both objects exist. The button pointer is null in the panel case, so that
        // entry must not use it.
        std::function<void(GameObject& top, Button* topButton)> setUp;
        bool makeTopAButton;
        // Zero for both means the top widget took the tap without a click of its own and still
        // kept it from the button below.
        int bottomClicks, topClicks;
    };
    const Case cases[] = {
        {"plain button on top", [](GameObject&, Button*) {}, true, 0, 1},
        {"inactive on top", [](GameObject& o, Button*) { o.SetActive(false); }, true, 1, 0},
        {"not a raycast target", [](GameObject&, Button* b) { b->raycastTarget = false; }, true, 1,
         0},
        {"faded out", [](GameObject&, Button* b) { b->alpha = 0; }, true, 1, 0},
        {"refuses hits", [](GameObject&, Button* b) { b->acceptsHits = [] { return false; }; },
         true, 1, 0},
        {"disabled button still covers", [](GameObject&, Button* b) { b->interactable = false; },
         true, 0, 0},
        {"a panel background covers", [](GameObject&, Button*) {}, false, 0, 0},
        {"scaled to zero",
         [](GameObject& o, Button*) {
             // The button inherits a world height of 0, so a tap at y = 20 falls outside its
             // rectangle.
             o.localScale = {1, 0, 1};
         },
         true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int bottomClicks = 0, topClicks = 0;
        Button& bottom = MakeButton("bottom", {10, 10}, &bottomClicks);
        GameObject& top = runtime.CreateObject("top");
        top.sortingOrder = 5;
        Button* topButton = nullptr;
        if (c.makeTopAButton) {
            topButton = &MakeButton("topButton", {0, 0}, &topClicks, &top);
        } else {
            top.AddComponent<Image>().size = {400, 400};
        }
        // Created later but drawn first: sorting order decides, not creation order.
        bottom.gameObject().sortingOrder = 1;
        c.setUp(top, topButton);
        // The point lies in both buttons: the bottom one spans x -90 to 110 and y -30 to 50, the
        // top one x -100 to 100 and y -40 to 40.
        Tap({20, 20});
        EXPECT_EQ(bottomClicks, c.bottomClicks);
        EXPECT_EQ(topClicks, c.topClicks);
        // Clears this pair so that the next case's tap cannot land on its widgets.
        runtime.Destroy(bottom.gameObject());
        runtime.Destroy(top);
    }
}

TEST_F(UiEventsTest, PressAndReleaseMustMeetOnTheSameButton) {
    int aClicks = 0, bClicks = 0;
    Button& a = MakeButton("a", {-300, 0}, &aClicks);
    MakeButton("b", {300, 0}, &bClicks);
    // The button's own label and icon pass the tap to the button.
    auto& label = runtime.CreateObject("label", &a.gameObject()).AddComponent<Label>();
    label.text = "Play";
    auto& icon = runtime.CreateObject("icon", &a.gameObject()).AddComponent<Image>();
    icon.size = {40, 40};

    // Press on a, slide to b, release on b: neither button saw both halves of a click.
    Pointer({-300, 0}, true);
    EXPECT_TRUE(a.isHeld());
    Pointer({300, 0}, true);
    EXPECT_FALSE(a.isHeld()) << "slid off";
    Pointer({300, 0}, false);
    EXPECT_EQ(aClicks + bClicks, 0);

    Tap({-300, 0});  // on the icon
    // Off the 40 by 40 icon, which ends at x = -280, but still on the button, which reaches x =
    // -200.
    Tap({-250, 20});
    EXPECT_EQ(aClicks, 2);
    EXPECT_FALSE(a.isHeld());
}

TEST_F(UiEventsTest, FieldTakesFocusTypingAndEnterSubmits) {
    auto& object = runtime.CreateObject("guess");
    object.localPosition = {0, -200, 0};
    auto& field = object.AddComponent<InputField>();
    field.size = {500, 70};
    field.characterLimit = 5;
    std::vector<std::string> submitted, ended;
    int changes = 0;
    field.onSubmit.AddListener([&](const std::string& t) { submitted.push_back(t); });
    field.onEndEdit.AddListener([&](const std::string& t) { ended.push_back(t); });
    field.onValueChanged.AddListener([&](const std::string&) { ++changes; });

    // Text typed without focus is lost, not queued: it does not turn up after the field gains
    // focus below.
    runtime.input().TypeText("lost");
    Step();
    EXPECT_EQ(field.text, "") << "no focus, no typing";

    Tap({100, -190});
    ASSERT_TRUE(field.isFocused());
    EXPECT_EQ(events.focused(), &field);
    runtime.input().TypeText("ca\u00e9\n");  // a control character is dropped
    Step();
    EXPECT_EQ(field.text, "ca\u00e9");
    // The field holds three characters in four bytes, so a limit of 5 leaves room for two more and
    // the third t is dropped.
    runtime.input().TypeText("ttt");  // the limit counts characters, not bytes
    Step();
    EXPECT_EQ(field.text, "ca\u00e9tt");
    // Three presses within one frame must count as three, and the two-byte é must go as a whole.
    runtime.input().PressKey(Key::Backspace);
    runtime.input().PressKey(Key::Backspace);
    runtime.input().PressKey(Key::Backspace);
    Step();
    EXPECT_EQ(field.text, "ca");
    runtime.input().PressKey(Key::Backspace);
    Step();
    EXPECT_EQ(field.text, "c");
    runtime.input().PressKey(Key::Enter);
    Step();
    EXPECT_EQ(submitted, std::vector<std::string>{"c"});
    EXPECT_TRUE(field.isFocused()) << "ready for the next guess";
    EXPECT_GT(changes, 0);

    Tap({0, 300});  // elsewhere
    EXPECT_FALSE(field.isFocused());
    // Enter submitted without ending the edit, so losing focus is what reports the end, once.
    EXPECT_EQ(ended, std::vector<std::string>{"c"});
    runtime.input().PressKey(Key::Enter);
    Step();
    EXPECT_EQ(submitted.size(), 1u);

    // The game focuses a field itself; a non-interactable field refuses.
    field.ActivateInputField();
    EXPECT_EQ(events.focused(), &field);
    field.interactable = false;
    // The field loses focus when a frame runs, not at the moment the flag changes.
    Step();
    EXPECT_FALSE(field.isFocused()) << "switching a field off ends its editing";
    field.ActivateInputField();
    EXPECT_FALSE(field.isFocused());
}

TEST_F(UiEventsTest, FocusMovesBetweenFields) {
    auto& a = runtime.CreateObject("a").AddComponent<InputField>();
    auto& bObject = runtime.CreateObject("b");
    bObject.localPosition = {0, 200, 0};
    auto& b = bObject.AddComponent<InputField>();
    b.keyboardType = KeyboardType::NumberPad;
    a.ActivateInputField();
    Tap({0, 200});
    EXPECT_FALSE(a.isFocused());
    EXPECT_TRUE(b.isFocused());
    // The number pad field drops the letter, and the unfocused field receives nothing.
    runtime.input().TypeText("1a2");
    Step();
    EXPECT_EQ(b.text, "12");
    EXPECT_EQ(a.text, "");
}

TEST_F(UiEventsTest, SliderFollowsTheDrag) {
    auto& object = runtime.CreateObject("volume");
    auto& slider = object.AddComponent<Slider>();
    slider.size = {400, 40};  // x from -200 to 200
    std::vector<float> seen;
    slider.onValueChanged.AddListener([&](float v) { seen.push_back(v); });

    // The value is the pointer's share of the track: (-100 + 200) / 400 = 0.25.
    Pointer({-100, 0}, true);
    EXPECT_FLOAT_EQ(slider.value, 0.25f);
    Pointer({100, 50}, true);  // off the track vertically still drags
    EXPECT_FLOAT_EQ(slider.value, 0.75f);
    // Beyond the right end the value stays at 1.
    Pointer({900, 0}, true);
    EXPECT_FLOAT_EQ(slider.value, 1);
    Pointer({900, 0}, false);
    EXPECT_EQ(seen.back(), 1);
    size_t changes = seen.size();
    Pointer({-100, 300}, true);  // a press elsewhere no longer moves it
    Pointer({-100, 300}, false);
    EXPECT_EQ(seen.size(), changes);

    slider.interactable = false;
    // Would pull the value to 0 if the slider still reacted.
    Drag({0, 0}, {-200, 0});
    EXPECT_FLOAT_EQ(slider.value, 1);
}

class ScrollTest : public UiEventsTest {
  protected:
    ScrollView* view = nullptr;
    GameObject* content = nullptr;
    int rowClicks[10] = {};

    // Row i is centred at y = 100 - 100 i. At the start rows 0 to 2 fill the viewport, and row 3
    // spans -250 to -150, just below it.
    void SetUp() override {
        auto& viewObject = runtime.CreateObject("rooms");
        view = &viewObject.AddComponent<ScrollView>();
        view->size = {400, 300};  // y from -150 to 150
        content = &runtime.CreateObject("content", &viewObject);
        // Ten rows of 100, the first at the top of the viewport: 1000 tall, 700 hidden.
        for (int i = 0; i < 10; ++i)
            MakeButton("row", {0, 100.0f - i * 100}, &rowClicks[i], content).size = {380, 100};
        view->content = content;
    }
};

TEST_F(ScrollTest, DragScrollsWithinTheContentAndClicksNothing) {
    // The press begins on row 2, yet moving the list must cancel that row's click.
    Drag({0, -100}, {0, 100});
    EXPECT_NEAR(content->localPosition.y, 200, 0.01);
    for (int clicks : rowClicks)
        EXPECT_EQ(clicks, 0);
    // Each drag asks for 280, so 200 + 280 + 280 = 760 is cut to the 700 that are hidden.
    Drag({0, -140}, {0, 140}, 10);
    Drag({0, -140}, {0, 140}, 10);
    EXPECT_NEAR(content->localPosition.y, 700, 0.01) << "stops at the last row";
    // Three drags ask for 840 downwards, more than the 700 there are to undo.
    Drag({0, 140}, {0, -140});
    Drag({0, 140}, {0, -140});
    Drag({0, 140}, {0, -140});
    EXPECT_NEAR(content->localPosition.y, 0, 0.01) << "stops at the first row";
}

TEST_F(ScrollTest, RowsClickOnlyInsideTheViewportAndTheWheelScrolls) {
    Tap({0, -200});  // row 3 lies there, below the viewport
    EXPECT_EQ(rowClicks[3], 0);
    Tap({0, 0});
    EXPECT_EQ(rowClicks[1], 1);

    // Places the unpressed pointer over the viewport first, so the wheel turns above this list.
    runtime.input().SetPointer(runtime.screen().WorldToScreen({0, 0}), false);
    runtime.input().Scroll(-2);  // towards the user: later rows come up
    Step();
    EXPECT_NEAR(content->localPosition.y, 2 * view->wheelStep, 0.01);

    // A short list stays at its top.
    for (size_t i = 2; i < content->children().size(); ++i)
        content->children()[i]->SetActive(false);
    // Rows 0 and 1 remain, 200 units in a viewport of 300. Both scroll limits then coincide, so
    // even a request for 500 moves the list back to its top from where the wheel left it.
    view->ScrollBy(500);
    EXPECT_NEAR(content->localPosition.y, 0, 0.01);
}

TEST(DrawOrderTest, RootsBySortingOrderThenDepthFirstSkippingInactive) {
    Runtime runtime{RuntimeOptions::Simulated(std::make_shared<SimClock>())};
    Runtime::Scope scope{runtime};
    auto& overlay = runtime.CreateObject("overlay");
    // Created first but expected last, which shows that sorting order outranks creation order
    // among roots.
    overlay.sortingOrder = 10;
    overlay.AddComponent<Image>();
    auto& screen = runtime.CreateObject("screen");
    screen.AddComponent<Image>();
    auto& holder = runtime.CreateObject("holder", &screen);
    holder.AddComponent<Label>();
    auto& deep = runtime.CreateObject("deep", &holder);
    // Two levels down, yet expected before "last": a child's whole subtree comes before its next
    // sibling.
    deep.AddComponent<SpriteRenderer>();
    auto& hidden = runtime.CreateObject("hidden", &screen);
    hidden.AddComponent<Image>();
    hidden.SetActive(false);
    auto& last = runtime.CreateObject("last", &screen);
    last.AddComponent<Button>();
    runtime.CreateObject("bare");  // nothing to draw: not listed

    std::vector<std::string> names;
    for (auto* o : DrawOrder(runtime))
        names.push_back(o->name());
    EXPECT_EQ(names, (std::vector<std::string>{"screen", "holder", "deep", "last", "overlay"}));
}

}  // namespace
}  // namespace pendrix
