// The brush shapes on a block of 8-bit pixels: the square stamp, the straight stroke made of
// stamps and the flood fill. The artist's canvas and every guesser's copy of it paint with these
// same functions, so that one stroke gives the same pixels on every client.
//
// Pixels are row-major from the bottom row, as in a Texture: pixel (x, y) is y * width + x.
#pragma once

#include <cstdint>
#include <span>

#include "platform/engine.h"

namespace pendrix {

struct PixelCanvas {
    std::span<Color32> pixels;
    int width = 0;
    int height() const { return width > 0 ? static_cast<int>(pixels.size()) / width : 0; }
};

// A square of side 2 * thickness + 1 around the centre (truncated toward zero). Columns are
// clipped at the side edges; rows only by the pixel index, so nothing wraps to another row.
// A centre absurdly far away paints nothing.
void StampSquare(PixelCanvas canvas, Vec2 centre, int thickness, Color32 colour);

// One stamp per pixel of length from start towards end, t accumulated in single precision; for
// coinciding points exactly one stamp.
void StrokeBetween(PixelCanvas canvas, Vec2 start, Vec2 end, int thickness, Color32 colour);

// Pixel writes the stroke between two points costs (what a frame's painting budget counts).
int64_t StrokeCost(Vec2 start, Vec2 end, int thickness);

// Replaces the 4-connected area of pixels equal to the one at (x, y) with `colour`. Each pixel
// is looked at a bounded number of times and the work list never holds more than two entries
// per pixel painted, so a fill costs time and memory in proportion to the canvas, whatever its
// picture. Returns the pixels changed (0 when (x, y) is off the canvas or already that colour).
int64_t FloodFill(PixelCanvas canvas, int x, int y, Color32 colour);

}  // namespace pendrix
