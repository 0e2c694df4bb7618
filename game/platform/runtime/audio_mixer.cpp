#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "platform/audio.h"
#include "platform/runtime/spsc_queue.h"

namespace pendrix {

struct AudioMixer::Channel : std::enable_shared_from_this<Channel> {
    struct Voice {
        std::shared_ptr<const AudioClip> clip;
        size_t position = 0;
        float scale = 1;
    };
    Channel() { oneShots.reserve(kMaxOneShots); }

    // Written by the game side, read while mixing.
    std::atomic<float> volume{1};
    // Mixing side only.
    bool loop = false;
    std::optional<Voice> main;
    std::vector<Voice> oneShots;
    // Published by the mixing side: whether anything sounds, and the last command taken in.
    std::atomic<bool> sounding{false};
    std::atomic<uint64_t> applied{0};
    // Game side only: the last command sent that starts a sound, and the last that stops them.
    uint64_t lastStart = 0;
    uint64_t lastStop = 0;
};

struct AudioMixer::Command {
    enum class Kind { Add, Remove, Play, Stop, OneShot };
    Command() = default;
    Command(Kind k, std::shared_ptr<Channel> c, std::shared_ptr<const AudioClip> sound = nullptr,
            float volumeScale = 1, bool looping = false)
        : kind(k),
          channel(std::move(c)),
          clip(std::move(sound)),
          scale(volumeScale),
          loop(looping) {}

    Kind kind = Kind::Add;
    std::shared_ptr<Channel> channel;
    std::shared_ptr<const AudioClip> clip;
    float scale = 1;
    bool loop = false;
    uint64_t sequence = 0;
};

// What only the mixing side touches, and the two queues between the sides. Removed channels go
// back to the game side, so that the device's thread never frees what the game made.
struct AudioMixer::Mixing {
    // About 23 ms of a busy game's commands is a handful; a device that stops pulling is what
    // fills the queue, and then nothing is heard anyway.
    SpscQueue<Command, 1024> commands;
    SpscQueue<std::shared_ptr<Channel>, 256> retired;
    std::atomic<uint64_t> framesRendered{0};
    std::vector<std::shared_ptr<Channel>> channels;
    size_t oneShots = 0;
    float limiterGain = 1;

