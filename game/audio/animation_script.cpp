/*
 * Passes an animation event's number to the current SoundManager as a SoundEmoticons, if there is
 * one.
 */
#include "audio/animation_script.h"

#include "audio/sound_manager.h"

namespace pendrix {

void AnimationScript::PlaySound(int ID) {
    if (auto* manager = SoundManager::instance->get())
        manager->PlayEmojiSound(static_cast<SoundEmoticons>(ID));
}

}  // namespace pendrix
