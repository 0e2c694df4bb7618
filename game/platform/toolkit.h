// The retained user-interface toolkit: widgets are components on objects, so the widget tree is
// the object tree. A widget's rect is centred on its object (anchored position = the object's
// local position) with the given size, scaled by the object's world scale. All state is plain
// data that tests read headless; platform/sdl draws it, and the runtime's event system (the
// UiEvents service, run every frame) routes the pointer and keys to it.
#pragma once

#include <functional>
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
    // Whether this widget can receive taps (and block those under it).
    bool raycastTarget = true;
    // Optional extra condition for receiving taps (for example: only while some object is
    // active). Empty: always.
    std::function<bool()> acceptsHits;

    // Rect in world space (reference pixels, origin at the screen centre).
    Rect WorldRect() const;
    // Product of this and every ancestor widget's alpha.
    float EffectiveAlpha() const;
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
};

// A sprite, or a plain rectangle of `color` when there is none.
class Image : public Widget {
  public:
    std::shared_ptr<Sprite> sprite;
    bool preserveAspect = false;
    // Rounded corners, in reference pixels (0 = square).
    float cornerRadius = 0;
};

class Button : public Widget {
  public:
    bool interactable = true;
    UiEvent<> onClick;
    // The press of a player: runs onClick when interactable (what the event system calls).
    void Click();
};

enum class KeyboardType { Default, ASCIICapable, NumberPad, EmailAddress };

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
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onSubmit;
    UiEvent<const std::string&> onEndEdit;

    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();
    // Typing as a player would (respects interactable, focus and the limit).
    void Type(std::string_view utf8);
    void Backspace();
    void Submit();
    // Sets the text without events.
    void SetTextWithoutNotify(std::string value) { text = std::move(value); }

  private:
    bool focused_ = false;
};

class Slider : public Widget {
  public:
    float value = 0;  // 0..1
    bool interactable = true;
    UiEvent<float> onValueChanged;
    void SetValue(float v);
};

// Shows `content` (a child object) clipped to this widget's rect; dragging or the wheel moves
// the content's local position vertically.
class ScrollView : public Widget {
  public:
    GameObject* content = nullptr;
    bool vertical = true;
    bool horizontal = false;
    void ScrollBy(float dy);
};

enum class Curve { Linear, EaseIn, EaseOut, EaseInOut, Bounce };
float Evaluate(Curve curve, float t);

// Tweens run forward (from -> to) or in reverse (to -> from) over `duration` seconds.
class Tween : public Component {
  public:
    float duration = 0.3f;
    float delay = 0;
    Curve curve = Curve::EaseOut;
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

// A burst of coloured particles around the object.
class ParticleEffect : public Widget {
  public:
    ParticleEffect() { raycastTarget = false; }
    float duration = 1;
    int count = 24;
    void Play();
    void Stop();
    bool isPlaying() const { return elapsed_ < duration && playing_; }
    float elapsed() const { return elapsed_; }
    void Update() override;

  private:
    bool playing_ = false;
    float elapsed_ = 0;
};

// Routes the pointer and keys to widgets, once per frame (the runtime runs it before Update).
// A tap goes to the top-most active, interactable widget under the pointer.
class UiEvents {
  public:
    explicit UiEvents(Runtime& runtime) : runtime_(&runtime) {}
    void Process();
    // The top-most widget that takes hits at the world point, or nullptr.
    Widget* HitTest(Vec2 world) const;
    InputField* focused() const { return focused_.get(); }
    void Focus(InputField* field);

  private:
    Runtime* runtime_;
    Ref<Widget> pressed_;
    Ref<InputField> focused_;
    Ref<Slider> dragging_;
    Ref<ScrollView> scrolling_;
    Vec2 lastPointer_;
};

// Installs the UiEvents service on a runtime (idempotent) and returns it.
UiEvents& EnableUi(Runtime& runtime);

// Every object with a widget, in draw order: roots by sortingOrder (stable), then depth first.
std::vector<GameObject*> DrawOrder(Runtime& runtime);

}  // namespace pendrix
