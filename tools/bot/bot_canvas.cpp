/*
 * Turns a sketch into canvas pixels: each stroke's points are scaled and centred, then stamped and
 * joined by the drawing brush in its palette colour, later strokes after earlier ones.
 */
#include "bot_canvas.h"

#include <algorithm>
#include <cmath>

#include "drawing/brush.h"
#include "drawing/drawing_settings.h"
#include "drawing/drawing_toolbar.h"

namespace pendrix::bot {

Color32 PaletteColour(int colour) {
    // Clamping keeps the index in range: -1 takes entry 0 and 40 takes entry 11. An entry that
    // does not parse gives opaque black.
    auto parsed = ParseHtmlColour(kPalette[static_cast<size_t>(std::clamp(colour, 0, 11))]);
    return ToColor32(parsed.value_or(Color{0, 0, 0, 1}));
}

// The canvas's own brush: a bot's idea of a picture has the pixels its hand would give.
void PaintLine(CanvasPixels& canvas, std::span<const Vec2> pixels, int width, Color32 colour) {
    if (pixels.empty()) return;
    PixelCanvas target{canvas.pixels, canvas.width};
    // Stamped on its own so that a one-point stroke still leaves a dot; the loop needs two points.
    StampSquare(target, pixels[0], width, colour);
    for (size_t i = 1; i < pixels.size(); ++i)
        StrokeBetween(target, pixels[i - 1], pixels[i], width, colour);
}

void PaintSketch(CanvasPixels& canvas, const Sketch& sketch, size_t strokes) {
    // At 1024x576 a unit is 0.42 * 576 = 241.92 pixels, so sketch point (1, 0) lands at (753.92,
    // 288).
    const float unit = kSketchUnitShare * static_cast<float>(std::min(canvas.width, canvas.height));
    const Vec2 middle{canvas.width / 2.0f, canvas.height / 2.0f};
    std::vector<Vec2> points;
    for (size_t i = 0; i < sketch.size() && i < strokes; ++i) {
        points.clear();
        // Y is not flipped: row 0 is the bottom row, so positive sketch y points up.
        for (Vec2 p : sketch[i].points)
            points.push_back({middle.x + p.x * unit, middle.y + p.y * unit});
        PaintLine(canvas, points, sketch[i].width, PaletteColour(sketch[i].colour));
    }
}

}  // namespace pendrix::bot
