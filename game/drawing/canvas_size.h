// The size of the canvas, which is also the largest picture accepted from a peer.
//
// 1024 x 576 pixels at one pixel per world unit: at the reference resolution every canvas pixel
// is one screen pixel, in the artist's canvas and in the guessers' view alike, so both look
// sharp; it leaves the game screen room for the header, the player panel and the tool bar.
// Even a picture of pure noise stays under the relay's message limit.
#pragma once

#include "drawing/picture_text.h"
#include "protocol/limits.h"

namespace pendrix {

inline constexpr int kCanvasWidth = 1024;
inline constexpr int kCanvasHeight = 576;
inline constexpr PictureBounds kCanvasBounds{kCanvasWidth, kCanvasHeight};
static_assert(kCanvasWidth <= static_cast<int>(protocol::kCanvasMaxWidth) &&
              kCanvasHeight <= static_cast<int>(protocol::kCanvasMaxHeight));

}  // namespace pendrix
