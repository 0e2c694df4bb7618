// The game's shared uniform random source, one per runtime. Seeded from the system at first use;
// tests seed it to replay a run.
#pragma once

#include <cstdint>
#include <random>

#include "platform/engine.h"

namespace pendrix {

struct GameRandom {
    std::mt19937 engine{std::random_device{}()};

    static GameRandom& Current();
    void Seed(uint32_t seed) { engine.seed(seed); }
    // Uniform in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive);
};

}  // namespace pendrix
