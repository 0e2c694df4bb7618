// A microphone that speaks a WAV file in a loop, at the pace of real time: the voice of bots,
// and the mouth of tests and benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/voice.h"

namespace pendrix {

// 16-bit PCM WAV (any rate, mono or stereo) as 48 kHz mono; false (and `error`) when it is not
// such a file.
bool LoadWavMono48k(const std::filesystem::path& path, std::vector<int16_t>& samples,
                    std::string* error);

// 48 kHz mono 16-bit samples as a WAV file.
bool SaveWav(const std::filesystem::path& path, const std::vector<int16_t>& samples,
             std::string* error);

// Each device made plays `samples` into the engine's Capture in blocks of 10 ms, looping, from
// a thread of its own; it has no output.
VoiceAudioIoFactory WavMicrophoneFactory(std::vector<int16_t> samples);

}  // namespace pendrix
