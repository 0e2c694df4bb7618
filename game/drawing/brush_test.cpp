// The flood fill: what it reaches, what it leaves, and its bound on the largest canvas.
#include "drawing/brush.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pendrix {
namespace {

const Color32 kWhite{255, 255, 255, 255};
const Color32 kInk{0, 0, 0, 255};
const Color32 kPaint{200, 30, 30, 255};

// A small picture from rows of text, top row first: '#' ink, '.' white.
struct Picture {
    int width = 0;
    std::vector<Color32> pixels;
    explicit Picture(const std::vector<std::string>& rows) {
        width = static_cast<int>(rows[0].size());
        for (size_t r = rows.size(); r-- > 0;)
            for (char c : rows[r])
                pixels.push_back(c == '#' ? kInk : kWhite);
    }
    PixelCanvas canvas() { return {pixels, width}; }
    int Count(Color32 c) const {
        int n = 0;
        for (Color32 p : pixels)
            n += p == c;
        return n;
    }
};

TEST(FloodFill, FillsTheFourConnectedAreaOfTheSeedColourOnly) {
    const std::vector<std::string> ring = {
        "........", ".####...", ".#..#...", ".#..#...", ".####...", ".....#..",
    };
    struct Case {
        const char* what;
        int x, y;
        Color32 colour;
        int64_t changed;
    };
    const Case cases[] = {
        {"inside the ring: its four pixels, nothing outside", 2, 2, kPaint, 4},
        {"outside: every white pixel but the inside", 0, 0, kPaint, 48 - 13 - 4},
        {"the ink: the ring only, not the dot at its corner", 1, 1, kPaint, 12},
        {"the seed's own colour: nothing", 0, 0, kWhite, 0},
        {"off the canvas: nothing", -1, 3, kPaint, 0},
        {"above the top row: nothing", 3, 6, kPaint, 0},
    };
    for (const Case& c : cases) {
        Picture p(ring);
        EXPECT_EQ(FloodFill(p.canvas(), c.x, c.y, c.colour), c.changed) << c.what;
        EXPECT_EQ(p.Count(kPaint), c.colour == kPaint ? c.changed : 0) << c.what;
    }
}

// The worst picture for a fill: a comb of one-pixel walls, so the area winds through every row
// and column of the largest canvas. Every pixel of the area is painted once, and the fill
// finishes with the work list bounded by the picture.
TEST(FloodFill, AWindingAreaOnTheLargestCanvasIsFilledWhole) {
    const int w = 1024, h = 768;
    std::vector<Color32> pixels(static_cast<size_t>(w) * h, kWhite);
    int walls = 0;
    for (int x = 1; x < w; x += 2) {
        const bool fromBottom = (x / 2) % 2 == 0;
        for (int y = 0; y < h - 1; ++y) {
            pixels[static_cast<size_t>(fromBottom ? y : y + 1) * w + x] = kInk;
            ++walls;
        }
    }
    const int64_t open = int64_t{w} * h - walls;
    EXPECT_EQ(FloodFill({pixels, w}, 0, 0, kPaint), open);
    EXPECT_EQ(FloodFill({pixels, w}, 0, 0, kPaint), 0) << "filled already";
}

TEST(Brush, StampsAreClippedAtEveryEdgeAndFarPointsPaintNothing) {
    std::vector<Color32> pixels(8 * 6, kWhite);
    PixelCanvas canvas{pixels, 8};
    StampSquare(canvas, {0, 0}, 1, kInk);  // 2 x 2 of it on the canvas
    StampSquare(canvas, {7, 5}, 1, kInk);  // the opposite corner, 2 x 2
    StampSquare(canvas, {1e9f, 3}, 1, kInk);
    StampSquare(canvas, {-3, 3}, 1, kInk);
    int inked = 0;
    for (Color32 p : pixels)
        inked += p == kInk;
    EXPECT_EQ(inked, 8);
    EXPECT_EQ(StrokeCost({0, 0}, {10, 0}, 2), 11 * 25);
}

}  // namespace
}  // namespace pendrix
