// Named animations started by triggers.
#include <algorithm>

#include "platform/toolkit.h"

namespace pendrix {

// Update fires events through a single rising index, which needs them in time order; the stable
// sort keeps events of equal time in the order given. An animation already stored under this name
// is replaced.
void Animator::AddAnimation(std::string name, Animation animation) {
    std::stable_sort(animation.events.begin(), animation.events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    animations_[std::move(name)] = std::move(animation);
}

void Animator::MapTrigger(std::string trigger, std::string animation) {
    triggers_[std::move(trigger)] = std::move(animation);
}

// A trigger without a mapping is taken as the animation's own name. An unknown one is logged and
// leaves the current animation running.
void Animator::SetTrigger(const std::string& trigger) {
    auto mapped = triggers_.find(trigger);
    const std::string& name = mapped != triggers_.end() ? mapped->second : trigger;
    auto it = animations_.find(name);
    if (it == animations_.end()) {
        LogLine("Animator: no animation for trigger " + trigger);
        return;
    }
    current_ = name;
    elapsed_ = 0;
    nextEvent_ = 0;
    if (it->second.apply) it->second.apply(0);
}

void Animator::Update() {
    if (current_.empty()) return;
    elapsed_ += static_cast<float>(runtime().deltaTime());
    // An event may set another trigger; whatever it started carries on from there.
    const std::string playing = current_;
    const Animation& animation = animations_.at(playing);
    while (nextEvent_ < animation.events.size() && animation.events[nextEvent_].first <= elapsed_) {
        // Copied, and the index moved on, before the call, because the event may restart the
        // animator.
        auto event = animation.events[nextEvent_++].second;
        if (event) event();
        // The name alone would miss a restart of the same animation; the zeroed time reveals it.
        if (current_ != playing || elapsed_ == 0) return;
    }
    float progress = animation.duration > 0 ? std::min(1.0f, elapsed_ / animation.duration) : 1;
    if (animation.apply) animation.apply(progress);
    // Once this ends the animation, events timed later than its duration no longer fire.
    if (progress >= 1) current_.clear();
}

}  // namespace pendrix
