// The game's audio output: an SDL2 audio device that plays a runtime's mixer. This header keeps
// SDL out of its includers.
//
// Threading and lifetime: SDL pulls samples on its own audio thread through AudioMixer::Render,
// which never waits for the game's thread; the device holds the mixer alive, so it may outlive
// the runtime. Open and the destructor belong to the runtime's thread: closing the device waits
// for the audio thread to leave the mixer, and then hands the mixer back to the game side.
#pragma once

#include <memory>
#include <string>

#include "platform/audio.h"

namespace pendrix {

class SdlAudio {
  public:
    // Opens the default output (SDL's choice of driver, or the one SDL_AUDIODRIVER names) at the
    // mixer's rate and starts playing. nullptr with *error set when there is no device.
    static std::unique_ptr<SdlAudio> Open(Runtime& runtime, std::string* error);
    // As Open, but a missing device is one log line ("No audio device ...: the game runs
    // silently") and nullptr: the game goes on without sound.
    static std::unique_ptr<SdlAudio> OpenOrRunSilently(Runtime& runtime);
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // The SDL driver in use ("pulseaudio", "alsa", "disk", ...).
    const std::string& driver() const { return driver_; }

  private:
    SdlAudio() = default;
    std::shared_ptr<AudioMixer> mixer_;
    uint32_t device_ = 0;
    std::string driver_;
};

}  // namespace pendrix
