#include "frontend/notification_script.h"

#include <iterator>

namespace pendrix {

namespace {

// From the place's own lane downwards: the places sit at the top of the picture, under the
// players' entries, which a banner must not cover.
constexpr float kLaneOffsets[] = {0, -1, -2, -3, -4};

}  // namespace

int NotificationScript::FreeLane() const {
    const GameObject* parent = gameObject().parent();
    if (!parent) return 0;
    bool taken[std::size(kLaneOffsets)] = {};
    for (const GameObject* sibling : parent->children()) {
        if (sibling == &gameObject() || !sibling->activeSelf()) continue;
        if (auto* other = sibling->GetComponent<NotificationScript>(); other && other->started_)
            taken[other->lane_] = true;
    }
    for (size_t lane = 0; lane < std::size(kLaneOffsets); ++lane)
        if (!taken[lane]) return static_cast<int>(lane);
    return 0;
}

void NotificationScript::Start() {
    lane_ = FreeLane();
    started_ = true;
    if (tween) {
        const float shift = kLaneOffsets[lane_] * kLaneStep;
        tween->from.y += shift;
        tween->to.y += shift;
        tween->ResetToBeginning();
        tween->PlayForward();
    }
    StartTask("Destroy", Destroy());
}

// The three seconds count from the start and include the 0.3 second slide in, so the banner rests
// for about 2.7. The last second leaves room for the slide out; a slide longer than that would be
// cut off by the removal.
Task NotificationScript::Destroy() {
    co_await Seconds(3);
    if (tween) tween->PlayReverse();
    co_await Seconds(1);
    runtime().Destroy(gameObject());
}

void RegisterNotificationTemplate(Runtime& runtime) {
    runtime.RegisterTemplate(kNotificationTemplate,
                             [](Runtime& rt, GameObject* parent) -> GameObject& {
                                 GameObject& banner = rt.CreateObject("Notification", parent);
                                 // Readable as it comes: white on a deep blue card, until its
                                 // creator colours it.
                                 auto& bg = banner.AddComponent<Image>();
                                 bg.size = {460, 68};
                                 bg.cornerRadius = 16;
                                 bg.color = {0.16f, 0.18f, 0.37f, 0.96f};
                                 // The card takes no pointer hits, so controls beneath it stay
                                 // usable while it shows.
                                 bg.raycastTarget = false;
                                 GameObject& textObject = rt.CreateObject("Text", &banner);
                                 auto& text = textObject.AddComponent<Label>();
                                 text.size = {440, 64};
                                 text.fontSize = 22;
                                 // A long name takes a second line.
                                 text.wrap = true;
                                 text.bold = true;
                                 text.color = {1, 1, 1, 1};
                                 auto& slide = banner.AddComponent<TweenPosition>();
                                 // Rises a little into its place, so that it never passes
                                 // over what stands above its lane.
                                 slide.from = {0, 250, 0};
                                 slide.to = {0, 300, 0};
                                 slide.duration = 0.3f;
                                 // Puts the banner at the start of its slide at once, so it is not
                                 // seen at the parent's origin before the tween runs.
                                 banner.localPosition = slide.from;
                                 auto& script = banner.AddComponent<NotificationScript>();
                                 script.txtNotification = &text;
                                 script.imgBG = &bg;
                                 script.tween = &slide;
                                 return banner;
                             });
}

}  // namespace pendrix
