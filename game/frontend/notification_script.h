// A banner that slides in, stays three seconds, slides out and removes itself. Whoever creates
// it fills the text and the background. Banners up at once in one place stack instead of
// drawing over each other: each takes the first free lane, the place's own first, then the
// ones below it.
#pragma once

#include <string>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class NotificationScript : public Component {
  public:
    Ref<Label> txtNotification;
    Ref<Image> imgBG;
    // Slides the banner in when played forward; played backward when it leaves.
    Ref<TweenPosition> tween;

    void Start() override;
    // The lane this banner took (0: the place's own).
    int lane() const { return lane_; }

    static constexpr float kLaneStep = 74;

  private:
    Task Destroy();
    int FreeLane() const;
    int lane_ = 0;
    bool started_ = false;
};

// The banner's template, under this name; the round engine and the menus create banners from it.
inline constexpr const char* kNotificationTemplate = "Notification";
void RegisterNotificationTemplate(Runtime& runtime);

}  // namespace pendrix
