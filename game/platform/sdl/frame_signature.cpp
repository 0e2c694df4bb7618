/*
 * Folds the drawn state of a runtime into one 64-bit number. FrameSignature starts with the pixel
 * size, walks the objects in the order DrawOrder gives, and feeds each one's identity, place and
 * component fields into a Hash, whose result depends on the order of the values. The pixels of
 * pictures are not read; their address and upload version stand for them. A field that affects
 * drawing has to be added here as well, or a change to it alone leaves the signature as it was.
 */
#include "platform/sdl/frame_signature.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace pendrix::sdl {

namespace {

// FNV-1a over the bytes of each value.
class Hash {
  public:
    // Hashes the raw bytes, which suits plain values without padding, since padding bytes may
    // differ between equal values. 0.0 and -0.0 hash differently, which costs at most one needless
    // repaint.
    template <class T>
    void Add(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            Byte(b);
    }
    void Add(std::string_view text) {
        // The length goes first, so that "ab" followed by "c" does not feed the same bytes as "a"
        // followed by "bc".
        Add(text.size());
        for (char c : text)
            Byte(static_cast<unsigned char>(c));
    }
    void Add(const Color& c) {
        Add(c.r);
        Add(c.g);
        Add(c.b);
        Add(c.a);
    }
    void Add(const Vec3& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    void Add(const std::shared_ptr<Sprite>& sprite) {
        // The cast picks the template, which hashes the address itself. A null sprite adds a null
        // address and stops there.
        Add(static_cast<const void*>(sprite.get()));
        if (!sprite) return;
        Add(static_cast<const void*>(sprite->texture.get()));
        if (sprite->texture) Add(sprite->texture->uploadVersion());
    }
    uint64_t value() const { return h_; }

  private:
    void Byte(unsigned char b) {
        h_ ^= b;
        h_ *= 1099511628211ull;
    }
    uint64_t h_ = 14695981039346656037ull;
};

void AddWidget(Hash& h, const Widget& w) {
    h.Add(w.size.x);
    h.Add(w.size.y);
    h.Add(w.color);
    // Already includes the ancestors' alpha, so fading a panel changes the signature through each
    // widget on it.
    h.Add(w.EffectiveAlpha());
    h.Add(w.cornerRadius);
}

}  // namespace

uint64_t FrameSignature(Runtime& runtime, int pixelWidth, int pixelHeight) {
    Hash h;
    h.Add(pixelWidth);
    h.Add(pixelHeight);
    for (GameObject* object : DrawOrder(runtime)) {
        h.Add(static_cast<const void*>(object));
        h.Add(object->WorldPosition());
        h.Add(object->WorldScale());
        for (auto& component : object->components()) {
            const Component* c = component.get();
            // The flag goes in even for a disabled component, so switching it off shows up; its
            // other fields are then skipped, and changing them forces no repaint.
            h.Add(c->enabled());
            if (!c->enabled()) continue;
            if (auto* sprite = dynamic_cast<const SpriteRenderer*>(c)) {
                h.Add(sprite->sprite);
                h.Add(sprite->color);
                // The alpha of the widgets above it fades a sprite with its panel.
                for (const GameObject* o = object->parent(); o; o = o->parent())
                    for (auto& pc : o->components())
                        if (auto* w = dynamic_cast<const Widget*>(pc.get())) h.Add(w->alpha);
                continue;
            }
            auto* widget = dynamic_cast<const Widget*>(c);
            // Components that are neither sprites nor widgets add only their enabled flag.
            if (!widget) continue;
            AddWidget(h, *widget);
            if (auto* image = dynamic_cast<const Image*>(c)) {
                h.Add(image->sprite);
                h.Add(image->preserveAspect);
            } else if (auto* button = dynamic_cast<const Button*>(c)) {
                h.Add(button->isHeld());
                h.Add(button->interactable);
            } else if (auto* label = dynamic_cast<const Label*>(c)) {
                h.Add(std::string_view(label->text));
                h.Add(label->fontSize);
                h.Add(label->bold);
                h.Add(label->wrap);
                h.Add(label->ellipsis);
                h.Add(static_cast<int>(label->align));
            } else if (auto* field = dynamic_cast<const InputField*>(c)) {
                h.Add(std::string_view(field->text));
                h.Add(std::string_view(field->placeholder));
                h.Add(field->interactable);
                h.Add(field->textColor);
                h.Add(field->fontSize);
                // For a focused field the caret adds only its on or off state, not the time, so an
                // idle field changes the signature twice a second instead of every frame.
                h.Add(field->isFocused());
                h.Add(field->allSelected());
                // The caret blinks: on for 0.55 of every second.
                if (field->isFocused()) h.Add(std::fmod(runtime.time(), 1.0) < 0.55);
            } else if (auto* slider = dynamic_cast<const Slider*>(c)) {
                h.Add(slider->value);
                h.Add(slider->interactable);
                h.Add(slider->fillColor);
                h.Add(slider->handleColor);
            } else if (auto* effect = dynamic_cast<const ParticleEffect*>(c)) {
                h.Add(effect->isPlaying());
                // Time counts only while the effect plays; a stopped one no longer changes the
                // signature.
                if (effect->isPlaying()) h.Add(effect->elapsed());
            }
        }
    }
    return h.value();
}

}  // namespace pendrix::sdl
