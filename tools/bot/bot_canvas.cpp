#include "bot_canvas.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_settings.h"
#include "drawing/drawing_toolbar.h"

namespace pendrix::bot {

Color32 PaletteColour(int colour) {
    auto parsed = ParseHtmlColour(kPalette[static_cast<size_t>(std::clamp(colour, 0, 11))]);
    return ToColor32(parsed.value_or(Color{0, 0, 0, 1}));
}

namespace {

void Stamp(CanvasPixels& canvas, Vec2 centre, int width, Color32 colour) {
    int cx = static_cast<int>(std::lround(centre.x)), cy = static_cast<int>(std::lround(centre.y));
    for (int y = std::max(0, cy - width); y <= std::min(canvas.height - 1, cy + width); ++y)
        for (int x = std::max(0, cx - width); x <= std::min(canvas.width - 1, cx + width); ++x)
            canvas.pixels[static_cast<size_t>(y) * canvas.width + x] = colour;
}

}  // namespace

void PaintLine(CanvasPixels& canvas, std::span<const Vec2> pixels, int width, Color32 colour) {
    if (pixels.empty()) return;
    Stamp(canvas, pixels[0], width, colour);
    for (size_t i = 1; i < pixels.size(); ++i) {
        Vec2 from = pixels[i - 1], to = pixels[i];
        int steps = std::max(1, static_cast<int>((to - from).magnitude()));
        for (int k = 1; k <= steps; ++k)
            Stamp(canvas, from + (to - from) * (static_cast<float>(k) / steps), width, colour);
    }
}

void PaintSketch(CanvasPixels& canvas, const Sketch& sketch, size_t strokes) {
    const float unit = kSketchUnitShare * static_cast<float>(std::min(canvas.width, canvas.height));
    const Vec2 middle{canvas.width / 2.0f, canvas.height / 2.0f};
    std::vector<Vec2> points;
    for (size_t i = 0; i < sketch.size() && i < strokes; ++i) {
        points.clear();
        for (Vec2 p : sketch[i].points)
            points.push_back({middle.x + p.x * unit, middle.y + p.y * unit});
        PaintLine(canvas, points, sketch[i].width, PaletteColour(sketch[i].colour));
    }
}

}  // namespace pendrix::bot
