// What a bot draws: a small sketchbook of stroke drawings of common words, so that a person can
// guess a bot's drawing from the picture, and a composition of plain shapes for every other
// word. Never letters or digits: the picture is the only clue.
//
// Drawings live in a square of side 2 around the origin, y up; the hand maps that square onto
// the canvas.
#pragma once

#include <random>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace pendrix::bot {

struct SketchStroke {
    // The tool bar's colour button ("Color0" .. "Color11").
    int colour = 0;
    std::vector<Vec2> points;
};
using Sketch = std::vector<SketchStroke>;

// Whether the sketchbook holds a drawing of the word (letter case aside).
bool InSketchbook(std::string_view word);
// The sketchbook's drawing of the word, or plain shapes for a word it does not hold.
Sketch SketchFor(std::string_view word, std::mt19937& random);
// The words of the sketchbook, for tests.
std::vector<std::string_view> SketchbookWords();

}  // namespace pendrix::bot
