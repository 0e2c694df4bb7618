/*
 * Connects a runtime's shared mixer to an SDL audio device. Open sets up the device with Pull as
 * its callback, and SDL then calls Pull whenever it needs samples, which the mixer writes straight
 * into SDL's buffer. The mixer is attached before playback starts and detached after the device is
 * closed, so Pull runs only in between.
 */
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

namespace pendrix {

namespace {

void Pull(void* user, Uint8* stream, int bytes) {
    auto* mixer = static_cast<AudioMixer*>(user);
    // SDL counts bytes and the mixer samples: 4096 bytes are 1024 floats.
    mixer->Render({reinterpret_cast<float*>(stream), static_cast<size_t>(bytes) / sizeof(float)});
}

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::Open(Runtime& runtime, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlAudio> audio(new SdlAudio());
    audio->mixer_ = AudioMixer::Shared(runtime);
    SDL_AudioSpec want{};
    want.freq = AudioMixer::kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    // About 23 ms: short enough that a tick sounds with its frame.
    want.samples = 1024;
    want.callback = Pull;
    want.userdata = audio->mixer_.get();
    SDL_AudioSpec have{};
    // The final 0 allows no deviation from the wanted format; SDL converts if the hardware
    // differs, so Pull can rely on mono floats.
    audio->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio->device_ == 0) {
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    audio->driver_ = driver ? driver : "";
    audio->mixer_->AttachOutput();
    SDL_PauseAudioDevice(audio->device_, 0);
    return audio;
}

std::unique_ptr<SdlAudio> SdlAudio::OpenOrRunSilently(Runtime& runtime) {
    std::string error;
    auto audio = Open(runtime, &error);
    if (!audio)
        runtime.log().Line("No audio device (" + error + "): the game runs silently");
    else
        runtime.log().Line("Audio output: " + audio->driver());
    return audio;
}

SdlAudio::~SdlAudio() {
    if (device_) {
        SDL_CloseAudioDevice(device_);
        mixer_->DetachOutput();
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace pendrix
