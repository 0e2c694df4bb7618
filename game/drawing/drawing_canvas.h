// The canvas as the scene "Game" places it: its collider layer, its cleared colour, and
// builders for the canvas object and for the guessers' picture view.
#pragma once

#include "drawing/canvas_size.h"
#include "drawing/drawable.h"
#include "platform/engine.h"

namespace pendrix {

// The collider layer of the drawable surface.
inline constexpr int kDrawingLayer = 8;

// A cleared canvas is opaque white, the colour the eraser paints, so the picture needs no
// background of its own wherever it is shown.
inline constexpr Color kCanvasResetColour{1, 1, 1, 1};

// A canvas object ("Canvas") at `position` under `parent`: a white texture of the canvas size,
// its sprite (one pixel per world unit), a collider covering it, and the Drawable, switched
// off: the round flow switches it on for the artist.
Drawable& BuildDrawingCanvas(Runtime& runtime, GameObject* parent, Vec3 position);

// The guessers' picture view ("PictureView"): an empty sprite renderer; the pictures it shows
// come at the canvas's size and scale.
SpriteRenderer& BuildPictureView(Runtime& runtime, GameObject* parent, Vec3 position);

}  // namespace pendrix
