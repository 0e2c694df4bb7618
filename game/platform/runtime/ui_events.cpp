// The event system: pointer, wheel and keys to widgets; draw order.
#include <algorithm>

#include "platform/toolkit.h"

namespace pendrix {

namespace {

bool Drawn(const GameObject& object) {
    for (auto& c : object.components())
        if (dynamic_cast<const Widget*>(c.get()) || dynamic_cast<const SpriteRenderer*>(c.get()))
            return true;
    return false;
}

// Goes parent first, then children in order, so a child lands later in the list and draws over its
// parent. An inactive object, or one already asked to be destroyed, cuts off its whole subtree;
// one that merely has nothing to draw is left out while its children are still visited.
void AppendDepthFirst(GameObject& object, std::vector<GameObject*>& out) {
    if (!object.activeSelf() || object.destroyRequested()) return;
    if (Drawn(object)) out.push_back(&object);
    for (auto* child : object.children())
        AppendDepthFirst(*child, out);
}

// Content of a scroll view exists only inside the viewport.
bool InsideScrollViews(const GameObject& object, Vec2 world) {
    // The walk starts at the parent, so a scroll view's own widgets are not clipped by its
    // viewport. With nested views the point has to lie inside each viewport on the way up.
    for (GameObject* o = object.parent(); o; o = o->parent())
        if (auto* view = o->GetComponent<ScrollView>())
            if (view->content && !view->WorldRect().Contains(world)) return false;
    return true;
}

// The nearest object, from `from` upwards, that carries a T.
template <class T>
T* Nearest(GameObject* from) {
    // A disabled T does not end the search; the walk goes on to the parents.
    for (GameObject* o = from; o; o = o->parent())
        if (auto* t = o->GetComponent<T>(); t && t->isActiveAndEnabled()) return t;
    return nullptr;
}

// What a press on this widget talks to: the nearest button, input field or slider above it, or
// the widget itself when there is none (a blocking background).
Widget* Handler(Widget& hit) {
    for (GameObject* o = &hit.gameObject(); o; o = o->parent()) {
        for (auto& c : o->components()) {
            auto* w = dynamic_cast<Widget*>(c.get());
            // Interactable is not asked here. A button that is switched off still takes the press,
            // so it does not fall through to a button further up.
            if (!w || !w->isActiveAndEnabled()) continue;
            if (dynamic_cast<Button*>(w) || dynamic_cast<InputField*>(w) ||
                dynamic_cast<Slider*>(w))
                return w;
        }
    }
    return &hit;
}

// A bar starting at x = 100 and 200 wide gives 0.25 for a press at x = 150. Past its ends the
// result leaves 0..1, and SetValue clamps it. A bar with no width keeps its value, which avoids a
// division by zero.
float SliderValueAt(const Slider& slider, Vec2 world) {
    Rect r = slider.WorldRect();
    return r.width > 0 ? (world.x - r.x) / r.width : slider.value;
}

}  // namespace

std::vector<GameObject*> DrawOrder(Runtime& runtime) {
    std::vector<GameObject*> roots = runtime.Roots();
    // Only roots are ordered by sortingOrder; a child follows its root whatever its own value. The
    // stable sort keeps roots of equal order as Roots() gave them, so their layering does not
    // flicker between frames.
    std::stable_sort(roots.begin(), roots.end(), [](const GameObject* a, const GameObject* b) {
        return a->sortingOrder < b->sortingOrder;
    });
    std::vector<GameObject*> out;
    for (auto* root : roots)
        AppendDepthFirst(*root, out);
    return out;
}

UiEvents& EnableUi(Runtime& runtime) {
    // A second call returns the installed service and so adds no second hook, which would process
    // each frame's input twice.
    if (auto* existing = runtime.GetService<UiEvents>()) return *existing;
    auto events = std::make_shared<UiEvents>(runtime);
    runtime.SetService(events);
    // The hook keeps a bare pointer, so the service has to live for as long as the hook can run.
    UiEvents* raw = events.get();
    runtime.AddFrameHook(FramePhase::BeforeUpdate, [raw] { raw->Process(); });
    return *raw;
}

// Walks the draw order from its end, and each object's components likewise, so what was drawn last
// is hit first. The order is rebuilt on each call and thus reflects objects that a callback has
// just hidden or added.
Widget* UiEvents::HitTest(Vec2 world) const {
    auto order = DrawOrder(*runtime_);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        GameObject& object = **it;
        auto& components = object.components();
        for (auto c = components.rbegin(); c != components.rend(); ++c) {
            auto* widget = dynamic_cast<Widget*>(c->get());
            if (widget && widget->HitTest(world) && InsideScrollViews(object, world)) return widget;
        }
    }
    return nullptr;
}

void UiEvents::Focus(InputField* field) {
    InputField* previous = focused_.get();
    if (previous == field) {
        if (field) field->focused_ = true;
        return;
    }
    // Set before the old field is deactivated: DeactivateInputField calls Focus(nullptr) if it
    // still finds itself focused, and that would wipe out the new field.
    focused_ = field;
    if (previous) previous->DeactivateInputField();
    if (field) field->focused_ = true;
}

// The one place here that changes the held flag; lifting the old button before pressing the new
// one keeps at most one of them held.
void UiEvents::SetHeld(Button* button) {
    if (held_.get() == button) return;
    if (auto* old = held_.get()) old->held_ = false;
    held_ = button;
    if (button) button->held_ = true;
}

