/*
 * Turns the running counter and the order of a correct guess into points. One band lookup serves
 * both tables, so the guesser's and the artist's points change at the same counter values, and
 * products and sums are worked out in 64 bits before being held to the 32-bit range.
 */
#include "round/scoring.h"

#include <cstdint>
#include <limits>

namespace pendrix {

namespace {
// Which band the counter is in: 0 for c > D - 10, ... 3 for c > D - 40, 4 otherwise. Computed in
// 64 bits so that no counter or drawing time overflows.
int Band(int counter, int drawingTime) {
    // The first threshold passed wins: with a drawing time of 80, counter 71 gives band 0, while
    // 70 fails the strict test against 70 and gives band 1.
    for (int band = 0; band < 4; ++band)
        if (int64_t{counter} > int64_t{drawingTime} - 10 * (band + 1)) return band;
    return 4;
}
}  // namespace

int OrderBonus(int n) {
    return (n >= 1 && n <= 4) ? 120 - 20 * n : 0;
}

int TimeBonus(int counter, int drawingTime) {
    static constexpr int kBonus[] = {25, 20, 15, 10, 0};
    return kBonus[Band(counter, drawingTime)];
}

int ArtistBase(int counter, int drawingTime) {
    static constexpr int kBase[] = {35, 30, 25, 20, 10};
    return kBase[Band(counter, drawingTime)];
}

int CalculateScoreToArtistFor(int counter, int drawingTime, int wordMulti) {
    int64_t points = int64_t{ArtistBase(counter, drawingTime)} * wordMulti;
    if (points > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (points < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(points);
}

int32_t SaturatingAdd(int32_t a, int32_t b) {
    int64_t sum = int64_t{a} + b;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

}  // namespace pendrix
