// A picture as the canvas holds it (rows bottom to top, as the canvas's texture), and a sketch
// painted into one the way the canvas paints a pointer's strokes: square stamps of the pen's
// width joined along each stroke, where the bot's hand puts them.
#pragma once

#include <span>
#include <vector>

#include "bot_sketchbook.h"
#include "platform/engine.h"

namespace pendrix::bot {

// Sketch units per canvas pixel are this share of the canvas's height (the hand's mapping).
inline constexpr float kSketchUnitShare = 0.42f;

struct CanvasPixels {
    int width = 0;
    int height = 0;
    std::vector<Color32> pixels;  // row 0 is the bottom row

    static CanvasPixels Blank(int width, int height) {
        return {width, height, std::vector<Color32>(static_cast<size_t>(width) * height)};
    }
    static CanvasPixels Of(int width, int height, std::span<const Color32> pixels) {
        return {width, height, {pixels.begin(), pixels.end()}};
    }
};

// The tool bar's colour of a button.
Color32 PaletteColour(int colour);
// Paints the first `strokes` strokes of the sketch (all of them by default).
void PaintSketch(CanvasPixels& canvas, const Sketch& sketch, size_t strokes = SIZE_MAX);
// A stroke in canvas pixels, with the pen width step given (the tool bar's 1 to 6).
void PaintLine(CanvasPixels& canvas, std::span<const Vec2> pixels, int width, Color32 colour);

}  // namespace pendrix::bot
