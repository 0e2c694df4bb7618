// The profile pictures of the game, painted in code: friendly round faces on coloured discs, and
// a neutral silhouette for a player who has no picture. The game context holds the list for the
// whole run (picture number k is entry k - 1).
#pragma once

#include <memory>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

// How many pictures there are to choose from, and their edge in pixels.
inline constexpr int kProfileImageCount = 12;
inline constexpr int kProfileImageSize = 128;

// Picture number 1 to kProfileImageCount, in order: the same pixels every run, painted once per
// process and shared (they are never written).
std::vector<std::shared_ptr<Sprite>> MakeProfileImages();

// The grey silhouette shown where a player has no picture (number 0 or one outside the list).
std::shared_ptr<Sprite> DefaultProfileImage();

// Picture number `number` (from 1) of `images`, or the default picture when there is none.
std::shared_ptr<Sprite> ProfilePicture(const std::vector<std::shared_ptr<Sprite>>& images,
                                       int number);

}  // namespace pendrix
