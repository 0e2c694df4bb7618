// Bounds on what other clients send to the round engine; a call or stream value outside them
// is ignored with one log line.
#pragma once

#include <cstddef>

namespace pendrix {

inline constexpr int kMinWordMultiplier = 0;
inline constexpr int kMaxWordMultiplier = 4;
inline constexpr size_t kMaxOfferedWords = 4;
// In characters (16-bit units); guesses and player names too.
inline constexpr size_t kMaxWordLength = 64;
inline constexpr size_t kMaxNameLength = 64;
inline constexpr size_t kMaxUserIdLength = 128;
// Seconds a streamed counter may show.
inline constexpr int kMaxCounter = 3600;
// Guesses the master client judges from one guesser: a burst, then so many a second. Each
// wrong one costs the master client a broadcast, which must stay inside its own message rate.
inline constexpr double kGuessBurst = 4;
inline constexpr double kGuessesPerSecond = 2;
// Seconds an artist has to choose a word, and the master client's grace on top before it
// passes the turn of an artist that never chose.
inline constexpr double kWordChoiceSeconds = 15;
inline constexpr double kArtistGraceSeconds = 5;

}  // namespace pendrix
