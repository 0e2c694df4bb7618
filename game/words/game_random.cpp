/*
 * Draws from one generator per runtime; empty ranges return early because
 * std::uniform_int_distribution needs a minimum not above its maximum.
 */
#include "words/game_random.h"

namespace pendrix {

namespace {
PerRuntime<GameRandom> shared;
}

GameRandom& GameRandom::Current() {
    return shared;
}

int GameRandom::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(engine);
}

}  // namespace pendrix
