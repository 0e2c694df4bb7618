#include "frontend/menu_settings.h"

namespace pendrix {

void menuSettings::Start() {
    StartTask("Animate", Animate());
}

Task menuSettings::Animate() {
    co_await Seconds(1);
    for (GameObject* button : {btn1.get(), btn2.get(), btn3.get()})
        if (auto* slide = button ? button->GetComponent<TweenPosition>() : nullptr)
            slide->PlayForward();
}

// The world is flat and seen straight on, so the plane facing the camera through the object is
// the object's depth, and the ray through the pointer meets it at the pointer's world point.
void SwipeTrail::Update() {
    Input& input = runtime().input();
    if (!input.GetMouseButton(0)) return;
    Vec3 at = runtime().camera().ScreenToWorldPoint(input.mousePosition());
    Vec3 current = gameObject().WorldPosition();
    gameObject().SetWorldPosition({at.x, at.y, current.z});
}

}  // namespace pendrix
