#include "audio/sound_manager.h"

#include <algorithm>

namespace pendrix {

void SoundManager::Awake() {
    KeepSingleInstance(instance, *this);
}

void SoundManager::PlaySound(SoundType type) {
    if (played_.size() >= kHistory) played_.erase(played_.begin(), played_.begin() + kHistory / 2);
    played_.push_back(type);
}

size_t SoundManager::CountPlayed(SoundType type) const {
    return static_cast<size_t>(std::count(played_.begin(), played_.end(), type));
}

void PlayGameSound(SoundType type) {
    if (auto* manager = SoundManager::instance->get()) manager->PlaySound(type);
}

}  // namespace pendrix
