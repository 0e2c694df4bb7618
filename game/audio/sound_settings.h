// The two volume sliders of the settings screen. The scene binds sliderSFX to SetSFXVolume and
// sliderMusic to SetMusicVolume; the values persist in the preference store.
#pragma once

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class SoundSettings : public Component {
  public:
    Ref<Slider> sliderSFX;
    Ref<Slider> sliderMusic;

    // The first-launch volumes if none are stored yet, then the sliders show the stored values
    // (without moving any volume).
    void Start() override;
    void SetSFXVolume();
    void SetMusicVolume();
};

}  // namespace pendrix
