#include "bot_eye.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bot_pictures.h"

namespace pendrix::bot {

namespace {

constexpr int kFramedCell = 16;  // pixels of a canvas 576 high
constexpr int kFitted = 24;      // cells across the ink's longer side
// A picture has at least this much ink, over at least this much of the canvas's height.
constexpr int kMinInk = 1500;
constexpr double kMinExtent = 0.15;
// ... and spreads across its main direction at least this share of the height (a thick line does
// not).
constexpr double kMinSpread = 0.03;

bool Ink(Color32 c) {
    return c.a >= 128 && std::min({c.r, c.g, c.b}) < 235;
}

// Cells over a window of the picture, `cell` pixels a side; pixels outside the picture are paper.
CellGrid Cells(const CanvasPixels& picture, int x0, int y0, double cell, int w, int h) {
    CellGrid grid;
    grid.w = w;
    grid.h = h;
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<std::array<int, 5>> sums(n);  // r, g, b, pixels, inked pixels
    for (int y = std::max(0, y0); y < picture.height; ++y) {
        int cy = static_cast<int>((y - y0) / cell);
        if (cy >= h) break;
        for (int x = std::max(0, x0); x < picture.width; ++x) {
            int cx = static_cast<int>((x - x0) / cell);
            if (cx >= w) break;
            Color32 c = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            auto& sum = sums[static_cast<size_t>(cy) * w + cx];
            bool ink = Ink(c);
            sum[0] += ink ? c.r : 255;
            sum[1] += ink ? c.g : 255;
            sum[2] += ink ? c.b : 255;
            ++sum[3];
            sum[4] += ink;
        }
    }
    const double full = cell * cell;
    grid.mean.resize(n);
    grid.inked.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const auto& sum = sums[i];
        // Cells cut off by the picture's edge are paper for the rest.
        const double paper = 255.0 * (full - sum[3]);
        auto channel = [&](int k) { return static_cast<uint8_t>((sum[k] + paper) / full); };
        grid.mean[i] = Color32{channel(0), channel(1), channel(2), 255};
        grid.inked[i] = sum[4] > 0;
        grid.inkedCells += grid.inked[i];
    }
    return grid;
}

// 1 for the same colour, falling to 0 at a difference that a glance tells at once.
double Likeness(Color32 a, Color32 b) {
    constexpr double kApart = 140;
    double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return std::max(0.0, 1 - std::sqrt(dr * dr + dg * dg + db * db) / kApart);
}

// The best likeness of cell (x, y) of `one` among the inked cells of `other` around it.
double BestNear(const CellGrid& one, const CellGrid& other, int x, int y, int reach) {
    const Color32 c = one.mean[static_cast<size_t>(y) * one.w + x];
    double best = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= other.w || ny >= other.h) continue;
            size_t n = static_cast<size_t>(ny) * other.w + nx;
            if (other.inked[n]) best = std::max(best, Likeness(c, other.mean[n]));
        }
    return best;
}

// How well each picture's inked cells are found in the other, both ways, as one figure.
double Compare(const CellGrid& seen, const CellGrid& idea, int reach) {
    if (seen.inkedCells == 0 || idea.inkedCells == 0 || seen.w != idea.w || seen.h != idea.h)
        return 0;
    double shown = 0, found = 0;
    for (size_t i = 0; i < seen.mean.size(); ++i) {
        int x = static_cast<int>(i % seen.w), y = static_cast<int>(i / seen.w);
        if (seen.inked[i]) shown += BestNear(seen, idea, x, y, reach);
        if (idea.inked[i]) found += BestNear(idea, seen, x, y, reach);
    }
    double precision = shown / seen.inkedCells, recall = found / idea.inkedCells;
    if (precision + recall <= 0) return 0;
    return 2 * precision * recall / (precision + recall);
}

// A stroke's ink lies along one line: the spread across its main direction stays within a pen's
// width however long the line is. A picture spreads both ways.
bool SpreadsBothWays(const CanvasPixels& picture, int height) {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (Ink(picture.pixels[static_cast<size_t>(y) * picture.width + x])) {
                n += 1;
                sx += x;
                sy += y;
                sxx += static_cast<double>(x) * x;
                syy += static_cast<double>(y) * y;
                sxy += static_cast<double>(x) * y;
            }
    if (n == 0) return false;
    double vx = sxx / n - (sx / n) * (sx / n), vy = syy / n - (sy / n) * (sy / n);
    double cxy = sxy / n - (sx / n) * (sy / n);
    double mean = (vx + vy) / 2, diff = std::sqrt(((vx - vy) / 2) * ((vx - vy) / 2) + cxy * cxy);
    double minor = std::sqrt(std::max(0.0, mean - diff));
    return minor >= kMinSpread * height;
}

}  // namespace

Glance LookAt(const CanvasPixels& picture) {
    Glance glance;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height)
        return glance;
    int x0 = picture.width, y0 = picture.height, x1 = -1, y1 = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (Ink(picture.pixels[static_cast<size_t>(y) * picture.width + x])) {
                ++glance.inkPixels;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return glance;
    int extent = std::max(x1 - x0, y1 - y0) + 1;
    glance.substantial = glance.inkPixels >= kMinInk && extent >= kMinExtent * picture.height &&
                         SpreadsBothWays(picture, picture.height);
    // The framed cells scale with the canvas, so a smaller copy of the picture looks the same.
    double framedCell = kFramedCell * picture.height / 576.0;
    glance.framed =
        Cells(picture, 0, 0, framedCell, static_cast<int>(std::ceil(picture.width / framedCell)),
              static_cast<int>(std::ceil(picture.height / framedCell)));
    double cell = static_cast<double>(extent) / kFitted;
    int fx = (x0 + x1) / 2 - extent / 2, fy = (y0 + y1) / 2 - extent / 2;
    glance.fitted = Cells(picture, fx, fy, cell, kFitted, kFitted);
    return glance;
}

double Resemblance(const Glance& seen, const Glance& idea) {
    if (!seen.substantial || !idea.substantial) return 0;
    // In the canvas's frame a cell may be off by one; fitted around the ink, cells of the same
    // picture fall on one another.
    return std::max(Compare(seen.framed, idea.framed, 0), Compare(seen.fitted, idea.fitted, 0));
}

const Glance& IdeaOf(std::string_view word) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Glance>, std::less<>> ideas;
    {
        std::lock_guard lock(mutex);
        if (auto it = ideas.find(word); it != ideas.end()) return *it->second;
    }
    CanvasPixels canvas = CanvasPixels::Blank(1024, 576);
    PaintSketch(canvas, PictureOf(word));
    auto glance = std::make_unique<Glance>(LookAt(canvas));
    std::lock_guard lock(mutex);
    auto [it, fresh] = ideas.emplace(std::string(word), std::move(glance));
    return *it->second;
}

}  // namespace pendrix::bot
