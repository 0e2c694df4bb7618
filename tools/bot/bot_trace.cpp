/*
 * Turns an RGBA picture into pen strokes in the tool bar's twelve colours. TracePicture crops to
 * the opaque pixels, has Classify reduce them to a coarse grid of colour classes, splits that grid
 * into connected areas and has FillArea cover each with back-and-forth strokes. It then goes back
 * to the full-resolution pixels: Outline walks the edge of the opaque mask, Simplify thins the
 * loops, and they are added as thin black strokes after the fills. Grid cells, pixels and sketch
 * units are three separate scales, and points are converted to sketch units only as a stroke is
 * put together. No state is kept between calls.
 */
#include "bot_trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace pendrix::bot {

namespace {

// The tool bar's palette (its buttons' order), and paper.
constexpr std::array<std::array<int, 3>, 12> kPalette = {{{0x00, 0x00, 0x00},
                                                          {0x7F, 0x7F, 0x7F},
                                                          {0x8D, 0x55, 0x24},
                                                          {0xE5, 0x39, 0x35},
                                                          {0xFB, 0x8C, 0x00},
                                                          {0xFD, 0xD8, 0x35},
                                                          {0x7C, 0xB3, 0x42},
                                                          {0x2E, 0x7D, 0x32},
                                                          {0x29, 0xB6, 0xF6},
                                                          {0x1E, 0x40, 0xC8},
                                                          {0x8E, 0x24, 0xAA},
                                                          {0xF0, 0x62, 0x92}}};
// Paper and empty take the two indices after the twelve palette colours, so one vote array of
// kClasses entries can count all of them. Neither gets a fill, because the fills only go through
// indices 0 to 11.
constexpr int kPaper = 12;
constexpr int kEmpty = 13;
constexpr int kClasses = 14;
constexpr int kBlack = 0;
constexpr int kGrey = 1;
// Largest minus smallest channel; below this a pixel may only become black, grey or paper.
constexpr int kGreyChroma = 28;
// Cells across the picture's longer side, for the fills.
constexpr int kCells = 34;
constexpr int kFillWidth = 6;
constexpr int kOutlineWidth = 2;

// The nearest colour of the palette, or paper, by the weighted distance that follows how eyes
// tell colours apart.
int Nearest(int r, int g, int b) {
    // Red and blue weights shift with the mean red level, while green stays at 4. For pure greys
    // the weights add up to about 9 at any level, so only the difference in level decides: 60 goes
    // to black, 150 to grey and 200 to paper.
    auto distance = [&](int pr, int pg, int pb) {
        double mean = (r + pr) / 2.0;
        double dr = r - pr, dg = g - pg, db = b - pb;
        return (2 + mean / 256) * dr * dr + 4 * dg * dg + (2 + (255 - mean) / 256) * db * db;
    };
    // A grey is a grey however near a dark colour it lies in plain RGB: a panda stays black and
    // white, tyres stay dark.
    const bool grey = std::max({r, g, b}) - std::min({r, g, b}) < kGreyChroma;
    // Paper is the starting candidate and the comparison below is strict, so a colour must be
    // strictly nearer than paper to be picked, and on a tie the earlier candidate stays.
    int best = kPaper;
    double bestDistance = distance(255, 255, 255);
    for (int i = 0; i < 12; ++i) {
        if (grey && i != kBlack && i != kGrey) continue;
        double d = distance(kPalette[i][0], kPalette[i][1], kPalette[i][2]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// A row-by-row grid of class indices. get() answers kEmpty outside the grid, which lets neighbour
// checks run over the border; at() does no such check and needs valid coordinates.
struct Grid {
    int w = 0, h = 0;
    std::vector<int> cells;
    int& at(int x, int y) { return cells[static_cast<size_t>(y) * w + x]; }
    int get(int x, int y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? kEmpty : cells[static_cast<size_t>(y) * w + x];
    }
};

// A cell takes the colour most of its pixels have; dark pixels count twice, so that thin dark
// features (eyes, mouths, lines) survive.
Grid Classify(const std::vector<uint8_t>& rgba, int width, int x0, int y0, int bw, int bh,
              float cell) {
    Grid grid;
    grid.w = std::max(1, static_cast<int>(std::ceil(bw / cell)));
    grid.h = std::max(1, static_cast<int>(std::ceil(bh / cell)));
    grid.cells.assign(static_cast<size_t>(grid.w) * grid.h, kEmpty);
    for (int cy = 0; cy < grid.h; ++cy)
        for (int cx = 0; cx < grid.w; ++cx) {
            std::array<int, kClasses> votes{};
            // Both ends are truncated from the same formula, so neighbouring cells share a
            // boundary and no pixel is counted twice. With a cell of 2.94 pixels, the first three
            // cells cover 0-1, 2-4 and 5-7.
            int px0 = x0 + static_cast<int>(cx * cell),
                px1 = x0 + static_cast<int>((cx + 1) * cell);
            int py0 = y0 + static_cast<int>(cy * cell),
                py1 = y0 + static_cast<int>((cy + 1) * cell);
            for (int y = py0; y < std::min(py1, y0 + bh); ++y)
                for (int x = px0; x < std::min(px1, x0 + bw); ++x) {
                    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                    if (p[3] < 128) {
                        ++votes[kEmpty];
                        continue;
                    }
                    int c = Nearest(p[0], p[1], p[2]);
                    // With 3 black and 6 red pixels, both get 6 votes, and black wins because
                    // max_element returns the first maximum and black has index 0.
                    votes[c] += c == kBlack ? 2 : 1;
                }
            grid.at(cx, cy) =
                static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
        }
    // A lone cell of a colour among cells that agree on another is noise, unless it is dark.
    Grid clean = grid;
    // Neighbours are read from grid and changes go to clean, so a replaced cell can't influence
    // the ones after it. Cells beyond the border count as empty, and a lone empty or paper cell is
    // replaced like a coloured one.
    for (int y = 0; y < grid.h; ++y)
        for (int x = 0; x < grid.w; ++x) {
            int c = grid.get(x, y);
            if (c == kBlack) continue;
            std::array<int, kClasses> around{};
            bool alone = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy) continue;
                    int n = grid.get(x + dx, y + dy);
                    ++around[n];
                    if (n == c) alone = false;
                }
            if (alone)
                clean.at(x, y) = static_cast<int>(std::max_element(around.begin(), around.end()) -
                                                  around.begin());
        }
    return clean;
}

// Rows of one connected area of colour `c`, as strokes that run back and forth: a row's run
// continues the stroke of the run above it when they overlap.
void FillArea(const Grid& grid, std::vector<int>& area, int label,
              std::vector<std::vector<Vec2>>& strokes) {
    // A stroke whose last run lies in the previous row and can still be continued. It holds an
    // index into strokes, not a pointer, since strokes grows while rows are scanned.
    struct Open {
        size_t stroke;
        int a, b;  // the run it ended on
        bool atRight;
    };
    std::vector<Open> open;
    for (int y = 0; y < grid.h; ++y) {
        std::vector<Open> next;
        for (int x = 0; x < grid.w;) {
            if (area[static_cast<size_t>(y) * grid.w + x] != label) {
                ++x;
                continue;
            }
            int a = x;
            while (x < grid.w && area[static_cast<size_t>(y) * grid.w + x] == label)
                ++x;
            int b = x - 1;
            // Runs overlap when they share at least one column. The match is erased once used, so
            // where an area forks, the leftmost run continues the stroke and the other starts a
            // new one; where two branches merge, only one stroke goes on.
            auto joined = std::find_if(open.begin(), open.end(),
                                       [&](const Open& o) { return o.a <= b && a <= o.b; });
            Vec2 left{a + 0.5f, y + 0.5f}, right{b + 0.5f, y + 0.5f};
            if (joined != open.end()) {
                std::vector<Vec2>& s = strokes[joined->stroke];
                bool fromRight = joined->atRight;
                // Entering at the side where the row above ended keeps the pen's move short.
                // Columns 2-5 followed by 3-6 give x values 2.5, 5.5, then 6.5, 3.5.
                s.push_back(fromRight ? right : left);
                s.push_back(fromRight ? left : right);
                next.push_back({joined->stroke, a, b, !fromRight});
                open.erase(joined);
            } else {
                strokes.push_back({left, right});
                next.push_back({strokes.size() - 1, a, b, true});
            }
        }
        open = std::move(next);
    }
}

// The outline of a mask by marching squares: closed loops in pixel units.
std::vector<std::vector<Vec2>> Outline(const std::vector<uint8_t>& mask, int w, int h) {
    auto in = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && mask[static_cast<size_t>(y) * w + x];
    };
    // Edge midpoints between pixel centres, keyed on doubled coordinates.
    using Key = std::pair<int, int>;
    // Each midpoint on the edge lies between an inside and an outside pixel and is shared by two
    // squares, each of which links it once. So it has exactly two neighbours, and the walk below
    // always closes. Doubled coordinates keep the keys whole numbers, so they compare exactly.
    std::map<Key, std::vector<Key>> links;
    auto link = [&](Key a, Key b) {
        links[a].push_back(b);
        links[b].push_back(a);
    };
    // Starting at -1 adds a border of outside pixels, without which shapes touching the picture's
    // edge would give open lines.
    for (int y = -1; y < h; ++y)
        for (int x = -1; x < w; ++x) {
            int tl = in(x, y), tr = in(x + 1, y), br = in(x + 1, y + 1), bl = in(x, y + 1);
            int index = tl << 3 | tr << 2 | br << 1 | bl;
            Key top{2 * x + 1, 2 * y}, right{2 * x + 2, 2 * y + 1}, bottom{2 * x + 1, 2 * y + 2},
                left{2 * x, 2 * y + 1};
            switch (index) {
                case 1:
                case 14:
                    link(left, bottom);
                    break;
                case 2:
                case 13:
                    link(bottom, right);
                    break;
                case 3:
                case 12:
                    link(left, right);
                    break;
                case 4:
                case 11:
                    link(top, right);
                    break;
                case 6:
                case 9:
                    link(top, bottom);
                    break;
                case 7:
                case 8:
                    link(left, top);
                    break;
                // Two inside pixels touching only at a corner: here and in case 10 the links cut
                // off the two outside corners, so the pixels stay joined in one outline.
                case 5:
                    link(left, top);
                    link(bottom, right);
                    break;
                case 10:
                    link(top, right);
                    link(left, bottom);
                    break;
                default:
                    break;
            }
        }
    std::vector<std::vector<Vec2>> loops;
    std::map<Key, bool> seen;
    for (const auto& [start, unused] : links) {
        if (seen[start]) continue;
        std::vector<Vec2> loop;
        // No key can equal this starting value, so the first step takes the first link; after
        // that, the walk takes the link it did not come from.
        Key at = start, from{-9999, -9999};
        while (!seen[at]) {
            seen[at] = true;
            // Halving undoes the doubled key, and the added 0.5 moves from pixel centres to pixel
            // corners as origin. A single pixel at (0,0) gives the diamond (0,0.5), (0.5,0),
            // (1,0.5), (0.5,1).
            loop.push_back({at.first / 2.0f + 0.5f, at.second / 2.0f + 0.5f});
            const std::vector<Key>& next = links[at];
            Key to = next[0] == from && next.size() > 1 ? next[1] : next[0];
            from = at;
            at = to;
        }
        loop.push_back(loop.front());
        loops.push_back(std::move(loop));
    }
    return loops;
}

// Douglas-Peucker thinning of in[a..b]: the point farthest from the line a-b is kept and both
// halves are treated again, until none is off by more than the tolerance. Only the end point of
// each piece is appended, so the caller must put in[a] into out first; this also keeps shared
// split points from appearing twice.
void Simplify(const std::vector<Vec2>& in, size_t a, size_t b, float tolerance,
              std::vector<Vec2>& out) {
    float worst = 0;
    size_t at = a;
    Vec2 d = in[b] - in[a];
    // The floor avoids dividing by zero when both ends coincide. Every offset is then 0 and all
    // points between are dropped, which is why a closed loop can't be passed whole.
    float length = std::max(1e-6f, d.magnitude());
    for (size_t i = a + 1; i < b; ++i) {
        Vec2 v = in[i] - in[a];
        float off = std::abs(v.x * d.y - v.y * d.x) / length;
        if (off > worst) {
            worst = off;
            at = i;
        }
    }
    if (worst > tolerance) {
        Simplify(in, a, at, tolerance, out);
        Simplify(in, at, b, tolerance, out);
    } else {
        out.push_back(in[b]);
    }
}

float Length(const std::vector<Vec2>& points) {
    float total = 0;
    for (size_t i = 1; i < points.size(); ++i)
        total += (points[i] - points[i - 1]).magnitude();
    return total;
}

}  // namespace

