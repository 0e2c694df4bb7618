// Clip files are read as hostile input; the mixer bounds what plays at once.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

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

AudioClip Constant(size_t n, int16_t value) {
    AudioClip clip;
    clip.samples.assign(n, value);
    return clip;
}

// Below the limit a sound passes untouched; sums above it are turned down to it, never clipped,
// and the gain comes back once they have passed.
TEST(Mixer, TheLimiterKeepsEverySumInsideItsLimitAndLeavesQuietSoundsAlone) {
    AudioMixer mixer;
    auto channel = mixer.AddChannel();
    auto half = std::make_shared<AudioClip>(Constant(4410, 16384));
    mixer.PlayOneShot(*channel, half, 1);
    std::vector<float> out(4410);
    mixer.Render(out);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0.5f);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.5f);
    for (int i = 0; i < 5; ++i)
        mixer.PlayOneShot(*channel, half, 1);
    mixer.Render(out);
    float peak = 0;
    for (float s : out)
        peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, AudioMixer::kLimit);
    EXPECT_GT(peak, AudioMixer::kLimit * 0.99f);
    std::vector<float> silence(AudioMixer::kSampleRate);
    mixer.Render(silence);
    mixer.PlayOneShot(*channel, half, 1);
    mixer.Render(out);
    EXPECT_NEAR(out.back(), 0.5f, 1e-4) << "the gain has come back";
}

// With a device attached, the game side only queues: what it asks for is heard from the
// device's next pass, and what it reads back already counts what it has asked for.
TEST(Mixer, WithADeviceTheGameSideQueuesAndReadsBackWhatItAskedFor) {
    AudioMixer mixer;
    auto channel = mixer.AddChannel();
    mixer.AttachOutput();
    auto clip = std::make_shared<AudioClip>(Constant(100, 8192));
    mixer.Play(*channel, clip, false);
    EXPECT_TRUE(mixer.IsPlaying(*channel)) << "asked for, not yet mixed";
    std::vector<float> out(50);
    mixer.Render(out);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_TRUE(mixer.IsPlaying(*channel));
    mixer.Stop(*channel);
    EXPECT_FALSE(mixer.IsPlaying(*channel)) << "a stop counts before the device takes it in";
    mixer.Render(out);
    EXPECT_EQ(out[0], 0.0f);
    mixer.PlayOneShot(*channel, clip, 1);
    mixer.Render(out);
    mixer.Render(out);
    EXPECT_FALSE(mixer.Busy()) << "the one-shot has ended";
    // What the device leaves in the queue takes effect when it goes.
    mixer.Play(*channel, clip, true);
    mixer.DetachOutput();
    mixer.Render(out);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(mixer.framesRendered(), 250u);
}

// A device thread mixes without pause while the game side starts, stops, adds and removes
// channels: every sound is heard and the game side never takes a lock the device holds.
TEST(Mixer, ADeviceThreadMixesWhileTheGameSideChangesEverything) {
    auto mixer = std::make_shared<AudioMixer>();
    mixer->AttachOutput();
    std::atomic<bool> stop{false};
    std::atomic<int> loudPasses{0};
    std::thread device([&] {
        std::vector<float> out(256);
        while (!stop.load()) {
            mixer->Render(out);
            if (*std::max_element(out.begin(), out.end()) > 0) loudPasses.fetch_add(1);
        }
    });
    auto clip = std::make_shared<AudioClip>(Constant(2000, 3000));
    for (int i = 0; i < 2000; ++i) {
        auto channel = mixer->AddChannel();
        mixer->SetVolume(*channel, 0.5f);
        mixer->Play(*channel, clip, i % 2 == 0);
        mixer->PlayOneShot(*channel, clip, 0.5f);
        EXPECT_TRUE(mixer->IsPlaying(*channel));
        if (i % 3 == 0) mixer->Stop(*channel);
        mixer->RemoveChannel(channel);
        if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto last = mixer->AddChannel();
    mixer->Play(*last, clip, true);
    const uint64_t seen = mixer->framesRendered();
    while (mixer->framesRendered() < seen + 2048)
        std::this_thread::yield();
    stop = true;
    device.join();
    mixer->DetachOutput();
    EXPECT_GT(loudPasses.load(), 0);
    EXPECT_TRUE(mixer->IsPlaying(*last));
    mixer->RemoveChannel(last);
    EXPECT_FALSE(mixer->Busy());
}

}  // namespace
}  // namespace pendrix
