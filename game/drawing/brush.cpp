#include "drawing/brush.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pendrix {

namespace {

// A stamp centre further out than this is nowhere near any canvas; it also keeps the
// conversion to int defined.
constexpr float kFarAway = 1e6f;

}  // namespace

// Row by row, each row's run written at once: the same pixels as a column-by-column walk,
// without a stride of a whole row between two writes.
void StampSquare(PixelCanvas canvas, Vec2 centre, int thickness, Color32 colour) {
    if (!(std::fabs(centre.x) < kFarAway && std::fabs(centre.y) < kFarAway)) return;
    const int64_t cx = static_cast<int>(centre.x);
    const int64_t cy = static_cast<int>(centre.y);
    const int64_t w = canvas.width;
    const int64_t size = static_cast<int64_t>(canvas.pixels.size());
    if (w <= 0 || thickness < 0) return;
    const int64_t left = std::max<int64_t>(cx - thickness, 0);
    const int64_t right = std::min<int64_t>(cx + thickness, w - 1);
    if (left > right) return;
    for (int64_t y = std::max<int64_t>(cy - thickness, 0); y <= cy + thickness; ++y) {
        const int64_t row = y * w;
        if (row + left >= size) break;
        const int64_t end = std::min(row + right + 1, size);
        std::fill(canvas.pixels.begin() + row + left, canvas.pixels.begin() + end, colour);
    }
}

void StrokeBetween(PixelCanvas canvas, Vec2 start, Vec2 end, int thickness, Color32 colour) {
    const float distance = (end - start).magnitude();
    const float step = 1.0f / distance;
    for (float t = 0; t <= 1; t += step)
        StampSquare(canvas, start + (end - start) * t, thickness, colour);
}

int64_t StrokeCost(Vec2 start, Vec2 end, int thickness) {
    const double side = 2.0 * std::max(thickness, 0) + 1;
    const double stamps = std::floor(static_cast<double>((end - start).magnitude())) + 1;
    return static_cast<int64_t>(std::min(stamps, 1e9) * side * side);
}

// Scanline fill: a work list of row spans to look at; each popped seed is widened to its whole
// run of matching pixels, which are painted at once, so a pixel is painted once and looked at
// from at most three runs (its own and the ones above and below).
int64_t FloodFill(PixelCanvas canvas, int x, int y, Color32 colour) {
    const int w = canvas.width;
    const int h = canvas.height();
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    auto at = [&](int px, int py) -> Color32& {
        return canvas
            .pixels[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)];
    };
    const Color32 target = at(x, y);
    if (target == colour) return 0;
    struct Seed {
        int x, y;
    };
    std::vector<Seed> work;
    work.push_back({x, y});
    int64_t changed = 0;
    while (!work.empty()) {
        Seed s = work.back();
        work.pop_back();
        if (!(at(s.x, s.y) == target)) continue;
        int left = s.x;
        while (left > 0 && at(left - 1, s.y) == target)
            --left;
        int right = s.x;
        while (right + 1 < w && at(right + 1, s.y) == target)
            ++right;
        for (int px = left; px <= right; ++px)
            at(px, s.y) = colour;
        changed += right - left + 1;
        // One seed per run of matching pixels in the rows beside, and runs are at least two
        // pixels apart: a painted run pushes no more seeds than it has pixels, plus one.
        for (int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            bool inRun = false;
            for (int px = left; px <= right; ++px) {
                const bool match = at(px, ny) == target;
                if (match && !inRun) work.push_back({px, ny});
                inRun = match;
            }
        }
    }
    return changed;
}

}  // namespace pendrix
