// The sound manager as the scenes create it: its two channels and every clip, read from the
// folder of the built sounds (the "sounds" setting, else the folder the build made).
#pragma once

#include <filesystem>

#include "audio/sound_manager.h"

namespace pendrix {

std::filesystem::path SoundFolder(Runtime& runtime);

// Fills the manager's clips from the folder; the clips that cannot be read are named in one log
// line and stay empty (they play nothing).
void AssignSounds(SoundManager& manager, const std::filesystem::path& folder);

// An object "SoundManager" with the channels "Music" and "Effects" and the clips. A copy made
// while a manager is in use removes itself (see SoundManager::Awake).
SoundManager& CreateSoundManager(Runtime& runtime);

}  // namespace pendrix
