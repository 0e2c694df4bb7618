// The mixer's cost per device buffer (1024 frames, 23 ms of sound) with N effects playing at once
// over the music, against SDL's own mixing routine (SDL_MixAudioFormat, what SDL2_mixer runs per
// chunk) on the same voices.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/audio.h"

namespace {

using pendrix::AudioClip;
using pendrix::AudioMixer;

constexpr size_t kBuffer = 1024;

std::shared_ptr<AudioClip> LongClip(int seed) {
    auto clip = std::make_shared<AudioClip>();
    clip->samples.resize(AudioMixer::kSampleRate * 30);
    uint32_t x = 12345u + seed;
    for (auto& s : clip->samples) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<int16_t>(x >> 18);
    }
    return clip;
}

void OurMixer(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    AudioMixer mixer;
    auto music = mixer.AddChannel();
    auto effects = mixer.AddChannel();
    mixer.SetVolume(*music, 0.4f);
    mixer.SetVolume(*effects, 0.8f);
    mixer.Play(*music, LongClip(0), true);
    std::vector<std::shared_ptr<AudioClip>> clips;
    for (int v = 0; v < voices; ++v)
        clips.push_back(LongClip(v + 1));
    std::vector<float> out(kBuffer);
    for (auto _ : state) {
        // The effects all end together every 30 s of sound; they start again at once.
        if (!mixer.IsPlaying(*effects))
            for (auto& clip : clips)
                mixer.PlayOneShot(*effects, clip, 0.5f);
        mixer.Render(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBuffer);
}

void SdlMixAudioFormat(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0)) + 1;
    std::vector<std::shared_ptr<AudioClip>> clips;
    for (int v = 0; v < voices; ++v)
        clips.push_back(LongClip(v));
    std::vector<int16_t> out(kBuffer);
    size_t position = 0;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        for (int v = 0; v < voices; ++v)
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                               reinterpret_cast<const Uint8*>(clips[v]->samples.data() + position),
                               AUDIO_S16SYS, kBuffer * 2, 51);
        position = (position + kBuffer) % (clips[0]->samples.size() - kBuffer);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBuffer);
}

}  // namespace

BENCHMARK(OurMixer)->Arg(1)->Arg(4)->Arg(16)->Arg(32);
BENCHMARK(SdlMixAudioFormat)->Arg(1)->Arg(4)->Arg(16)->Arg(32);
BENCHMARK_MAIN();
