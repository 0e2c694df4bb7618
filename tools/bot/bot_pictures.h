// What a bot can draw for a word, and how well: the colour emoji font's picture of the word traced
// into strokes, else the sketchbook's hand-made drawing, else the font's best attempt (a picture
// that only hints at the word). Never letters, digits or shapes at random: the picture is the only
// clue.
//
// Drawings live in sketch units: y up, the picture within about -1..1 high and -2..2 wide around
// the origin; the hand maps one unit onto a fixed share of the canvas's height.
//
// Threading: any thread; pictures are traced once per process and kept, behind one mutex.
#pragma once

#include <string_view>

#include "bot_sketchbook.h"

namespace pendrix::bot {

enum class PictureQuality {
    None,         // nothing to draw
    BestAttempt,  // hints at the word
    Real,         // shows the word: a person who sees it can name it
};

PictureQuality QualityOf(std::string_view word);
// The strokes of the word's picture (empty for PictureQuality::None), the same on every call.
const Sketch& PictureOf(std::string_view word);
// Every word with a picture of any quality, for tests and wrong guesses.
std::vector<std::string_view> WordsWithPictures();

}  // namespace pendrix::bot
