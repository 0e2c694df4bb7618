// The artist's tool bar of the scene "Game": a palette of colour buttons (black first) with a
// selection marker, the brush (showing the current colour) and the eraser, minus and plus with
// the width indicator between them, and clear.
#pragma once

#include <array>
#include <string_view>

#include "drawing/drawable.h"
#include "drawing/drawing_settings.h"
#include "platform/toolkit.h"

namespace pendrix {

inline constexpr std::array<std::string_view, 12> kPalette = {
    "#000000", "#7F7F7F", "#8D5524", "#E53935", "#FB8C00", "#FDD835",
    "#7CB342", "#2E7D32", "#29B6F6", "#1E40C8", "#8E24AA", "#F06292",
};

// Size of the bar in reference pixels; it is centred on its object.
inline constexpr Vec2 kToolbarSize{1024, 80};

// Shows which tool is in hand: the marker on the pen's colour button while drawing, a frame
// around the eraser while erasing.
class ToolbarMarks : public Component {
  public:
    Ref<DrawingSettings> tools;
    Ref<GameObject> colourMarker;
    Ref<GameObject> eraserFrame;

    void Update() override;
};

// Builds the bar as a child "DrawingToolbar" of `parent` (at its origin) and returns its
// DrawingSettings; `canvas` is the canvas that clear empties. Children, by name: "Color0" ..
// "Color11", "Selected", "Brush", "EraserFrame", "Eraser", "Minus", "BrushSize", "Plus", "Clear".
DrawingSettings& BuildDrawingToolbar(Runtime& runtime, GameObject& parent, Drawable* canvas);

}  // namespace pendrix