// Returns an empty sketch when the buffer size doesn't match the dimensions or no pixel has an
// alpha of at least 128.
Sketch TracePicture(const std::vector<uint8_t>& rgba, int width, int height, PictureBox box) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
        return {};
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] >= 128) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
    float side = static_cast<float>(std::max(bw, bh));
    // The longer side, whether width or height, is scaled to box.height. A 200 by 100 crop with
    // height 1.6 gets 0.008 units per pixel, and with its centre at the origin its top left corner
    // lands on (-0.8, 0.4); the minus in place() turns y upwards.
    float unit = box.height / side;  // sketch units per source pixel
    auto place = [&](Vec2 p) {
        return Vec2{box.centre.x + (p.x - bw / 2.0f) * unit,
                    box.centre.y - (p.y - bh / 2.0f) * unit};
    };

    float cell = side / kCells;
    Grid grid = Classify(rgba, width, x0, y0, bw, bh, cell);
    // Each colour's connected areas, the colours with the most cells first.
    std::array<int, kClasses> count{};
    for (int c : grid.cells)
        ++count[c];
    std::vector<int> colours;
    for (int c = 0; c < 12; ++c)
        if (count[c] > 0) colours.push_back(c);
    std::stable_sort(colours.begin(), colours.end(),
                     [&](int a, int b) { return count[a] > count[b]; });
    Sketch sketch;
    // -1 marks cells not yet claimed. Labels run on across colours, so FillArea can tell an area
    // by its label alone, even from another of the same colour.
    std::vector<int> area(grid.cells.size(), -1);
    int label = 0;
    for (int colour : colours) {
        for (size_t seed = 0; seed < grid.cells.size(); ++seed) {
            if (grid.cells[seed] != colour || area[seed] >= 0) continue;
            std::vector<size_t> stack{seed};
            area[seed] = label;
            while (!stack.empty()) {
                size_t i = stack.back();
                stack.pop_back();
                int x = static_cast<int>(i % grid.w), y = static_cast<int>(i / grid.w);
                const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    int nx = x + dx[k], ny = y + dy[k];
                    // Outside the grid get() returns kEmpty, which is never one of these colours,
                    // so n is always a valid index. Only the four side neighbours count; cells
                    // touching at a corner form separate areas.
                    if (grid.get(nx, ny) != colour) continue;
                    size_t n = static_cast<size_t>(ny) * grid.w + nx;
                    if (area[n] < 0) {
                        // Marked when pushed, not when popped, so no cell enters the stack twice.
                        area[n] = label;
                        stack.push_back(n);
                    }
                }
            }
            std::vector<std::vector<Vec2>> rows;
            FillArea(grid, area, label, rows);
            for (auto& row : rows) {
                SketchStroke stroke{colour, kFillWidth, {}};
                for (Vec2 p : row)
                    stroke.points.push_back(place({p.x * cell, p.y * cell}));
                sketch.push_back(std::move(stroke));
            }
            ++label;
        }
    }

    // Taken from the pixels rather than the grid, with the same alpha limit as the crop, so the
    // outline is finer than the fills.
    std::vector<uint8_t> mask(static_cast<size_t>(bw) * bh);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            mask[static_cast<size_t>(y) * bw + x] =
                rgba[(static_cast<size_t>(y + y0) * width + x + x0) * 4 + 3] >= 128;
    for (const std::vector<Vec2>& loop : Outline(mask, bw, bh)) {
        // Specks and pinholes are left out: with a side of 100 pixels, loops shorter than 8
        // pixels.
        if (loop.size() < 4 || Length(loop) < side * 0.08f) continue;
        // A loop ends where it starts: split it at its farthest point first.
        size_t far = 0;
        for (size_t i = 1; i < loop.size(); ++i)
            if ((loop[i] - loop[0]).magnitude() > (loop[far] - loop[0]).magnitude()) far = i;
        // The first half appends the far point and the second the loop's last point, which equals
        // its first, so the simplified outline is closed as well.
        std::vector<Vec2> simple{loop.front()};
        Simplify(loop, 0, far, 0.9f, simple);
        Simplify(loop, far, loop.size() - 1, 0.9f, simple);
        SketchStroke stroke{kBlack, kOutlineWidth, {}};
        for (Vec2 p : simple)
            stroke.points.push_back(place(p));
        sketch.push_back(std::move(stroke));
    }
    return sketch;
}

}  // namespace pendrix::bot
