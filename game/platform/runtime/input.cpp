// The screen's mapping to the reference space, the main camera, input, and 2D point queries.
#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace pendrix {

// The smaller ratio makes the whole reference area fit, with bars along the other axis. A window
// without area yields 1, because ScreenToWorld divides by the result.
float Screen::Scale() const {
    float s = std::min(width / kReferenceWidth, height / kReferenceHeight);
    return s > 0 ? s : 1.0f;
}

Vec2 Screen::ScreenToWorld(Vec2 screen) const {
    float s = Scale();
    return {(screen.x - width * 0.5f) / s, (screen.y - height * 0.5f) / s};
}

Vec2 Screen::WorldToScreen(Vec2 world) const {
    float s = Scale();
    return {world.x * s + width * 0.5f, world.y * s + height * 0.5f};
}

Vec3 Camera::ScreenToWorldPoint(Vec2 screen) const {
    Vec2 w = screen_->ScreenToWorld(screen);
    return {w.x, w.y, 0};
}

void Input::SetPointer(Vec2 screen, bool held, bool isTouch) {
    // Press and release are edges against the previous held state, so pointerHeld_ must be updated
    // only after this. The frame flags are set here but cleared only in EndFrame, which lets a
    // quick tap register as both.
    PointerStep step{screen, held, held && !pointerHeld_, !held && pointerHeld_};
    if (step.pressed) pressedThisFrame_ = true;
    if (step.released) releasedThisFrame_ = true;
    // A flood of motion within one frame keeps its last position only.
    constexpr size_t kMaxSteps = 512;
    if (steps_.size() < kMaxSteps || step.pressed || step.released)
        steps_.push_back(step);
    else
        steps_.back() = step;
    pointer_ = screen;
    pointerHeld_ = held;
    touch_ = held && isTouch;
}

bool Input::GetKeyDown(Key key) const {
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

// Clears what lasts one frame. Pointer position, held state and touch state stay, so a button kept
// down is still held next frame without being pressed again.
void Input::EndFrame() {
    pressedThisFrame_ = false;
    releasedThisFrame_ = false;
    typed_.clear();
    keys_.clear();
    scroll_ = 0;
    steps_.clear();
}

// The test includes the edges. The half sizes use absolute values so that a mirrored object keeps
// a valid box, while the offset keeps the sign and is mirrored with it. A size of 50 at scale 2
// around x = 100 covers 50 to 150; a zero scale on either axis never hits.
bool BoxCollider2D::Contains(Vec2 world) const {
    const GameObject& object = gameObject();
    Vec3 scale = object.WorldScale();
    Vec3 origin = object.WorldPosition();
    float halfW = std::abs(size.x * scale.x) * 0.5f;
    float halfH = std::abs(size.y * scale.y) * 0.5f;
    if (halfW <= 0 || halfH <= 0) return false;
    float cx = origin.x + offset.x * scale.x;
    float cy = origin.y + offset.y * scale.y;
    return std::abs(world.x - cx) <= halfW && std::abs(world.y - cy) <= halfH;
}

// Draw order (roots by sortingOrder, stable; children after their parent): the last hit is on top.
static void Visit(GameObject* object, Vec2 world, uint32_t mask, BoxCollider2D*& hit) {
    // Returning here skips the children too, so an inactive parent hides its whole subtree.
    if (!object->activeSelf() || object->destroyRequested()) return;
    // A layer outside the mask skips only this object's own boxes; its children are still visited.
    // The range check keeps the shift defined.
    if (object->layer >= 0 && object->layer < 32 && (mask & (1u << object->layer)))
        for (auto& c : object->components())
            if (auto* box = dynamic_cast<BoxCollider2D*>(c.get()); box && box->enabled())
                if (box->Contains(world)) hit = box;
    for (auto* child : object->children())
        Visit(child, world, mask, hit);
}

BoxCollider2D* Physics2D::OverlapPoint(Vec2 world, uint32_t layerMask) const {
    auto roots = runtime_->Roots();
    std::stable_sort(roots.begin(), roots.end(), [](GameObject* a, GameObject* b) {
        return a->sortingOrder < b->sortingOrder;
    });
    BoxCollider2D* hit = nullptr;
    for (auto* root : roots)
        Visit(root, world, layerMask, hit);
    return hit;
}

}  // namespace pendrix
