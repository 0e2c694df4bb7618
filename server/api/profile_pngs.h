#pragma once
// The game's profile pictures as PNG files, made from the game's own painting code when the
// service is built, so the web pages show the same faces as the game.

#include <cstdint>
#include <span>

namespace pendrix::api {

// Picture number 1 to N, or 0 for the neutral silhouette; empty for any other number.
std::span<const std::uint8_t> ProfilePicturePng(int number);

}  // namespace pendrix::api
