// The retained user-interface toolkit: widgets are components on objects, so the widget tree is
// the object tree. A widget's rect is centred on its object (anchored position = the object's
// local position) with the given size, scaled by the object's world scale. All state is plain
// data that tests read headless; platform/sdl draws it, and the runtime's event system (the
// UiEvents service, run every frame) routes the pointer and keys to it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

// Callbacks with several listeners, run in the order added.
template <class... Args>
class UiEvent {
  public:
    void AddListener(std::function<void(Args...)> fn) { listeners_.push_back(std::move(fn)); }
    void RemoveAllListeners() { listeners_.clear(); }
    void Invoke(Args... args) const {
        auto copy = listeners_;
        for (auto& fn : copy)
            fn(args...);
    }
    size_t size() const { return listeners_.size(); }

  private:
    std::vector<std::function<void(Args...)>> listeners_;
};

class Widget : public Component {
  public:
    Vec2 size{100, 40};
    Color color{1, 1, 1, 1};
    // Multiplies the colour's alpha of this widget and every widget below it.
    float alpha = 1;
    // Rounded corners, in reference pixels (0 = square), for what the widget fills.
    float cornerRadius = 0;
    // Whether this widget can receive taps (and block those under it). A widget faded out to an
    // effective alpha of 0 lets taps through; a transparent colour does not (an invisible hit
    // area).
    bool raycastTarget = true;
    // Optional extra condition for receiving taps (for example: only while some object is
    // active). Empty: always.
    std::function<bool()> acceptsHits;

    // Rect in world space (reference pixels, origin at the screen centre).
    Rect WorldRect() const;
    // Product of this and every ancestor widget's alpha.
    float EffectiveAlpha() const;
    // Whether this widget takes a tap at the world point: active and enabled, a raycast target,
    // not faded out, accepting hits, and the point inside its rect. (Clipping by a scroll view
    // and what lies on top are the event system's business.)
    bool HitTest(Vec2 world) const;
};

enum class TextAlign { Left, Center, Right };

class Label : public Widget {
  public:
    Label() { raycastTarget = false; }
    std::string text;
    int fontSize = 28;
    bool bold = false;
    TextAlign align = TextAlign::Center;
    // Breaks lines at the rect's width; otherwise one line (that may overflow the rect).
    bool wrap = false;
    // One line that never runs out of the rect: cut where the drawn font says it would, ending
    // with "…". For names and other values of any length in places of a fixed width.
    bool ellipsis = false;
};

// A sprite, or a plain rectangle of `color` when there is none.
class Image : public Widget {
  public:
    std::shared_ptr<Sprite> sprite;
    bool preserveAspect = false;
};

class Button : public Widget {
  public:
    bool interactable = true;
    UiEvent<> onClick;
    // The press of a player: runs onClick when interactable and active (what the event system
    // calls).
    void Click();
    // Pressed with the pointer still on it (drawn darker).
    bool isHeld() const { return held_; }

  private:
    friend class UiEvents;
    bool held_ = false;
};

// None: focusing the field never opens a device keyboard (a field filled by an on-screen one).
enum class KeyboardType { None = -1, Default, ASCIICapable, NumberPad, EmailAddress };

class InputField : public Widget {
  public:
    std::string text;
    std::string placeholder;
    bool interactable = true;
    int characterLimit = 0;  // 0: none
    KeyboardType keyboardType = KeyboardType::Default;
    // Whether the device keyboard may open for this field.
    bool shouldHideMobileInput = false;
    int fontSize = 28;
    Color textColor{0.13f, 0.14f, 0.2f, 1};
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onSubmit;
    UiEvent<const std::string&> onEndEdit;

    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();
    // Typing as a player would (respects interactable, focus and the limit, counted in
    // characters; control characters are dropped, a number pad takes digits only).
    void Type(std::string_view utf8);
    // Removes the last character (not the last byte), or the whole text when it is selected.
    void Backspace();
    // Ctrl+A: the whole text is selected, so that typing replaces it and Backspace clears it.
    // Any edit, and leaving the field, ends the selection.
    void SelectAll();
    bool allSelected() const { return allSelected_; }
    // Enter: runs onSubmit with the text; the field keeps its focus.
    void Submit();
    // Sets the text without events.
    void SetTextWithoutNotify(std::string value) {
        text = std::move(value);
        allSelected_ = false;
    }

  private:
    friend class UiEvents;
    bool focused_ = false;
    bool allSelected_ = false;
};

// A horizontal slider: the track is the rect, dragging sets the value from the pointer's x.
class Slider : public Widget {
  public:
    float value = 0;  // 0..1
    bool interactable = true;
    Color fillColor{0.36f, 0.55f, 0.98f, 1};
    Color handleColor{1, 1, 1, 1};
    UiEvent<float> onValueChanged;
    // Clamped to 0..1; onValueChanged runs when the value changes.
    void SetValue(float v);
};

// Shows `content` (a child object) clipped to this widget's rect; dragging or the wheel moves
// the content's local position. The content's extent is the union of the widget rects in its
// subtree; scrolling stops where that extent would leave the viewport (content shorter than the
// viewport stays aligned to its top, narrower to its left).
class ScrollView : public Widget {
  public:
    GameObject* content = nullptr;
    bool vertical = true;
    bool horizontal = false;
    // World units per wheel notch.
    float wheelStep = 60;
    // Moves the content up by dy world units (down for negative), within the limits.
    void ScrollBy(float dy);
    // Moves the content right by dx world units, within the limits.
    void ScrollHorizontallyBy(float dx);
    // The union of the content's widget rects in world space (empty when none).
    Rect ContentRect() const;
};

