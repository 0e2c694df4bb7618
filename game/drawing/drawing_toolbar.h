// The artist's tool bar of the scene "Game": a palette of colour buttons (black first) with a
// selection marker, the brush (showing the current colour), the fill and the eraser, minus and
// plus with the width indicator between them, undo, and clear, which asks once before it wipes
// the canvas.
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

// Shows which tool is in hand: the marker on the pen's colour button while drawing or filling,
// a frame around the brush, the fill or the eraser. The clear question closes with the bar.
class ToolbarMarks : public Component {
  public:
    Ref<DrawingSettings> tools;
    Ref<GameObject> colourMarker;
    Ref<GameObject> brushFrame;
    Ref<GameObject> fillFrame;
    Ref<GameObject> eraserFrame;
    Ref<GameObject> clearQuestion;

    void Update() override;
    void OnDisable() override;
};

// Builds the bar as a child "DrawingToolbar" of `parent` (at its origin) and returns its
// DrawingSettings; `canvas` is the canvas that clear empties. Children, by name: "Color0" ..
// "Color11", "Selected", "BrushFrame", "Brush", "FillFrame", "Fill", "EraserFrame", "Eraser",
// "Minus", "BrushSize", "Plus", "Undo", "Clear", and "ClearQuestion" (hidden) with its "Yes" and
// "No".
DrawingSettings& BuildDrawingToolbar(Runtime& runtime, GameObject& parent, Drawable* canvas);

}  // namespace pendrix
