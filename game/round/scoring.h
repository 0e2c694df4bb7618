// The two score formulas of a correct guess. D is the turn's drawing time: the counter runs down
// from D, so the time bands are the first 10 seconds of drawing, the next 10, and so on.
#pragma once

#include <cstdint>

namespace pendrix {

// 100, 80, 60, 40 for the first four correct guesses of a turn; 0 afterwards.
int OrderBonus(int n);
// 25, 20, 15, 10 by band (all comparisons strictly greater); 0 after the fourth band.
int TimeBonus(int counter, int drawingTime);
// 35, 30, 25, 20 by the same bands; 10 after them.
int ArtistBase(int counter, int drawingTime);

inline int CalculateScoreFor(int counter, int n, int drawingTime) {
    return OrderBonus(n) + TimeBonus(counter, drawingTime);
}

// Saturating, like every score sum.
int CalculateScoreToArtistFor(int counter, int drawingTime, int wordMulti);

// a + b held to the 32-bit range.
int32_t SaturatingAdd(int32_t a, int32_t b);

}  // namespace pendrix
