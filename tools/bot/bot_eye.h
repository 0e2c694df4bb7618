// How a guessing bot sees the canvas: it judges only what the picture shows. A glance reduces a
// picture to coarse cells of mean colour, once in the canvas's own frame and once fitted around
// its ink (so that a picture drawn small or off centre is seen alike); a picture is compared with
// the bot's own idea of a word (the picture it would draw) cell by cell, each cell against the
// best of the other's cells around it, over every cell where either shows ink. A filled area and
// a few lines across it look alike in neither shape nor colour.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "bot_canvas.h"

namespace pendrix::bot {

// A picture seen through frosted glass: each cell holds the mean colour of its pixels, paper
// white, and whether ink shows in it at all.
struct CellGrid {
    int w = 0, h = 0;
    std::vector<Color32> mean;
    std::vector<uint8_t> inked;
    int inkedCells = 0;
};

struct Glance {
    // Enough ink over enough of the canvas to be a picture at all: not a blank canvas, not a dot.
    bool substantial = false;
    int inkPixels = 0;
    CellGrid framed;
    CellGrid fitted;
};

Glance LookAt(const CanvasPixels& picture);
// 0 (nothing alike) to 1 (the same picture).
double Resemblance(const Glance& seen, const Glance& idea);
// The glance at the picture a bot draws for the word; kept once made. Not substantial for a word
// without a picture.
const Glance& IdeaOf(std::string_view word);

}  // namespace pendrix::bot
