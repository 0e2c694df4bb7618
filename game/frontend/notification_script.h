// A banner that slides in, stays three seconds, slides out and removes itself. Whoever creates
// it fills the text and the background.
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

  private:
    Task Destroy();
};

// The banner's template, under this name; the round engine and the menus create banners from it.
inline constexpr const char* kNotificationTemplate = "Notification";
void RegisterNotificationTemplate(Runtime& runtime);

}  // namespace pendrix
