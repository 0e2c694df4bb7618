// Guessing bots on fixed canvases: what they make of a blank canvas, a dot, one line, scribbles
// and the bots' own pictures (drawn whole, drawn smaller elsewhere, and stroke by stroke), with
// the time each takes to a correct guess.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "bot_canvas.h"
#include "bot_eye.h"
#include "bot_guesser.h"
#include "bot_pictures.h"
#include "server/api/words.h"

namespace pendrix::bot {
namespace {

constexpr int kW = 1024, kH = 576;

CanvasPixels Dot() {
    CanvasPixels c = CanvasPixels::Blank(kW, kH);
    std::vector<Vec2> at{{512, 288}};
    PaintLine(c, at, 2, PaletteColour(0));
    return c;
}

CanvasPixels OneLine(Vec2 from, Vec2 to, int width, int colour) {
    CanvasPixels c = CanvasPixels::Blank(kW, kH);
    std::vector<Vec2> line{from, to};
    PaintLine(c, line, width, PaletteColour(colour));
    return c;
}

// Strokes that wander over the middle of the canvas in the palette's colours.
CanvasPixels Scribbles(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(200, 824), y(100, 476);
    CanvasPixels c = CanvasPixels::Blank(kW, kH);
    for (int s = 0; s < 12; ++s) {
        std::vector<Vec2> points;
        for (int k = 0; k < 6; ++k)
            points.push_back({x(random), y(random)});
        PaintLine(c, points, 1 + static_cast<int>(random() % 6), PaletteColour(random() % 12));
    }
    return c;
}

// The word's picture as the bots draw it, at `scale` of its size and moved by `shift` units.
CanvasPixels Own(std::string_view word, size_t strokes = SIZE_MAX, float scale = 1,
                 Vec2 shift = {}) {
    Sketch sketch = PictureOf(word);
    for (SketchStroke& stroke : sketch)
        for (Vec2& p : stroke.points)
            p = p * scale + shift;
    CanvasPixels c = CanvasPixels::Blank(kW, kH);
    PaintSketch(c, sketch, strokes);
    return c;
}

std::vector<std::string_view> RealWords() {
    std::vector<std::string_view> words;
    for (std::string_view w : WordsWithPictures())
        if (QualityOf(w) == PictureQuality::Real) words.push_back(w);
    return words;
}

// Seconds from the picture's showing to the correct guess (-1: none in a 60 s turn), and how
// many guesses in all.
struct Outcome {
    double found = -1;
    int guesses = 0;
    int repeats = 0;
};

Outcome Watch(const std::string& word, double skill, uint32_t seed,
              const std::function<const Glance&(double)>& canvasAt) {
    Guesser guesser(skill, seed);
    guesser.NewTurn(word, 0, true);
    Outcome outcome;
    std::set<std::string> said;
    for (double t = 0; t < 60; t += 0.1) {
        if (std::fmod(t + 1e-9, 0.5) < 0.1) guesser.See(canvasAt(t), t);
        if (auto guess = guesser.Next(t)) {
            ++outcome.guesses;
            outcome.repeats += !said.insert(*guess).second;
            if (*guess == word) {
                outcome.found = t;
                break;
            }
        }
    }
    return outcome;
}

std::string Median(std::vector<double> v) {
    if (v.empty()) return "none";
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.1f s (%.1f-%.1f)", v[v.size() / 2], v.front(), v.back());
    return text;
}

// Every word the game may deal has a picture: a real one where the font or the sketchbook shows
// the word, else a best attempt; never nothing.
TEST(BotPictures, EveryWordOfTheGameHasAPicture) {
    api::WordFile file = api::ParseWordFile(api::BuiltInWordFile());
    ASSERT_EQ(file.error, "");
    int real = 0, attempts = 0;
    for (const api::WordEntry& entry : file.words) {
        PictureQuality quality = QualityOf(entry.word);
        EXPECT_NE(quality, PictureQuality::None) << entry.word;
        EXPECT_EQ(PictureOf(entry.word).empty(), quality == PictureQuality::None) << entry.word;
        real += quality == PictureQuality::Real;
        attempts += quality == PictureQuality::BestAttempt;
    }
    std::printf("%zu words: %d real pictures, %d best attempts\n", file.words.size(), real,
                attempts);
}

TEST(BotGuess, NothingIsGuessedFromABlankCanvasADotOrOneLine) {
    std::mt19937 random(3);
    std::vector<std::string_view> words = RealWords();
    std::shuffle(words.begin(), words.end(), random);
    words.resize(40);
    std::map<std::string, CanvasPixels> canvases{
        {"blank", CanvasPixels::Blank(kW, kH)},
        {"dot", Dot()},
        {"one line", OneLine({220, 300}, {800, 260}, 2, 0)},
        {"one thick line across", OneLine({60, 40}, {980, 540}, 6, 3)}};
    for (const auto& [name, canvas] : canvases) {
        Glance seen = LookAt(canvas);
        EXPECT_FALSE(seen.substantial) << name;
        for (std::string_view word : words)
            for (double skill : {0.2, 1.0}) {
                Outcome o = Watch(std::string(word), skill, 7,
                                  [&](double) -> const Glance& { return seen; });
                EXPECT_EQ(o.guesses, 0) << name << " guessed as " << word;
            }
    }
}

TEST(BotGuess, ScribblesAreNeverTakenForTheWord) {
    std::vector<std::string_view> words = RealWords();
    double worst = 0;
    std::string worstWord;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        Glance seen = LookAt(Scribbles(seed));
        ASSERT_TRUE(seen.substantial);
        for (std::string_view word : words) {
            double r = Resemblance(seen, IdeaOf(word));
            if (r > worst) {
                worst = r;
                worstWord = word;
            }
        }
    }
    std::printf("scribbles: the highest resemblance to any word is %.2f (%s)\n", worst,
                worstWord.c_str());
    // Below what any word needs to be named (0.51 at least), and below what even a wrong guess
    // needs (0.35): scribbles are not guessed at all.
    EXPECT_LT(worst, 0.35) << worstWord;
}

// The bots' own pictures: drawn whole, drawn stroke by stroke as the hand draws them, and a
// smaller copy off centre (the pen's widths unchanged, as a person who draws small). Printed: the
// median time to the correct guess (fastest-slowest) and how many of the words were found.
TEST(BotGuess, OwnPicturesAreFoundSoonerByBetterBotsAndSoonerTheMoreTheyShow) {
    std::vector<std::string_view> words = RealWords();
    std::mt19937 random(11);
    std::shuffle(words.begin(), words.end(), random);
    words.resize(60);
    const std::vector<double> skills{0.2, 0.6, 1.0};
    const char* kWhole = "whole picture";
    const char* kDrawn = "drawn over 20 s";
    const char* kSmall = "smaller, off centre";
    std::map<std::string, std::map<double, std::vector<double>>> table;
    uint32_t seed = 0;
    for (std::string_view w : words) {
        std::string word(w);
        ++seed;
        Glance whole = LookAt(Own(w)), moved = LookAt(Own(w, SIZE_MAX, 0.6f, {0.5f, 0.3f}));
        size_t strokes = PictureOf(w).size();
        // The picture as it stands after each share of the strokes, looked at once.
        std::map<size_t, Glance> partial;
        auto upTo = [&](size_t n) -> const Glance& {
            auto it = partial.find(n);
            if (it == partial.end()) it = partial.emplace(n, LookAt(Own(w, n))).first;
            return it->second;
        };
        for (double skill : skills) {
            auto note = [&](const char* name, Outcome o) {
                EXPECT_EQ(o.repeats, 0) << word << " " << name;
                if (o.found >= 0) table[name][skill].push_back(o.found);
            };
            note(kWhole, Watch(word, skill, seed, [&](double) -> const Glance& { return whole; }));
            note(kSmall, Watch(word, skill, seed, [&](double) -> const Glance& { return moved; }));
            note(kDrawn, Watch(word, skill, seed, [&](double t) -> const Glance& {
                     return upTo(static_cast<size_t>(std::ceil(strokes * std::min(1.0, t / 20))));
                 }));
        }
    }
    std::printf("%-20s %-26s %-26s %-26s\n", "canvas", "skill 0.2", "skill 0.6", "skill 1.0");
    for (const char* name : {"blank", "dot", "one line", "scribbles"})
        std::printf("%-20s %-26s %-26s %-26s\n", name, "none", "none", "none");
    for (const char* name : {kWhole, kDrawn, kSmall}) {
        std::printf("%-20s", name);
        for (double skill : skills) {
            const std::vector<double>& found = table[name][skill];
            std::printf(" %-26s", (Median(found) + ", " + std::to_string(found.size()) + "/" +
                                   std::to_string(words.size()))
                                      .c_str());
        }
        std::printf("\n");
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 1e9 : v[v.size() / 2];
    };
    for (double skill : skills) {
        EXPECT_EQ(table[kWhole][skill].size(), words.size()) << skill;
        EXPECT_EQ(table[kDrawn][skill].size(), words.size()) << skill;
        EXPECT_GT(median(table[kDrawn][skill]), median(table[kWhole][skill])) << skill;
    }
    // A small copy is a harder picture: the best bots still name nearly all, weaker ones fewer.
    EXPECT_GE(table[kSmall][1.0].size(), words.size() * 7 / 10);
    EXPECT_GE(table[kSmall][1.0].size(), table[kSmall][0.2].size());
    for (const char* name : {kWhole, kDrawn, kSmall})
        EXPECT_LT(median(table[name][1.0]), median(table[name][0.2])) << name;
}

}  // namespace
}  // namespace pendrix::bot
