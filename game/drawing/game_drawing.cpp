/*
 * Builds the drawing's parts in dependency order and returns pointers to them; the transfer comes
 * last because it needs the canvas's sprite and the view.
 */
#include "drawing/game_drawing.h"

namespace pendrix {

GameDrawing BuildGameDrawing(Runtime& runtime, GameObject& controller,
                             const GameDrawingLayout& layout) {
    GameDrawing out;
    out.canvas = &BuildDrawingCanvas(runtime, layout.canvasParent, layout.canvasPosition);
    out.view = &BuildPictureView(runtime, layout.viewParent, layout.viewPosition);
    // Without a toolbarParent, tools stays null, which BindGameDrawing's links allow for.
    if (layout.toolbarParent)
        out.tools = &BuildDrawingToolbar(runtime, *layout.toolbarParent, out.canvas);
    out.transfer = &controller.AddComponent<DrawingTransfer>();
    out.transfer->testSprite = out.canvas->GetComponent<SpriteRenderer>()->sprite;
    out.transfer->imgFromPlayer = out.view;
    return out;
}

}  // namespace pendrix
