// Widget geometry and the state changes of buttons, input fields, sliders and scroll views.
#include <algorithm>
#include <cmath>

#include "platform/toolkit.h"
#include "text/utf8.h"

namespace pendrix {

namespace {

// An empty rectangle is neutral, so a fold can start from one without pulling the result towards
// the origin. It counts as empty only when both sides are zero or less; a line with height but no
// width still extends the union.
Rect Union(Rect a, Rect b) {
    if (a.width <= 0 && a.height <= 0) return b;
    if (b.width <= 0 && b.height <= 0) return a;
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    float x1 = std::max(a.x + a.width, b.x + b.width);
    float y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Inactive branches add nothing, so hidden rows do not lengthen the scroll range. A disabled
// widget on an active object does count.
void CollectRects(const GameObject& object, Rect& out) {
    if (!object.activeInHierarchy()) return;
    for (auto& c : object.components())
        if (auto* w = dynamic_cast<const Widget*>(c.get())) out = Union(out, w->WorldRect());
    for (auto* child : object.children())
        CollectRects(*child, out);
}

}  // namespace

// The object's position is the centre of the widget, while the rectangle starts at its lowest x
// and y. Size 100 x 40 at scale 2 around the origin gives {-100, -40, 200, 80}. The absolute value
// keeps a mirrored object, with negative scale, from getting a negative size.
Rect Widget::WorldRect() const {
    Vec3 centre = gameObject().WorldPosition();
    Vec3 scale = gameObject().WorldScale();
    float w = std::fabs(size.x * scale.x);
    float h = std::fabs(size.y * scale.y);
    return {centre.x - w / 2, centre.y - h / 2, w, h};
}

// Each widget on each ancestor multiplies in: 0.5 under a panel of 0.5 gives 0.25. Other widgets
// on the same object do not count, and disabled ancestors do.
float Widget::EffectiveAlpha() const {
    float a = alpha;
    for (GameObject* o = gameObject().parent(); o; o = o->parent())
        for (auto& c : o->components())
            if (auto* w = dynamic_cast<const Widget*>(c.get())) a *= w->alpha;
    return std::clamp(a, 0.0f, 1.0f);
}

bool Widget::HitTest(Vec2 world) const {
    if (!raycastTarget || !isActiveAndEnabled() || gameObject().destroyRequested()) return false;
    // A widget faded out completely lets the pointer through to what lies behind it.
    if (EffectiveAlpha() <= 0) return false;
    if (!WorldRect().Contains(world)) return false;
    // The optional acceptsHits callback is asked last, only for a point already inside a visible
    // widget.
    return !acceptsHits || acceptsHits();
}

void Button::Click() {
    if (interactable && isActiveAndEnabled()) onClick.Invoke();
}

void InputField::ActivateInputField() {
    if (!interactable || !isActiveAndEnabled()) return;
    // Going through the service takes the focus from the field that had it. Without a service only
    // the flag is set.
    if (auto* events = runtime().GetService<UiEvents>())
        events->Focus(this);
    else
        focused_ = true;
}

void InputField::DeactivateInputField() {
    if (!focused_) return;
    // Cleared before Focus(nullptr), which may call back into this method; the check above then
    // returns at once, so onEndEdit fires once per loss of focus.
    focused_ = false;
    allSelected_ = false;
    if (auto* events = runtime().GetService<UiEvents>())
        if (events->focused() == this) events->Focus(nullptr);
    onEndEdit.Invoke(text);
}

void InputField::Type(std::string_view utf8) {
    if (!interactable || !focused_) return;
    std::string added;
    // The limit counts characters, not bytes. With everything selected the count starts at 0,
    // because the new text will replace the old.
    size_t count = allSelected_ ? 0 : text::CodePointCount(text);
    for (size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        size_t len = text::Utf8CharBytes(utf8, i);
        bool control = lead < 0x20 || lead == 0x7F;
        bool digit = lead >= '0' && lead <= '9';
        bool accepted = !control && (keyboardType != KeyboardType::NumberPad || digit);
        if (accepted) {
            // With a limit of 5 and "abc" in the field, typing "defg" adds "de" and drops the
            // rest.
            if (characterLimit > 0 && count >= static_cast<size_t>(characterLimit)) break;
            added.append(utf8.substr(i, len));
            ++count;
        }
        i += len;
    }
    // Input with nothing acceptable in it, such as letters on a number pad, leaves a selected text
    // untouched and fires no change.
    if (added.empty()) return;
    if (allSelected_) text.clear();
    allSelected_ = false;
    text += added;
    onValueChanged.Invoke(text);
}

void InputField::SelectAll() {
    if (!interactable || !focused_ || text.empty()) return;
    allSelected_ = true;
}

void InputField::Backspace() {
    if (!interactable || !focused_ || text.empty()) return;
    if (allSelected_) {
        allSelected_ = false;
        text.clear();
        onValueChanged.Invoke(text);
        return;
    }
    // Erases from the start of the last character to the end, so a character of several bytes goes
    // as a whole.
    text.erase(text::LastCharStart(text));
    onValueChanged.Invoke(text);
}

void InputField::Submit() {
    if (!interactable || !focused_) return;
    // Submitting does not end the editing; the focus stays unless a listener takes it away.
    onSubmit.Invoke(text);
}

void Slider::SetValue(float v) {
    // Clamp would let a NaN through, and since NaN equals nothing, the check below would then
    // report a change on each call.
    v = std::isnan(v) ? 0 : std::clamp(v, 0.0f, 1.0f);
    if (v == value) return;
    value = v;
    onValueChanged.Invoke(value);
}

Rect ScrollView::ContentRect() const {
    Rect out;
    if (content) CollectRects(*content, out);
    return out;
}

void ScrollView::ScrollBy(float dy) {
    if (!content || !vertical || dy == 0) return;
    Rect view = WorldRect();
    Rect extent = ContentRect();
    float top = extent.y + extent.height, viewTop = view.y + view.height;
    // The top of the content may not come below the top of the viewport, nor its bottom above
    // the viewport's bottom; a short content keeps its top at the top.
    float lowest = viewTop - top;
    // The bounds are distances the content may still travel. With a viewport from 0 to 100 and
    // content from -200 to 100, lowest is 0 and highest 200. For content from 50 to 100 the plain
    // difference would be -50; the max raises it to 0, which pins the content and keeps the bounds
    // in the order clamp requires.
    float highest = std::max(lowest, view.y - extent.y);
    float moved = std::clamp(dy, lowest, highest);
    float parentScale = content->parent() ? content->parent()->WorldScale().y : 1;
    if (parentScale == 0) return;
    // The movement is in world units but localPosition is in the parent's: 10 world units under a
    // scale of 2 are 5 local ones.
    content->localPosition.y += moved / parentScale;
}

void ScrollView::ScrollHorizontallyBy(float dx) {
    if (!content || !horizontal || dx == 0) return;
    Rect view = WorldRect();
    Rect extent = ContentRect();
    float right = extent.x + extent.width, viewRight = view.x + view.width;
    float highest = view.x - extent.x;
    // Mirrors the vertical case with the left edge as the fixed one: a viewport from 0 to 100 over
    // content from 0 to 300 allows -200 to 0, and narrow content stays at the left.
    float lowest = std::min(highest, viewRight - right);
    float moved = std::clamp(dx, lowest, highest);
    float parentScale = content->parent() ? content->parent()->WorldScale().x : 1;
    if (parentScale == 0) return;
    content->localPosition.x += moved / parentScale;
}

void ParticleEffect::Play() {
    playing_ = true;
    elapsed_ = 0;
}

void ParticleEffect::Stop() {
    playing_ = false;
}

void ParticleEffect::Update() {
    if (!playing_) return;
    elapsed_ += static_cast<float>(runtime().deltaTime());
    if (elapsed_ >= duration) playing_ = false;
}

// Works out each particle from elapsed_ and its index alone. Nothing is stored per particle, so
// asking twice in a frame gives the same burst.
std::vector<ParticleEffect::Particle> ParticleEffect::Particles() const {
    std::vector<Particle> out;
    if (!isPlaying() || count <= 0 || duration <= 0) return out;
    Vec2 centre = gameObject().WorldPosition().xy();
    float t = elapsed_ / duration;
    float fade = (1 - t) * EffectiveAlpha();
    // Spread evenly by the golden angle, with a fixed per-particle speed variation, so a burst
    // looks lively but is the same every time.
    constexpr float kGoldenAngle = 2.39996323f;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        float angle = i * kGoldenAngle;
        float hash = std::sin(i * 12.9898f) * 43758.547f;
        // The fractional part lies in 0..1, so a particle gets between a quarter and the whole of
        // the speed.
        float variation = 0.25f + 0.75f * (hash - std::floor(hash));
        // Decelerating: distance grows as t (2 - t).
        float distance = speed * variation * duration * t * (2 - t) / 2;
        // Colours are dealt out in turn and start over when there are more particles than colours.
        Color c = colors.empty() ? color : colors[static_cast<size_t>(i) % colors.size()];
        c.a *= fade;
        out.push_back(
            {{centre.x + std::cos(angle) * distance, centre.y + std::sin(angle) * distance},
             particleSize * (1 - 0.5f * t),
             c});
    }
    return out;
}

}  // namespace pendrix
