// A hash of everything the painter reads to draw a frame: the draw order, each drawn object's
// place, and the fields of its widgets and sprites that change what shows (texts, colours,
// pictures by their upload version, a focused field's caret phase, running particles). Two equal
// signatures draw the same pixels, so the window presents a frame only when it changed.
#pragma once

#include <cstdint>

#include "platform/toolkit.h"

namespace pendrix::sdl {

uint64_t FrameSignature(Runtime& runtime, int pixelWidth, int pixelHeight);

}  // namespace pendrix::sdl
