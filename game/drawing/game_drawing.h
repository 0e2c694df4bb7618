// Everything of the drawing that the scene "Game" places, and its wiring to the game
// controller, so that the scene needs one call to build it and one to connect it.
#pragma once

#include "drawing/drawable.h"
#include "drawing/drawing_canvas.h"
#include "drawing/drawing_settings.h"
#include "drawing/drawing_toolbar.h"
#include "drawing/drawing_transfer.h"
#include "drawing/live_strokes.h"
#include "platform/multiplayer.h"

namespace pendrix {

struct GameDrawing {
    Drawable* canvas = nullptr;
    SpriteRenderer* view = nullptr;
    DrawingSettings* tools = nullptr;
    DrawingTransfer* transfer = nullptr;
    LiveStrokes* live = nullptr;
};

struct GameDrawingLayout {
    GameObject* canvasParent = nullptr;
    Vec3 canvasPosition;
    GameObject* viewParent = nullptr;
    Vec3 viewPosition;
    // The panel that holds the tools (the controller's drawingPanel).
    GameObject* toolbarParent = nullptr;
};

// The canvas, the guessers' picture view, the tool bar, and the transfer and live-stroke
// components on `controller` (the object of the game controller and its NetworkView).
GameDrawing BuildGameDrawing(Runtime& runtime, GameObject& controller,
                             const GameDrawingLayout& layout);

// Who draws, for the picture texts and the live strokes alike: whether the local player is the
// artist, and whether pictures and strokes from an actor are taken (empty: from anybody).
void SetArtistTests(const GameDrawing& drawing, std::function<bool()> isLocalArtist,
                    std::function<bool(int senderActor)> acceptsFrom);

// Connects the controller to the drawing: its tools (drawingSettings), its links (ResetCanvas,
// which also clears the picture the live strokes paint on,
// SelectBrush, SetCanDraw, PrepareFirstPicture, DrawingTransferStep), its picture view, and the
// transfer's two tests on its userTurnIndex (is the local player the artist; is a picture's
// sender the artist). A template, so the drawing does not depend on the round engine.
template <class Controller>
void BindGameDrawing(Controller& game, const GameDrawing& drawing) {
    Ref<DrawingSettings> tools(drawing.tools);
    Ref<Drawable> canvas(drawing.canvas);
    Ref<DrawingTransfer> transfer(drawing.transfer);
    Ref<LiveStrokes> live(drawing.live);
    game.links.ResetCanvas = [tools, live] {
        if (auto* t = tools.get()) t->ResetCanvas();
        if (auto* l = live.get()) l->ResetForTurn();
    };
    game.links.SelectBrush = [tools] {
        if (auto* t = tools.get()) t->SetBrush(true);
    };
    game.links.SetCanDraw = [canvas](bool on) {
        if (auto* c = canvas.get()) c->SetEnabled(on);
    };
    game.links.PrepareFirstPicture = [transfer] {
        if (auto* t = transfer.get()) t->PrepareFirstPicture();
    };
    game.links.DrawingTransferStep = [transfer] {
        if (auto* t = transfer.get()) t->TransferStep();
    };
    game.drawingSettings = drawing.tools;
    game.links.AlbumTurnStarted = [transfer](const std::string& word, const std::string& artist) {
        if (auto* t = transfer.get()) t->AlbumTurnStarted(word, artist);
    };
    game.links.AlbumTurnEnded = [transfer] {
        if (auto* t = transfer.get()) t->AlbumTurnEnded();
    };
    if (drawing.view) game.imgFromPlayer = &drawing.view->gameObject();
    const Ref<Controller> controller(&game);
    SetArtistTests(
        drawing,
        [controller] {
            auto* g = controller.get();
            return g && IsLocalArtist(Network::Of(g->runtime()), g->userTurnIndex);
        },
        [controller](int senderActor) {
            auto* g = controller.get();
            return g && senderActor == g->userTurnIndex;
        });
}

}  // namespace pendrix
