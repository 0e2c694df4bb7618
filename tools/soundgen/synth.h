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

// Scales to a peak of 0.85 and converts to 16 bits.
std::vector<int16_t> ToPcm(const Samples& samples);

}  // namespace pendrix::soundgen
