/*
 * Builds the canvas, picture view and optional toolbar, adds the transfer and live strokes to the
 * controller's object, and wires them to the same canvas and view. SetArtistTests then gives both
 * components the same two predicates: whether the local player is drawing, and whose data to
 * accept.
 */
#include "drawing/game_drawing.h"

namespace pendrix {

GameDrawing BuildGameDrawing(Runtime& runtime, GameObject& controller,
                             const GameDrawingLayout& layout) {
    GameDrawing out;
    out.canvas = &BuildDrawingCanvas(runtime, layout.canvasParent, layout.canvasPosition);
    out.view = &BuildPictureView(runtime, layout.viewParent, layout.viewPosition);
    if (layout.toolbarParent)
        out.tools = &BuildDrawingToolbar(runtime, *layout.toolbarParent, out.canvas);
    out.transfer = &controller.AddComponent<DrawingTransfer>();
    // The transfer shares the canvas's sprite, so each pass reads the texture that sprite holds at
    // the time.
    out.transfer->testSprite = out.canvas->GetComponent<SpriteRenderer>()->sprite;
    out.transfer->imgFromPlayer = out.view;
    out.live = &controller.AddComponent<LiveStrokes>();
    out.live->SetCanvas(out.canvas);
    out.live->view = out.view;
    out.live->clean = ToColor32(kCanvasResetColour);
    out.transfer->live = out.live;
    return out;
}

void SetArtistTests(const GameDrawing& drawing, std::function<bool()> isLocalArtist,
                    std::function<bool(int senderActor)> acceptsFrom) {
    if (drawing.live) {
        // Copied here because the transfer below takes the originals by move.
        drawing.live->isLocalArtist = isLocalArtist;
        drawing.live->acceptsStrokesFrom = acceptsFrom;
    }
    if (drawing.transfer) {
        drawing.transfer->isLocalArtist = std::move(isLocalArtist);
        drawing.transfer->acceptsPictureFrom = std::move(acceptsFrom);
    }
}

}  // namespace pendrix
