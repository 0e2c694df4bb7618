#include "frontend/notification_script.h"

namespace pendrix {

void NotificationScript::Start() {
    if (tween) {
        tween->ResetToBeginning();
        tween->PlayForward();
    }
    StartTask("Destroy", Destroy());
}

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
                                 auto& bg = banner.AddComponent<Image>();
                                 bg.size = {640, 64};
                                 bg.cornerRadius = 12;
                                 GameObject& textObject = rt.CreateObject("Text", &banner);
                                 auto& text = textObject.AddComponent<Label>();
                                 text.size = {620, 56};
                                 text.fontSize = 26;
                                 auto& slide = banner.AddComponent<TweenPosition>();
                                 slide.from = {0, 420, 0};
                                 slide.to = {0, 300, 0};
                                 slide.duration = 0.3f;
                                 banner.localPosition = slide.from;
                                 auto& script = banner.AddComponent<NotificationScript>();
                                 script.txtNotification = &text;
                                 script.imgBG = &bg;
                                 script.tween = &slide;
                                 return banner;
                             });
}

}  // namespace pendrix
