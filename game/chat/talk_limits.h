// Bounds on what players say: a message that breaks them is dropped with one log line.
#pragma once

#include <cstddef>

namespace pendrix {

// In characters (16-bit units), as a guess is bounded.
inline constexpr size_t kMaxMessageLength = 80;
// Messages from one player: a burst, then one every two seconds. A receiver drops the rest,
// so a flood fills nobody's screen.
inline constexpr double kMessageBurst = 4;
inline constexpr double kMessagesPerSecond = 0.5;
// Lines the feed keeps; older ones scroll away.
inline constexpr size_t kMaxFeedLines = 60;

}  // namespace pendrix
