/*
 * Turns WAV files into sample buffers and back, and plays such a buffer as if it were a live
 * microphone. LoadWavMono48k walks the file's chunks, mixes to mono and resamples, which gives the
 * form the factory's devices play. WavMicrophoneFactory puts the samples in one shared read-only
 * buffer; each device it makes reads that buffer at its own position, from a thread that Start
 * launches and that Stop or the destructor ends.
 */
#include "voice/wav_microphone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace pendrix {

namespace {

uint32_t Le32(const uint8_t* p) {
    // The top byte is made unsigned before the shift: as an int, a value of 128 or more would be
    // shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

class WavMicrophone : public VoiceAudioIo {
  public:
    explicit WavMicrophone(std::shared_ptr<const std::vector<int16_t>> samples)
        : samples_(std::move(samples)) {}
    ~WavMicrophone() override { Stop(); }

    // The thread keeps a reference to `engine`, so the engine must live until Stop has returned.
    // An empty buffer is refused because the loop takes a remainder by its size.
    Opened Start(VoiceAudioEngine& engine) override {
        Opened opened;
        if (samples_->empty()) {
            opened.error = "the microphone's file holds no sound";
            return opened;
        }
        opened.microphone = true;
        // Set before the thread exists; otherwise its loop could read false and end at once.
        running_ = true;
        thread_ = std::thread([this, &engine] {
            constexpr size_t kBlock = kVoiceSampleRate / 100;
            std::vector<int16_t> block(kBlock);
            size_t at = 0;
            auto next = std::chrono::steady_clock::now();
            while (running_) {
                for (auto& s : block) {
                    s = (*samples_)[at];
                    at = (at + 1) % samples_->size();
                }
                engine.Capture(block.data(), block.size());
                // Each deadline is counted from the previous one, not from the present time, so
                // the time spent in Capture does not add up to a drift. After a delay, blocks go
                // out without a wait until the pace is regained.
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        return opened;
    }

    void Stop() override {
        running_ = false;
        // Joining waits for the block in progress, so no Capture call comes after Stop. The
        // joinable test lets Stop run twice or without a Start.
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::shared_ptr<const std::vector<int16_t>> samples_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

bool LoadWavMono48k(const std::filesystem::path& path, std::vector<int16_t>& samples,
                    std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path.string() + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot be opened");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail("not a WAV file");
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataBytes = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = Le32(&bytes[at + 4]);
        size_t body = at + 8;
        // A chunk may claim more bytes than the file holds; only those present are used.
        size_t avail = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && avail >= 16) {
            if (Le16(&bytes[body]) != 1) return fail("not plain PCM");
            channels = Le16(&bytes[body + 2]);
            rate = Le32(&bytes[body + 4]);
            bits = Le16(&bytes[body + 14]);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = &bytes[body];
            dataBytes = avail;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6 bytes.
        at = body + size + (size & 1);
    }
    // Both chunks must have been found, in either order. The ranges also keep `channels` and
    // `rate` from being zero in the divisions below.
    if (!data || bits != 16 || channels < 1 || channels > 2 || rate < 8000 || rate > 192000)
        return fail("not 16-bit PCM, mono or stereo");
    size_t frames = dataBytes / (2 * channels);
    std::vector<float> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += static_cast<int16_t>(Le16(data + 2 * (i * channels + c)));
        mono[i] = static_cast<float>(sum) / channels;
    }
    // Linear interpolation is enough for speech into a speech codec.
    size_t out = static_cast<size_t>(static_cast<double>(frames) * kVoiceSampleRate / rate);
    // The caller's buffer is first touched here, so a failed load leaves it as it was.
    samples.resize(out);
    for (size_t i = 0; i < out; ++i) {
        double pos = static_cast<double>(i) * rate / kVoiceSampleRate;
        size_t j = static_cast<size_t>(pos);
        double f = pos - static_cast<double>(j);
        // At 24000 Hz, 2 frames give 4 samples: sample 1 falls at 0.5, midway between the frames,
        // and sample 3 at 1.5, where the missing next frame is replaced by the last one.
        float a = mono[std::min(j, frames - 1)], b = mono[std::min(j + 1, frames - 1)];
        samples[i] = static_cast<int16_t>(std::clamp(a + (b - a) * f, -32768.0, 32767.0));
    }
    return true;
}

bool SaveWav(const std::filesystem::path& path, const std::vector<int16_t>& samples,
             std::string* error) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 remain of the 44-byte header, plus the
    // data.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(kVoiceSampleRate);
    u32(kVoiceSampleRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    // A stream that has failed stays failed, so this one check also covers the opening and the
    // earlier writes.
    if (!out && error) *error = "cannot write " + path.string();
    return static_cast<bool>(out);
}

VoiceAudioIoFactory WavMicrophoneFactory(std::vector<int16_t> samples) {
    auto shared = std::make_shared<const std::vector<int16_t>>(std::move(samples));
    return [shared] { return std::make_unique<WavMicrophone>(shared); };
}

}  // namespace pendrix
