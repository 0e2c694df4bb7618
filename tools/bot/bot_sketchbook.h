// The bots' sketchbook: hand-made stroke drawings of words, for the words that the colour emoji
// font has no picture of (and a few it has). Never letters or digits: the picture is the only
// clue.
//
// Drawings live in a square of side 2 around the origin, y up; the hand maps that square onto
// the canvas.
#pragma once

#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace pendrix::bot {

struct SketchStroke {
    // The tool bar's colour button ("Color0" .. "Color11").
    int colour = 0;
    // The tool bar's width step, 1 (thin) to 6 (thick).
    int width = 2;
    std::vector<Vec2> points;
};
using Sketch = std::vector<SketchStroke>;

// Whether the sketchbook holds a drawing of the word (letter case aside).
bool InSketchbook(std::string_view word);
// The sketchbook's drawing of the word; empty for a word it does not hold.
Sketch SketchFor(std::string_view word);
// The words of the sketchbook, for tests.
std::vector<std::string_view> SketchbookWords();

}  // namespace pendrix::bot
