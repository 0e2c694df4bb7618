// pendrix-bot-album: the pictures the bots draw, painted as the canvas paints them, for people to
// look at. Writes one PNG per word, and sheets of 25 small ones (1334x750, five by five, in the
// order listed) for looking at many at once.
//   pendrix-bot-album OUT_DIR [--seed N] [--count N] [--words w1,w2,...] [--words-file TSV]
// Without --words it takes --count words at random from the words file (the game's words, one a
// line before a tab; # comments and [Category] headers skipped), else from the bots' pictures.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bot_canvas.h"
#include "bot_pictures.h"
#include "platform/engine/texture.h"

namespace {

using namespace pendrix;
using namespace pendrix::bot;

constexpr int kCanvasW = 1024, kCanvasH = 576;
constexpr int kShrink = 4, kPerRow = 5, kPerSheet = 25;
constexpr int kSheetW = 1334, kSheetH = 750;

void Write(const std::filesystem::path& path, const Texture& texture) {
    std::vector<uint8_t> png = EncodePNG(texture);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

Color32 Paper(Color32 c) {
    return c.a ? c : Color32{255, 255, 255, 255};
}

// The canvas as a texture: rows bottom to top, as the canvas holds them.
Texture Page(const CanvasPixels& canvas) {
    Texture texture(canvas.width, canvas.height);
    auto out = texture.pixels();
    for (size_t i = 0; i < canvas.pixels.size(); ++i)
        out[i] = Paper(canvas.pixels[i]);
    return texture;
}

// Pastes the canvas, shrunk by box averages, into the sheet's cell `slot`.
void Paste(Texture& sheet, const CanvasPixels& canvas, int slot) {
    const int w = kCanvasW / kShrink, h = kCanvasH / kShrink;
    const int gapX = (kSheetW - kPerRow * w) / (kPerRow + 1);
    const int gapY = (kSheetH - kPerRow * h) / (kPerRow + 1);
    const int left = gapX + (slot % kPerRow) * (w + gapX);
    // Texture rows run bottom to top: the first row of cells goes at the top.
    const int bottom = kSheetH - (gapY + (slot / kPerRow) * (h + gapY)) - h;
    auto out = sheet.pixels();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < kShrink; ++dy)
                for (int dx = 0; dx < kShrink; ++dx) {
                    Color32 c =
                        Paper(canvas.pixels[static_cast<size_t>(y * kShrink + dy) * kCanvasW +
                                            x * kShrink + dx]);
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                }
            const int n = kShrink * kShrink;
            out[static_cast<size_t>(bottom + y) * kSheetW + left + x] =
                Color32{static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
                        static_cast<uint8_t>(sum[2] / n), 255};
        }
}

Texture BlankSheet() {
    Texture sheet(kSheetW, kSheetH);
    for (Color32& c : sheet.pixels())
        c = Color32{214, 220, 228, 255};
    return sheet;
}

std::string FileName(std::string_view word) {
    std::string name;
    for (char c : word)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return name;
}

std::vector<std::string> ReadWords(const std::filesystem::path& path) {
    std::vector<std::string> words;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        words.push_back(line.substr(0, line.find('\t')));
    }
    return words;
}

// Roughly how long the hand takes: its pen speeds and pauses.
double DrawingSeconds(const Sketch& sketch) {
    const float unit = kSketchUnitShare * kCanvasH;
    double seconds = 1.4;
    int colour = -1;
    for (const SketchStroke& stroke : sketch) {
        float length = 0;
        for (size_t k = 1; k < stroke.points.size(); ++k)
            length += (stroke.points[k] - stroke.points[k - 1]).magnitude() * unit;
        seconds += length / (stroke.width >= 5 ? 1300.0 : 450.0);
        seconds += stroke.colour == colour ? (stroke.width >= 5 ? 0.065 : 0.4) : 0.85;
        colour = stroke.colour;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: pendrix-bot-album OUT_DIR [--seed N] [--count N] "
                     "[--words a,b] [--words-file TSV]\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    uint32_t seed = 1;
    size_t count = 40;
    std::vector<std::string> words, pool;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--seed") seed = static_cast<uint32_t>(std::stoul(value));
        if (flag == "--count") count = std::stoul(value);
        if (flag == "--words-file") pool = ReadWords(value);
        if (flag == "--words")
            for (size_t at = 0; at <= value.size();) {
                size_t comma = value.find(',', at);
                if (comma == std::string::npos) comma = value.size();
                words.push_back(value.substr(at, comma - at));
                at = comma + 1;
            }
    }
    if (words.empty()) {
        if (pool.empty())
            for (std::string_view word : WordsWithPictures())
                pool.emplace_back(word);
        std::mt19937 random(seed);
        std::shuffle(pool.begin(), pool.end(), random);
        pool.resize(std::min(pool.size(), count));
        words = pool;
    }
    std::filesystem::create_directories(out);
    Texture sheet = BlankSheet();
    int counts[3] = {0, 0, 0};
    for (size_t i = 0; i < words.size(); ++i) {
        CanvasPixels canvas = CanvasPixels::Blank(kCanvasW, kCanvasH);
        const Sketch& sketch = PictureOf(words[i]);
        PaintSketch(canvas, sketch);
        PictureQuality q = QualityOf(words[i]);
        ++counts[static_cast<int>(q)];
        std::printf("%02zu %s: %s, %zu strokes, about %.0f s\n", i + 1, words[i].c_str(),
                    q == PictureQuality::Real          ? "real"
                    : q == PictureQuality::BestAttempt ? "best attempt"
                                                       : "none",
                    sketch.size(), DrawingSeconds(sketch));
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "%02zu-", i + 1);
        Write(out / (prefix + FileName(words[i]) + ".png"), Page(canvas));
        Paste(sheet, canvas, static_cast<int>(i % kPerSheet));
        if (i % kPerSheet == kPerSheet - 1 || i + 1 == words.size()) {
            Write(out / ("sheet-" + std::to_string(i / kPerSheet + 1) + ".png"), sheet);
            sheet = BlankSheet();
        }
    }
    std::printf("%d real, %d best attempts, %d none\n", counts[2], counts[1], counts[0]);
    return 0;
}
