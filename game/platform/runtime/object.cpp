// Objects and components: hierarchy, transform, activity and the enabled switch.
#include <cxxabi.h>

#include <cstdlib>

#include "platform/engine.h"
#include "platform/runtime/runtime_impl.h"

namespace pendrix {

// Maintains the tree of game objects, the components they own, and the activity and transforms
// that follow from the tree. Activity in the hierarchy and world values are not cached but worked
// out by walking up the parents on each call. Attach, SetEnabled, SetActive and SetParent update
// the fields first and then tell the runtime, so its handlers see the new state. Transforms have
// only position and scale, no rotation.
std::string TypeName(const Component& component) {
    const char* mangled = typeid(component).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : mangled;
    // The demangler allocates with malloc, so the name is copied into out first; on failure the
    // pointer is null and free does nothing.
    std::free(readable);
    return out;
}

Component::~Component() = default;

Runtime& Component::runtime() const {
    return object_->runtime();
}

void Component::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Before Attach there is no object and so no runtime to tell; the flag is just kept.
    if (object_) object_->runtime().impl().EnabledChanged(*this);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && object_ && object_->activeInHierarchy();
}

GameObject::GameObject(Runtime& runtime, uint64_t id, std::string name)
    : runtime_(&runtime), id_(id), name_(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::Attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c.object_ = this;
    components_.push_back(std::move(component));
    runtime_->impl().Attached(c);
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void GameObject::SetActive(bool on) {
    if (active_ == on) return;
    bool before = activeInHierarchy();
    active_ = on;
    // Under an inactive ancestor both values are false, so toggling this object is recorded
    // without a notification.
    if (before != activeInHierarchy()) runtime_->impl().ActivityChanged(*this);
}

void GameObject::SetParent(GameObject* parent) {
    if (parent == parent_) return;
    if (parent) {
        if (parent->runtime_ != runtime_) {
            LogError("SetParent: the new parent belongs to another runtime");
            return;
        }
        // The walk starts at the new parent itself, so an object cannot become its own parent
        // either. A cycle would make every upward walk through it endless.
        for (const GameObject* p = parent; p; p = p->parent_)
            if (p == this) {
                LogError("SetParent: '" + name_ + "' cannot become a child of its own descendant");
                return;
            }
    }
    bool before = activeInHierarchy();
    if (parent_) std::erase(parent_->children_, this);
    // The local position and scale stay as they are, so the object may move in the world.
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (before != activeInHierarchy()) runtime_->impl().ActivityChanged(*this);
}

GameObject* GameObject::FindChild(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const GameObject* next = nullptr;
        // The first child with the name wins and there is no backtracking: with two children
        // "Row", "Row/Icon" looks only in the first.
        for (auto* child : at->children_)
            if (child->name_ == part) {
                next = child;
                break;
            }
        if (!next) return nullptr;
        at = next;
    }
    return at == this ? nullptr : const_cast<GameObject*>(at);
}

Vec3 GameObject::WorldScale() const {
    Vec3 s = localScale;
    for (const GameObject* p = parent_; p; p = p->parent_) {
        s.x *= p->localScale.x;
        s.y *= p->localScale.y;
        s.z *= p->localScale.z;
    }
    return s;
}

Vec3 GameObject::WorldPosition() const {
    if (!parent_) return localPosition;
    Vec3 origin = parent_->WorldPosition();
    Vec3 scale = parent_->WorldScale();
    // With the parent at x 10 and scale 2, a local x of 3 gives 10 + 3 * 2 = 16;
    // InverseTransformPoint on that parent turns 16 back into 3.
    return {origin.x + localPosition.x * scale.x, origin.y + localPosition.y * scale.y,
            origin.z + localPosition.z * scale.z};
}

Vec3 GameObject::InverseTransformPoint(Vec3 world) const {
    Vec3 origin = WorldPosition();
    Vec3 scale = WorldScale();
    // A panel closed by a zero scale maps everything onto its origin instead of to infinity.
    auto axis = [](float v, float s) { return s == 0 ? 0.0f : v / s; };
    return {axis(world.x - origin.x, scale.x), axis(world.y - origin.y, scale.y),
            axis(world.z - origin.z, scale.z)};
}

void GameObject::SetWorldPosition(Vec3 world) {
    localPosition = parent_ ? parent_->InverseTransformPoint(world) : world;
}

}  // namespace pendrix
