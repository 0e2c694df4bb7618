/*
 * Converts between WAVE bytes and clips, measures loudness, and gives each sound source its own
 * mixer channel. LoadAudioClip reads a file, passes the bytes to DecodeWav and shares the
 * resulting clip from a cache. An AudioSource makes its channel on first need, so Play works even
 * before Awake, and OnDestroy hands the channel back to the mixer. Failed loads return null, with
 * the reason in the caller's error string if one was given.
 */
#include "platform/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace pendrix {

namespace {

uint32_t Le32(const uint8_t* p) {
    // The top byte is widened before its shift: as a plain int, 0x80 or more moved up by 24 would
    // reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

std::shared_ptr<const AudioClip> Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return nullptr;
}

}  // namespace

double AudioClip::length() const {
    return static_cast<double>(samples.size()) / AudioMixer::kSampleRate;
}

// Root mean square of the loudest 0.4 seconds, so a long quiet tail does not pull the result down.
// At 44100 Hz the window is 17640 samples; a shorter clip is its own window. The sum slides by
// adding the square that enters and subtracting the one that leaves.
double Loudness(std::span<const float> samples) {
    if (samples.empty()) return 0;
    const size_t window = std::min<size_t>(samples.size(), AudioMixer::kSampleRate * 2 / 5);
    double sum = 0;
    for (size_t i = 0; i < window; ++i)
        sum += double(samples[i]) * samples[i];
    double loudest = sum;
    for (size_t i = window; i < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i] - double(samples[i - window]) * samples[i - window];
        loudest = std::max(loudest, sum);
    }
    return std::sqrt(std::max(loudest, 0.0) / window);
}

// RIFF chunks are walked with every size checked against what is left; the format chunk must
// come before the data.
std::shared_ptr<const AudioClip> DecodeWav(std::span<const uint8_t> bytes, std::string name,
                                           std::string* error) {
    if (bytes.size() > kMaxClipBytes) return Fail(error, "too large");
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "not a WAVE file");
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + at;
        uint32_t size = Le32(chunk + 4);
        // The loop condition guarantees the 8 header bytes, so this subtraction cannot wrap.
        if (size > bytes.size() - at - 8) return Fail(error, "chunk runs past the end");
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below reach byte 15 of the body. A longer format chunk is accepted
            // and its extra bytes are skipped.
            if (size < 16) return Fail(error, "short format chunk");
            if (Le16(body) != 1 || Le16(body + 2) != 1 || Le16(body + 14) != 16 ||
                Le32(body + 4) != static_cast<uint32_t>(AudioMixer::kSampleRate))
                return Fail(error, "not 16-bit mono PCM at 44100 Hz");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return Fail(error, "data before the format");
            auto clip = std::make_shared<AudioClip>();
            clip->name = std::move(name);
            // An odd last byte is dropped; an empty data chunk gives a clip without samples, not
            // an error.
            clip->samples.resize(size / 2);
            for (size_t i = 0; i < clip->samples.size(); ++i)
                clip->samples[i] = static_cast<int16_t>(Le16(body + 2 * i));
            return clip;
        }
        // Chunks are padded to even length: a size of 5 advances 14 bytes, 8 of header, 5 of body
        // and 1 of padding.
        at += 8 + size + (size & 1);
    }
    return Fail(error, "no data chunk");
}

std::vector<uint8_t> EncodeWav(const AudioClip& clip) {
    std::vector<uint8_t> out;
    uint32_t data = static_cast<uint32_t>(clip.samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // Counts everything after this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // header. 1000 samples give 2036.
    Put32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, AudioMixer::kSampleRate);
    Put32(out, AudioMixer::kSampleRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, data);
    for (int16_t s : clip.samples)
        Put16(out, static_cast<uint16_t>(s));
    return out;
}

std::shared_ptr<const AudioClip> LoadAudioClip(const std::filesystem::path& file,
                                               std::string* error) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const AudioClip>> cache;
    // Held through reading and decoding, so threads asking for the same file at once decode it
    // only once.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(file); it != cache.end()) return it->second;
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) return Fail(error, "cannot read: " + ec.message());
    if (size > kMaxClipBytes) return Fail(error, "too large");
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return Fail(error, "cannot read");
    auto clip = DecodeWav(bytes, file.stem().string(), error);
    // Failures are not cached, so a later call tries the file again. A cached clip is not reread
    // if its file changes.
    if (clip) cache[file] = clip;
    return clip;
}

// ---------------------------------------------------------------------------------------------

AudioMixer::Channel& AudioSource::channel() {
    if (!channel_) channel_ = AudioMixer::Of(runtime()).AddChannel();
    AudioMixer& mixer = AudioMixer::Of(runtime());
    // The unclamped value is remembered, so a volume of 1.5, which the mixer clamps to 1, is not
    // sent again on every call.
    if (volume != appliedVolume_) {
        mixer.SetVolume(*channel_, volume);
        appliedVolume_ = volume;
    }
    return *channel_;
}

void AudioSource::Awake() {
    channel();
}

void AudioSource::Update() {
    channel();
}

void AudioSource::Play() {
    AudioMixer::Channel& c = channel();
    AudioMixer::Of(runtime()).Play(c, clip, loop);
}

// Silences one-shots as well as the main clip. Without a channel nothing has been played, so none
// is made.
void AudioSource::Stop() {
    if (channel_) AudioMixer::Of(runtime()).Stop(*channel_);
}

void AudioSource::PlayOneShot(std::shared_ptr<const AudioClip> oneShot, float volumeScale) {
    AudioMixer::Channel& c = channel();
    AudioMixer::Of(runtime()).PlayOneShot(c, std::move(oneShot), volumeScale);
}

bool AudioSource::isPlaying() const {
    return channel_ && AudioMixer::Of(runtime()).IsPlaying(*channel_);
}

void AudioSource::OnDestroy() {
    if (channel_) AudioMixer::Of(runtime()).RemoveChannel(channel_);
    channel_.reset();
}

}  // namespace pendrix
