// Audio clips, audio sources and the mixer that plays them.
//
// Threading and lifetime: the mixer belongs to one runtime and is fed from that runtime's thread
// (sources start and stop sounds, set volumes); an output device pulls mixed samples from it on
// its own thread through Render. Both sides take the mixer's lock only for the length of one
// call, so a slow frame never starves the device and the device never blocks a frame for longer
// than one mixing pass. Clips are immutable once loaded and shared between runtimes.
//
// Loudness: every source is a channel with its own volume. The channel's main sound (Play) plays
// at the channel volume; a one-shot sound (PlayOneShot) plays at its volume scale times the
// channel volume, both read while mixing, so a volume change is heard at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

// Mono 16-bit samples at the mixer's rate.
struct AudioClip {
    std::string name;
    std::vector<int16_t> samples;
    double length() const;  // seconds
    float Sample(size_t i) const { return samples[i] / 32768.0f; }
};

// Limits of a clip file, checked before any sample memory is allocated.
inline constexpr size_t kMaxClipBytes = 16u << 20;

// A RIFF/WAVE file of 16-bit PCM, mono, at AudioMixer::kSampleRate. Everything else is refused
// with *error set.
std::shared_ptr<const AudioClip> DecodeWav(std::span<const uint8_t> bytes, std::string name,
                                           std::string* error);
std::vector<uint8_t> EncodeWav(const AudioClip& clip);
// Reads and decodes a clip file once per process (the same path gives the same clip).
std::shared_ptr<const AudioClip> LoadAudioClip(const std::filesystem::path& file,
                                               std::string* error);

class AudioMixer {
  public:
    static constexpr int kSampleRate = 44100;
    // One-shot sounds playing at once over all channels; a new one replaces the oldest.
    static constexpr size_t kMaxOneShots = 32;

    struct Channel;

    // The runtime's mixer (made on first use).
    static AudioMixer& Of(Runtime& runtime);
    static std::shared_ptr<AudioMixer> Shared(Runtime& runtime);

    std::shared_ptr<Channel> AddChannel();
    // Stops everything on it.
    void RemoveChannel(const std::shared_ptr<Channel>& channel);

    void SetVolume(Channel& channel, float volume);
    // The channel's main sound from its start; a previous one stops.
    void Play(Channel& channel, std::shared_ptr<const AudioClip> clip, bool loop);
    // The main sound and the one-shots of the channel.
    void Stop(Channel& channel);
    void PlayOneShot(Channel& channel, std::shared_ptr<const AudioClip> clip, float volumeScale);
    bool IsPlaying(const Channel& channel) const;
    // Whether any sound is playing on any channel.
    bool Busy() const;

    // Output side: fills `out` with mono samples in -1..1 and moves every sound on.
    void Render(std::span<float> out);
    uint64_t framesRendered() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Channel>> channels_;
    size_t oneShots_ = 0;
    uint64_t framesRendered_ = 0;
};

// One audio channel on an object: a main sound (music) and any number of one-shots (effects).
// The fields take effect at the next Play, PlayOneShot or frame.
class AudioSource : public Component {
  public:
    std::shared_ptr<const AudioClip> clip;
    float volume = 1;
    bool loop = false;

    void Play();
    void Stop();
    void PlayOneShot(std::shared_ptr<const AudioClip> oneShot, float volumeScale = 1);
    bool isPlaying() const;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    AudioMixer::Channel& channel();
    std::shared_ptr<AudioMixer::Channel> channel_;
    float appliedVolume_ = -1;
};

}  // namespace pendrix
