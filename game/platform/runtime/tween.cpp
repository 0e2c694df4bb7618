// Tweens and easing curves.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/toolkit.h"

namespace pendrix {

namespace {

// Four parabolas, each moved to the middle of its stretch and raised to its lowest point, so that
// neighbours meet at 1. The second, for example, is centred on 1.5/2.75 with its low point at
// 0.75, and reaches 1 again at 2/2.75.
float BounceOut(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

Vec3 Lerp(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}

}  // namespace

float Evaluate(Curve curve, float t) {
    // The ends are exact, whatever the curve, so a finished tween lands on its values.
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    constexpr float halfPi = std::numbers::pi_v<float> / 2;
    switch (curve) {
        case Curve::Linear:
            return t;
        case Curve::EaseIn:
            return 1 - std::cos(t * halfPi);
        case Curve::EaseOut:
            return std::sin(t * halfPi);
        case Curve::EaseInOut:
            return (1 - std::cos(t * 2 * halfPi)) / 2;
        case Curve::Bounce:
            return BounceOut(t);
    }
    return t;
}

// Goes on from the current progress, so turning round halfway does not jump; only the delay starts
// over.
void Tween::PlayForward() {
    forward_ = true;
    playing_ = true;
    waited_ = 0;
}

void Tween::PlayReverse() {
    forward_ = false;
    playing_ = true;
    waited_ = 0;
}

// Puts the start values in place at once and stops without calling onFinished. The direction stays
// as it was.
void Tween::ResetToBeginning() {
    playing_ = false;
    progress_ = 0;
    waited_ = 0;
    Apply(Evaluate(curve, 0));
}

// Jumps to the end of the current direction. Listeners hear of it only if the tween was still
// playing.
void Tween::Finish() {
    bool wasPlaying = playing_;
    playing_ = false;
    progress_ = forward_ ? 1 : 0;
    Apply(Evaluate(curve, progress_));
    if (wasPlaying) onFinished.Invoke();
}

void Tween::OnEnable() {
    if (playOnEnable) PlayForward();
}

void Tween::Update() {
    if (!playing_) return;
    float dt = static_cast<float>(runtime().deltaTime());
    if (waited_ < delay) {
        waited_ += dt;
        if (waited_ < delay) return;
        // The part of the frame beyond the delay already counts as playing: with a delay of 0.1,
        // 0.08 waited and a frame of 0.05, 0.03 is left.
        dt = waited_ - delay;
    }
    float step = duration > 0 ? dt / duration : 1;
    progress_ = std::clamp(progress_ + (forward_ ? step : -step), 0.0f, 1.0f);
    Apply(Evaluate(curve, progress_));
    bool done = forward_ ? progress_ >= 1 : progress_ <= 0;
    if (done) {
        // Cleared before the listeners run, so that one of them can start the tween again.
        playing_ = false;
        onFinished.Invoke();
    }
}

void TweenPosition::Apply(float eased) {
    gameObject().localPosition = Lerp(from, to, eased);
}

void TweenScale::Apply(float eased) {
    gameObject().localScale = Lerp(from, to, eased);
}

float TweenAlpha::value() const {
    auto* widget = GetComponent<Widget>();
    return widget ? widget->alpha : 0;
}

void TweenAlpha::Apply(float eased) {
    if (auto* widget = GetComponent<Widget>()) widget->alpha = from + (to - from) * eased;
}

}  // namespace pendrix