enum class Curve { Linear, EaseIn, EaseOut, EaseInOut, Bounce };
float Evaluate(Curve curve, float t);

// Tweens run forward (from -> to) or in reverse (to -> from) over `duration` seconds.
class Tween : public Component {
  public:
    float duration = 0.3f;
    float delay = 0;
    Curve curve = Curve::EaseOut;
    // Enabling the component (or creating it enabled) plays it forward from where it stands.
    bool playOnEnable = false;
    UiEvent<> onFinished;

    void PlayForward();
    void PlayReverse();
    // Back to the start (progress 0) without playing; the value is applied.
    void ResetToBeginning();
    // Jumps to the end of the current direction.
    void Finish();
    bool isPlaying() const { return playing_; }
    bool forward() const { return forward_; }
    float progress() const { return progress_; }

    void OnEnable() override;
    void Update() override;

  protected:
    virtual void Apply(float eased) = 0;

  private:
    bool playing_ = false;
    bool forward_ = true;
    float progress_ = 0;
    float waited_ = 0;
};

class TweenPosition : public Tween {
  public:
    Vec3 from, to;
    Vec3 value() const { return gameObject().localPosition; }

  protected:
    void Apply(float eased) override;
};

class TweenScale : public Tween {
  public:
    Vec3 from{0, 0, 0}, to{1, 1, 1};
    Vec3 value() const { return gameObject().localScale; }

  protected:
    void Apply(float eased) override;
};

// Tweens the alpha of the Widget on the same object.
class TweenAlpha : public Tween {
  public:
    float from = 0, to = 1;
    float value() const;

  protected:
    void Apply(float eased) override;
};

// Named triggers start named animations; an animation is a function of its progress (0..1)
// over a duration, optionally with events at given times.
class Animator : public Component {
  public:
    struct Animation {
        float duration = 1;
        std::function<void(float progress)> apply;
        std::vector<std::pair<float, std::function<void()>>> events;
    };
    void AddAnimation(std::string name, Animation animation);
    void MapTrigger(std::string trigger, std::string animation);
    void SetTrigger(const std::string& trigger);
    const std::string& currentAnimation() const { return current_; }
    bool isPlaying() const { return !current_.empty(); }
    void Update() override;

  private:
    std::map<std::string, Animation> animations_;
    std::map<std::string, std::string> triggers_;
    std::string current_;
    float elapsed_ = 0;
    size_t nextEvent_ = 0;
};

// A burst of coloured particles from the object's centre, fading over `duration`. The particles
// are a pure function of the elapsed time, so a test reads the same burst the window draws.
class ParticleEffect : public Widget {
  public:
    ParticleEffect() { raycastTarget = false; }
    float duration = 1;
    int count = 24;
    // World units per second at the start of the burst (each particle varies around it).
    float speed = 320;
    // Edge of a particle square in world units.
    float particleSize = 12;
    // Cycled over the particles; empty: the widget's colour.
    std::vector<Color> colors;
    void Play();
    void Stop();
    bool isPlaying() const { return elapsed_ < duration && playing_; }
    float elapsed() const { return elapsed_; }
    void Update() override;

    struct Particle {
        Vec2 position;  // world
        float size;     // world units
        Color color;    // alpha includes the fade and the widget's effective alpha
    };
    // The particles at the current elapsed time; empty when not playing.
    std::vector<Particle> Particles() const;

  private:
    bool playing_ = false;
    float elapsed_ = 0;
};

// Routes the pointer and keys to widgets, once per frame (the runtime runs it before Update).
//
// A press goes to the top-most widget that takes hits under the pointer (see Widget::HitTest;
// inactive objects never take hits, raycastTarget = false lets the tap through, content outside
// its scroll view's viewport is not there). From that widget the event goes up the object tree to
// the first Button, InputField or Slider: a press and release on the same one clicks a button or
// focuses a field; a slider follows the pointer while held. A widget without such a handler
// (a panel's background) still takes the tap, so nothing under it reacts. A press inside a scroll
// view that moves further than kDragThreshold becomes a drag of its content and clicks nothing.
// A press anywhere but on the focused field ends its editing. Typed text, Backspace and Enter
// (submit) go to the focused field; Escape ends editing. The wheel scrolls the scroll view under
// the pointer.
class UiEvents {
  public:
    static constexpr float kDragThreshold = 12;

    explicit UiEvents(Runtime& runtime) : runtime_(&runtime) {}
    void Process();
    // The top-most widget that takes hits at the world point, or nullptr.
    Widget* HitTest(Vec2 world) const;
    InputField* focused() const { return focused_.get(); }
    // Gives the field the input focus (ending the previous field's editing); nullptr: none.
    void Focus(InputField* field);

  private:
    void Press(Vec2 world);
    void Drag(Vec2 world);
    void Release(Vec2 world);
    void Keys();
    void Wheel(Vec2 world);
    void SetHeld(Button* button);

    Runtime* runtime_;
    Ref<Widget> pressed_;
    Ref<InputField> focused_;
    Ref<Slider> dragging_;
    Ref<ScrollView> scrolling_;
    Ref<Button> held_;
    bool dragStarted_ = false;
    Vec2 pressPointer_;
    Vec2 lastPointer_;
};

// Installs the UiEvents service on a runtime (idempotent) and returns it.
UiEvents& EnableUi(Runtime& runtime);

// Every active object with a widget or a sprite renderer, in draw order: roots by sortingOrder
// (stable, so creation order among equals), then depth first in child order.
std::vector<GameObject*> DrawOrder(Runtime& runtime);

}  // namespace pendrix
