// The game's sounds, made from oscillators, noise and envelopes. Each entry of the catalogue is
// one clip: its file name (without .wav) and the function that renders it as samples in -1..1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio.h"

namespace pendrix::soundgen {

using Samples = std::vector<float>;

std::vector<std::pair<std::string, std::function<Samples()>>> Catalogue();

// The Loudness a clip is made to. An emoticon's sound is played at twice the scale of an
// effect's (and the music at the effects' scale), so its clip is made half as loud: every sound
// is then heard at one loudness.
inline constexpr double kEffectLoudness = 0.1;
inline constexpr double kEmoticonLoudness = kEffectLoudness / 2;
double LoudnessFor(const std::string& name);

// Scales to `loudness` (never to a peak above 0.85) and converts to 16 bits.
std::vector<int16_t> ToPcm(const Samples& samples, double loudness);

}  // namespace pendrix::soundgen
