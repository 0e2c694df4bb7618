// Clip files are read as hostile input; the mixer bounds what plays at once.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pendrix {
namespace {

// A ramp in steps of 37 from -20000, so neighbouring samples differ and a shifted or swapped
// sample shows up. Longer clips wrap around in the 16-bit cast.
AudioClip Clip(size_t n) {
    AudioClip clip;
    clip.name = "c";
    for (size_t i = 0; i < n; ++i)
        clip.samples.push_back(static_cast<int16_t>(i * 37 - 20000));
    return clip;
}

void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Wav, RoundTripsAndRefusesWhatIsNotOurFormat) {
    std::vector<uint8_t> good = EncodeWav(Clip(1000));
    std::string error;
    auto back = DecodeWav(good, "c", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->samples, Clip(1000).samples);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The offsets follow the header EncodeWav writes: format code at 20, channels at 22, rate at
    // 24, bits per sample at 34 and data size at 40. Cutting at 36 keeps the complete format chunk
    // and removes the data chunk.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"not RIFF", [](auto& b) { b[0] = 'X'; }},
        {"a stereo file", [](auto& b) { b[22] = 2; }},
        {"another rate", [](auto& b) { Set32(b, 24, 22050); }},
        {"8-bit samples", [](auto& b) { b[34] = 8; }},
        {"a compressed format", [](auto& b) { b[20] = 3; }},
        {"the data chunk longer than the file", [](auto& b) { Set32(b, 40, 0xFFFFFFF0u); }},
        {"a format chunk longer than the file", [](auto& b) { Set32(b, 16, 0x7FFFFFFFu); }},
        {"cut inside the header", [](auto& b) { b.resize(30); }},
        {"no data chunk", [](auto& b) { b.resize(36); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        error.clear();
        EXPECT_FALSE(DecodeWav(bytes, "c", &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // The file starts with a valid clip and would decode if it were shorter, so only the size
    // limit can refuse it.
    std::vector<uint8_t> huge(kMaxClipBytes + 1, 0);
    std::memcpy(huge.data(), good.data(), good.size());
    EXPECT_FALSE(DecodeWav(huge, "c", &error));
}

TEST(Mixer, AtMostTheBoundOfOneShotsPlayAndTheOldestMakesRoom) {
    AudioMixer mixer;
    auto channel = mixer.AddChannel();
    auto longClip = std::make_shared<AudioClip>(Clip(44100));
    // The scale is small because a sum clamped at full volume would hide one voice more or less.
    for (size_t i = 0; i < AudioMixer::kMaxOneShots; ++i)
        mixer.PlayOneShot(*channel, longClip, 0.01f);
    std::vector<float> out(100);
    mixer.Render(out);
    // A short clip in place of the oldest: once it has ended, one voice fewer is left.
    auto shortClip = std::make_shared<AudioClip>(Clip(10));
    mixer.PlayOneShot(*channel, shortClip, 0.01f);
    // These 100 frames outlast the 10-sample clip, leaving only long voices, each at position 200.
    mixer.Render(out);
    std::vector<float> with(1), alone(1);
    mixer.Render(with);
    AudioMixer reference;
    auto other = reference.AddChannel();
    // One voice fewer than the bound, moved on by the same 200 frames, so both mixers render
    // sample 200 of the long clip next. If the oldest voice had not made room, the sums would
    // differ by one voice.
    for (size_t i = 0; i + 1 < AudioMixer::kMaxOneShots; ++i)
        reference.PlayOneShot(*other, longClip, 0.01f);
    std::vector<float> skip(200);
    reference.Render(skip);
    reference.Render(alone);
    EXPECT_NEAR(with[0], alone[0], 1e-6);
    // The long voices are still running here, so Busy can turn false only if removal drops them.
    mixer.RemoveChannel(channel);
    EXPECT_FALSE(mixer.Busy());
}

}  // namespace
}  // namespace pendrix
