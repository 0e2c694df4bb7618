// Turns a colour picture (an emoji of the font) into pen strokes as a person colours a picture
// in: each colour's areas filled with a thick pen in rows that run back and forth, the largest
// areas first and the small details over them, then the outline of the whole in a thin black
// line. Colours are the tool bar's; near-white parts stay paper.
#pragma once

#include <cstdint>
#include <vector>

#include "bot_sketchbook.h"

namespace pendrix::bot {

struct PictureBox {
    Vec2 centre{0, 0};
    float height = 1.6f;  // the picture's longer side goes to this size, in sketch units
};

// `rgba` holds width x height pixels, 4 bytes each, alpha not premultiplied.
Sketch TracePicture(const std::vector<uint8_t>& rgba, int width, int height, PictureBox box);

}  // namespace pendrix::bot
