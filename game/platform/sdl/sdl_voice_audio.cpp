/*
 * Runs the voice engine's sound through SDL: the output device's callback asks the engine for
 * samples, and the microphone side comes from an SDL recording device or from another
 * VoiceAudioIo. Start opens what it can and unpauses the SDL devices last; from then on their
 * callbacks use the stored engine pointer on SDL's audio threads, so the engine must stay alive
 * until Stop has closed them. The factories at the end choose where the microphone side comes
 * from.
 */
#include "platform/sdl/sdl_voice_audio.h"

#include <SDL.h>

#include <cstring>
#include <string>

namespace pendrix {

namespace {

constexpr int kBlockSamples = 480;  // 10 ms

// The name to open the voice output by: the system's default device (nullptr), except on SDL's
// file-writing driver, which sends every output device to the one file SDL_DISKAUDIOFILE names:
// the effects' float samples and the voice's 16-bit ones would interleave there into noise.
// That driver takes a device name as the file's name, so the voice writes a file of its own.
std::string VoiceOutputName() {
    // SDL reports a driver only once its audio subsystem is up, so Start calls this after
    // SDL_InitSubSystem.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "disk") != 0) return {};
    // An unset or empty variable stands for SDL's own default file, so the voice then goes to
    // "sdlaudio-voice.raw".
    const char* effects = SDL_getenv("SDL_DISKAUDIOFILE");
    return DiskVoiceOutputFile(effects && *effects ? effects : "sdlaudio.raw");
}

class SdlVoiceAudio : public VoiceAudioIo {
  public:
    SdlVoiceAudio(bool microphone, VoiceAudioIoFactory source)
        : wantMicrophone_(microphone), sourceFactory_(std::move(source)) {}
    ~SdlVoiceAudio() override { Stop(); }

    Opened Start(VoiceAudioEngine& engine) override {
        Opened opened;
        engine_ = &engine;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            opened.error = std::string("no audio: ") + SDL_GetError();
            return opened;
        }
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = kVoiceSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kBlockSamples;
        want.userdata = this;
        want.callback = [](void* self, Uint8* stream, int bytes) {
            static_cast<SdlVoiceAudio*>(self)->engine_->Render(reinterpret_cast<int16_t*>(stream),
                                                               static_cast<size_t>(bytes) / 2);
        };
        SDL_AudioSpec got{};
        const std::string name = VoiceOutputName();
        // With no changes allowed, SDL converts to the device's format itself, and the callbacks
        // can count on 16-bit mono: a block of 480 samples arrives as 960 bytes.
        output_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &got, 0);
        std::string missing;
        if (output_ == 0)
            missing = std::string("no audio output (") + SDL_GetError() + ")";
        else
            opened.output = true;
        // A source replaces SDL's recording device, whatever wantMicrophone_ says. A failed output
        // does not end Start, so a player without speakers can still be heard.
        if (sourceFactory_) {
            source_ = sourceFactory_();
            if (source_) opened.microphone = source_->Start(engine).microphone;
        } else if (wantMicrophone_) {
            want.callback = [](void* self, Uint8* stream, int bytes) {
                static_cast<SdlVoiceAudio*>(self)->engine_->Capture(
                    reinterpret_cast<const int16_t*>(stream), static_cast<size_t>(bytes) / 2);
            };
            capture_ = SDL_OpenAudioDevice(nullptr, 1, &want, &got, 0);
            if (capture_ == 0) {
                if (!missing.empty()) missing += ", ";
                missing += std::string("no microphone (") + SDL_GetError() + ")";
            } else {
                opened.microphone = true;
            }
        }
        opened.error = missing;
        if (output_) SDL_PauseAudioDevice(output_, 0);
        if (capture_) SDL_PauseAudioDevice(capture_, 0);
        return opened;
    }

    // Clearing the ids and the flag makes a second call harmless, as when the destructor follows
    // an explicit Stop. SDL counts subsystem starts, so this quit takes back only the one made in
    // Start.
    void Stop() override {
        if (source_) {
            source_->Stop();
            source_.reset();
        }
        if (capture_) SDL_CloseAudioDevice(capture_);
        if (output_) SDL_CloseAudioDevice(output_);
        capture_ = output_ = 0;
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
    }

  private:
    bool wantMicrophone_;
    VoiceAudioIoFactory sourceFactory_;
    std::unique_ptr<VoiceAudioIo> source_;
    VoiceAudioEngine* engine_ = nullptr;
    SDL_AudioDeviceID output_ = 0;
    SDL_AudioDeviceID capture_ = 0;
    bool initialised_ = false;
};

}  // namespace

std::string DiskVoiceOutputFile(const std::string& effectsFile) {
    const size_t slash = effectsFile.find_last_of('/');
    const size_t dot = effectsFile.find_last_of('.');
    // A dot counts only inside the last path part and not as its first character: "out.d/effects"
    // becomes "out.d/effects-voice", and "out/.raw" becomes "out/.raw-voice".
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    if (!hasExtension) return effectsFile + "-voice";
    return effectsFile.substr(0, dot) + "-voice" + effectsFile.substr(dot);
}

VoiceAudioIoFactory SdlVoiceAudioFactory(bool microphone) {
    return [microphone] { return std::make_unique<SdlVoiceAudio>(microphone, nullptr); };
}

VoiceAudioIoFactory SdlVoiceOutputWith(VoiceAudioIoFactory source) {
    return [source] { return std::make_unique<SdlVoiceAudio>(false, source); };
}

}  // namespace pendrix
