/*
 * Connects the two sliders with the stored volumes and the running manager. Start copies the store
 * into the sliders; a slider operation copies its value into the manager's field, the store and
 * the live channel, and still stores it when there is no manager.
 */
#include "audio/sound_settings.h"

#include <algorithm>
#include <sstream>

#include "audio/sound_manager.h"

namespace pendrix {

void SoundSettings::Start() {
    Preferences& prefs = runtime().prefs();
    WriteFirstLaunchVolumes(prefs);
    // Assigned directly, not through SetValue, and held to 0..1: a stored 1.5 shows as 1.
    if (sliderSFX) sliderSFX->value = std::clamp(prefs.GetFloat("sfxVolume"), 0.0f, 1.0f);
    if (sliderMusic) sliderMusic->value = std::clamp(prefs.GetFloat("musicVolume"), 0.0f, 1.0f);
}

void SoundSettings::SetSFXVolume() {
    if (!sliderSFX) return;
    float v = sliderSFX->value;
    SoundManager* manager = SoundManager::instance->get();
    if (manager) manager->sfxVolume = v;
    runtime().prefs().SetFloat("sfxVolume", v);
    std::ostringstream line;
    line << "SFX Volume:" << v;
    LogLine(line.str());
    if (manager && manager->audioSource) manager->audioSource->volume = v;
}

void SoundSettings::SetMusicVolume() {
    if (!sliderMusic) return;
    float v = sliderMusic->value;
    SoundManager* manager = SoundManager::instance->get();
    if (manager) manager->musicVolume = v;
    runtime().prefs().SetFloat("musicVolume", v);
    if (manager && manager->audioSourceMusic) manager->audioSourceMusic->volume = v;
}

}  // namespace pendrix
