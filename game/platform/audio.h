// Audio clips, audio sources and the mixer that plays them.
//
// Threading and lifetime: the mixer belongs to one runtime and is fed from that runtime's thread
// (the game side: sources start and stop sounds, set volumes, ask what plays). Once an output
// device is attached, it pulls mixed samples on its own thread through Render (the mixing side),
// and the two sides share no lock: the game side sends its commands through a lock-free queue
// that Render takes in before each pass, and reads back what the last pass published (what
// sounds, how far it has played). Neither side ever waits for the other, so a slow frame never
// starves the device and the device never holds up a frame. Without an attached device the game
// side is the only thread, and a command takes effect at once. Clips are immutable once loaded
// and shared between runtimes.
//
// Loudness: every source is a channel with its own volume. The channel's main sound (Play) plays
// at the channel volume; a one-shot sound (PlayOneShot) plays at its volume scale times the
// channel volume, both read while mixing, so a volume change is heard at once. The sum passes a
// peak limiter: below kLimit it is untouched, and no sum of sounds ever reaches past it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

// How loud a sound is heard: the RMS of its loudest 400 ms (of all of it when it is shorter).
// The game's sounds are made to one value of it, so that none stands out.
double Loudness(std::span<const float> samples);

class AudioMixer {
  public:
    static constexpr int kSampleRate = 44100;
    // One-shot sounds playing at once over all channels; a new one replaces the oldest.
    static constexpr size_t kMaxOneShots = 32;
    // The highest sample the limiter lets out.
    static constexpr float kLimit = 0.9f;

    struct Channel;

    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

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

    // An output device calls AttachOutput before it first pulls and DetachOutput once it has
    // stopped pulling; in between, commands wait in the queue for the device's next Render.
    void AttachOutput();
    void DetachOutput();

    // Mixing side: fills `out` with mono samples within ±kLimit and moves every sound on.
    void Render(std::span<float> out);
    // Frames rendered so far; readable from any thread.
    uint64_t framesRendered() const;

  private:
    struct Command;
    struct Mixing;
    void Send(Command command);
    // Game side only.
    std::vector<std::shared_ptr<Channel>> channels_;
    uint64_t sent_ = 0;
    int outputs_ = 0;
    std::unique_ptr<Mixing> mixing_;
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