void UiEvents::Process() {
    Input& input = runtime_->input();
    Vec2 world = runtime_->screen().ScreenToWorld(input.mousePosition());

    // A field that went away or was switched off loses the focus.
    if (auto* field = focused_.get())
        if (!field->interactable || !field->isActiveAndEnabled()) field->DeactivateInputField();

    // Each press and release of the frame in turn, so that every tap of a burst lands.
    auto pointer = [&](Vec2 at, bool held, bool pressed, bool released) {
        // One step may carry both a press and a release. It then runs through Press, Drag and
        // Release in that order, so a tap shorter than a frame still clicks.
        if (pressed) Press(at);
        if (pressed_ || dragging_ || scrolling_) {
            if (held || released) Drag(at);
            if (released || !held) Release(at);
        }
    };
    const std::vector<PointerStep>& steps = input.pointerSteps();
    if (steps.empty()) {
        // Without steps there is no new press, but a press in progress still gets its Drag each
        // frame, or its Release once the button is no longer down.
        pointer(world, input.GetMouseButton(0), false, false);
    } else {
        for (const PointerStep& step : steps)
            pointer(runtime_->screen().ScreenToWorld(step.position), step.held, step.pressed,
                    step.released);
    }
    if (input.scrollDelta() != 0) Wheel(world);
    Keys();
    lastPointer_ = world;
}

void UiEvents::Press(Vec2 world) {
    pressed_.reset();
    dragging_.reset();
    scrolling_.reset();
    dragStarted_ = false;
    pressPointer_ = world;
    lastPointer_ = world;

    Widget* hit = HitTest(world);
    Widget* handler = hit ? Handler(*hit) : nullptr;
    // Comes before the early return, so a press on empty space also ends editing. A press on the
    // focused field itself leaves it focused.
    if (focused_ && focused_.get() != handler) focused_->DeactivateInputField();
    if (!hit) return;
    pressed_ = handler;
    // Looked up from the widget that was hit and kept beside pressed_, so a press that begins on a
    // button inside a list can still turn into a scroll.
    scrolling_ = Nearest<ScrollView>(&hit->gameObject());
    if (auto* slider = dynamic_cast<Slider*>(handler); slider && slider->interactable) {
        dragging_ = slider;
        slider->SetValue(SliderValueAt(*slider, world));
    }
    if (auto* button = dynamic_cast<Button*>(handler); button && button->interactable)
        SetHeld(button);
}

void UiEvents::Drag(Vec2 world) {
    // A slider takes the whole drag. The return keeps a list around it from scrolling along.
    if (auto* slider = dragging_.get()) {
        if (slider->interactable) slider->SetValue(SliderValueAt(*slider, world));
        return;
    }
    if (auto* view = scrolling_.get()) {
        Vec2 moved = world - pressPointer_;
        if (!dragStarted_ && moved.magnitude() > kDragThreshold) {
            // From here on the press is a drag: it clicks nothing.
            dragStarted_ = true;
            pressed_.reset();
            SetHeld(nullptr);
            // The frames since the press have moved lastPointer_ on. Going back to the press point
            // makes the first scroll cover the distance used up by the threshold, so the content
            // catches up with the pointer.
            lastPointer_ = pressPointer_;
        }
        if (dragStarted_) {
            Vec2 step = world - lastPointer_;
            view->ScrollBy(step.y);
            view->ScrollHorizontallyBy(step.x);
        }
    }
    // Sliding off a pressed button lifts it; sliding back on presses it again.
    if (auto* button = dynamic_cast<Button*>(pressed_.get())) {
        Widget* hit = HitTest(world);
        SetHeld(button->interactable && hit && Handler(*hit) == button ? button : nullptr);
    }
}

void UiEvents::Release(Vec2 world) {
    Widget* target = pressed_.get();
    // The press is over before any callback runs, so code called by Click or ActivateInputField
    // finds no press in progress.
    pressed_.reset();
    dragging_.reset();
    scrolling_.reset();
    SetHeld(nullptr);
    if (!target || dragStarted_) return;
    Widget* hit = HitTest(world);
    // The release has to reach the same handler, not the same widget: pressing a button's label
    // and releasing on its background still clicks.
    if (!hit || Handler(*hit) != target) return;
    if (auto* button = dynamic_cast<Button*>(target))
        button->Click();
    else if (auto* field = dynamic_cast<InputField*>(target))
        field->ActivateInputField();
}

void UiEvents::Wheel(Vec2 world) {
    Widget* hit = HitTest(world);
    if (!hit) return;
    // The minus sign makes a turn of -1 with a wheelStep of 40 into ScrollBy(40): the content
    // rises and shows what lies below.
    if (auto* view = Nearest<ScrollView>(&hit->gameObject()))
        view->ScrollBy(-runtime_->input().scrollDelta() * view->wheelStep);
}

void UiEvents::Keys() {
    InputField* field = focused_.get();
    if (!field) return;
    Input& input = runtime_->input();
    // Text goes in before the keys, so characters typed in the same frame as Enter are part of
    // what is submitted.
    if (!input.typedText().empty()) field->Type(input.typedText());
    // Every press counts: a held Backspace repeats several times in a slow frame.
    for (Key key : input.keysPressed()) {
        // A callback of the text or of an earlier key may have moved the focus or removed the
        // field. The pointer is compared before it is used again, and the remaining keys are
        // dropped.
        if (focused_.get() != field) return;
        if (key == Key::Backspace) field->Backspace();
        if (key == Key::SelectAll) field->SelectAll();
        if (key == Key::Enter) field->Submit();
        if (key == Key::Escape) field->DeactivateInputField();
    }
}

}  // namespace pendrix