    Mixing() { channels.reserve(64); }
    void Apply(Command& command);
    void MakeRoomForOneShot();
};

namespace {

struct MixerHolder {
    std::shared_ptr<AudioMixer> mixer = std::make_shared<AudioMixer>();
};

// The limiter's gain comes back to 1 over about 80 ms once a loud sum has passed.
const float kLimiterRelease =
    static_cast<float>(1 - std::exp(-1.0 / (0.08 * AudioMixer::kSampleRate)));

}  // namespace

static bool Sounds(const AudioMixer::Channel& channel) {
    return channel.main.has_value() || !channel.oneShots.empty();
}

void AudioMixer::Mixing::MakeRoomForOneShot() {
    // The oldest one-shot is the one with the most played: the first of the fullest channel.
    Channel* oldest = nullptr;
    for (auto& c : channels)
        if (!c->oneShots.empty() &&
            (!oldest || c->oneShots.front().position > oldest->oneShots.front().position))
            oldest = c.get();
    if (oldest) {
        oldest->oneShots.erase(oldest->oneShots.begin());
        --oneShots;
    }
}

void AudioMixer::Mixing::Apply(Command& command) {
    Channel& channel = *command.channel;
    switch (command.kind) {
        case Command::Kind::Add:
            channels.push_back(command.channel);
            break;
        case Command::Kind::Remove:
            oneShots -= channel.oneShots.size();
            channel.oneShots.clear();
            channel.main.reset();
            std::erase(channels, command.channel);
            // When the way back is full the channel is freed here: rare, and only memory.
            retired.Push(command.channel);
            break;
        case Command::Kind::Play:
            channel.loop = command.loop;
            channel.main.reset();
            if (command.clip) channel.main = Channel::Voice{std::move(command.clip), 0, 1};
            break;
        case Command::Kind::Stop:
            channel.main.reset();
            oneShots -= channel.oneShots.size();
            channel.oneShots.clear();
            break;
        case Command::Kind::OneShot:
            if (oneShots >= kMaxOneShots) MakeRoomForOneShot();
            channel.oneShots.push_back({std::move(command.clip), 0, command.scale});
            ++oneShots;
            break;
    }
    channel.sounding.store(Sounds(channel), std::memory_order_relaxed);
    channel.applied.store(command.sequence, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Game side.

AudioMixer::AudioMixer() : mixing_(std::make_unique<Mixing>()) {}

AudioMixer::~AudioMixer() = default;

std::shared_ptr<AudioMixer> AudioMixer::Shared(Runtime& runtime) {
    auto* holder = runtime.GetService<MixerHolder>();
    if (!holder) {
        runtime.SetService(std::make_shared<MixerHolder>());
        holder = runtime.GetService<MixerHolder>();
    }
    return holder->mixer;
}

AudioMixer& AudioMixer::Of(Runtime& runtime) {
    return *Shared(runtime);
}

void AudioMixer::Send(Command command) {
    std::shared_ptr<Channel> done;
    while (mixing_->retired.Pop(done))
        done.reset();
    command.sequence = ++sent_;
    if (command.kind == Command::Kind::Play && command.clip) command.channel->lastStart = sent_;
    if (command.kind == Command::Kind::OneShot) command.channel->lastStart = sent_;
    if (command.kind == Command::Kind::Stop || command.kind == Command::Kind::Remove)
        command.channel->lastStop = sent_;
    if (outputs_ == 0) {
        mixing_->Apply(command);
        while (mixing_->retired.Pop(done))
            done.reset();
        return;
    }
    // A full queue means the device has stopped pulling: the command is lost with the sound.
    mixing_->commands.Push(std::move(command));
}

std::shared_ptr<AudioMixer::Channel> AudioMixer::AddChannel() {
    auto channel = std::make_shared<Channel>();
    channels_.push_back(channel);
    Send({Command::Kind::Add, channel});
    return channel;
}

void AudioMixer::RemoveChannel(const std::shared_ptr<Channel>& channel) {
    std::erase(channels_, channel);
    Send({Command::Kind::Remove, channel});
}

void AudioMixer::SetVolume(Channel& channel, float volume) {
    channel.volume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

void AudioMixer::Play(Channel& channel, std::shared_ptr<const AudioClip> clip, bool loop) {
    if (clip && clip->samples.empty()) clip.reset();
    Send({Command::Kind::Play, channel.shared_from_this(), std::move(clip), 1, loop});
}

void AudioMixer::Stop(Channel& channel) {
    Send({Command::Kind::Stop, channel.shared_from_this()});
}

void AudioMixer::PlayOneShot(Channel& channel, std::shared_ptr<const AudioClip> clip,
                             float volumeScale) {
    if (!clip || clip->samples.empty()) return;
    Send({Command::Kind::OneShot, channel.shared_from_this(), std::move(clip),
          std::max(volumeScale, 0.0f)});
}

// A command still in the queue decides: a start sent and not yet taken in sounds, a stop sent
// after the last start is silence; otherwise what the last pass published.
bool AudioMixer::IsPlaying(const Channel& channel) const {
    const uint64_t applied = channel.applied.load(std::memory_order_acquire);
    if (channel.lastStart > applied && channel.lastStart > channel.lastStop) return true;
    if (channel.lastStop > applied) return false;
    return channel.sounding.load(std::memory_order_relaxed);
}

bool AudioMixer::Busy() const {
    for (auto& c : channels_)
        if (IsPlaying(*c)) return true;
    return false;
}

void AudioMixer::AttachOutput() {
    ++outputs_;
}

void AudioMixer::DetachOutput() {
    if (outputs_ == 0 || --outputs_ > 0) return;
    // No device pulls any more: what it left in the queue takes effect now.
    Command command;
    while (mixing_->commands.Pop(command))
        mixing_->Apply(command);
    std::shared_ptr<Channel> done;
    while (mixing_->retired.Pop(done))
        done.reset();
}

uint64_t AudioMixer::framesRendered() const {
    return mixing_->framesRendered.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------
// Mixing side.

void AudioMixer::Render(std::span<float> out) {
    Mixing& m = *mixing_;
    Command command;
    while (m.commands.Pop(command))
        m.Apply(command);
    std::fill(out.begin(), out.end(), 0.0f);
    for (auto& channel : m.channels) {
        const float volume = channel->volume.load(std::memory_order_relaxed);
        if (auto& main = channel->main) {
            const auto& samples = main->clip->samples;
            for (size_t i = 0; i < out.size(); ++i) {
                if (main->position >= samples.size()) {
                    if (!channel->loop) break;
                    main->position = 0;
                }
                out[i] += samples[main->position++] / 32768.0f * volume;
            }
            if (main->position >= samples.size() && !channel->loop) main.reset();
        }
        for (auto& voice : channel->oneShots) {
            const auto& samples = voice.clip->samples;
            const float gain = voice.scale * volume;
            size_t n = std::min(out.size(), samples.size() - voice.position);
            for (size_t i = 0; i < n; ++i)
                out[i] += samples[voice.position + i] / 32768.0f * gain;
            voice.position += n;
        }
        size_t before = channel->oneShots.size();
        std::erase_if(channel->oneShots,
                      [](const Channel::Voice& v) { return v.position >= v.clip->samples.size(); });
        m.oneShots -= before - channel->oneShots.size();
        channel->sounding.store(Sounds(*channel), std::memory_order_relaxed);
    }
    // A peak limiter with an instant attack: the gain drops at once to what keeps the sample at
    // kLimit and comes back slowly, so a single sound below the limit passes untouched and a
    // pile of them is turned down instead of clipped.
    float gain = m.limiterGain;
    for (float& s : out) {
        const float level = std::fabs(s);
        if (level * gain > kLimit) gain = kLimit / level;
        s *= gain;
        gain += (1 - gain) * kLimiterRelease;
    }
    m.limiterGain = gain;
    m.framesRendered.fetch_add(out.size(), std::memory_order_release);
}

}  // namespace pendrix
