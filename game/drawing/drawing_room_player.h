// One player of a drawing room outside the game's screens, for the programs that drive the
// drawing between processes through a real relay (the two-window test's clients, the frame and
// stroke latency benchmarks): it connects, the artist creates the room and the guessers join it
// (again and again until it exists), and on joining it shows the canvas to the artist and the
// picture view to the guessers, every canvas clear as a turn starts.
//
// Runs on its runtime's thread, as a component on the controller's object.
#pragma once

#include <cstdio>
#include <string>

#include "drawing/game_drawing.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"

namespace pendrix {

// What each of these programs sets up before its player: the network pointed at `relay`, the
// controller object with the scene's view, and the game's drawing on it at `canvasAt`, with the
// room's master client as the artist.
struct DrawingRoomSetup {
    GameObject* controller = nullptr;
    GameDrawing drawing;
};

inline DrawingRoomSetup SetUpDrawingRoom(Runtime& rt, const std::string& relay, Vec3 canvasAt) {
    Network* net = &Network::Of(rt);
    net->SetSettings({relay, rt.settings().Get("app-id"), rt.settings().Get("game-version"),
                      rt.settings().Get("region")});
    GameObject& controller = rt.CreateObject("Controller");
    controller.AddComponent<NetworkView>().sceneViewId = 1;
    GameDrawingLayout layout;
    layout.canvasPosition = canvasAt;
    layout.viewPosition = canvasAt;
    GameDrawing drawing = BuildGameDrawing(rt, controller, layout);
    SetArtistTests(drawing, [net] { return net->InRoom() && net->IsMasterClient(); }, {});
    return {&controller, drawing};
}

class DrawingRoomPlayer : public Component, public NetCallbacks {
  public:
    bool artist = false;
    std::string room;
    int maxPlayers = 2;
    GameDrawing drawing;
    bool failed = false;

    Network& net() const { return Network::Of(runtime()); }
    void OnEnable() override { net().AddCallbackTarget(this); }
    void OnDisable() override { net().RemoveCallbackTarget(this); }
    void Start() override { net().ConnectUsingSettings(); }
    void OnConnectedToMaster() override { Enter(); }
    void OnJoinRoomFailed(int, const std::string&) override {
        Invoke("Enter", 0.3, [this] { Enter(); });
    }
    void OnCreateRoomFailed(int, const std::string& message) override {
        std::fprintf(stderr, "cannot create the room: %s\n", message.c_str());
        failed = true;
    }
    void OnJoinedRoom() override {
        drawing.canvas->gameObject().SetActive(artist);
        drawing.canvas->SetEnabled(artist);
        drawing.view->gameObject().SetActive(!artist);
        drawing.live->ResetForTurn();
    }

  private:
    void Enter() {
        if (artist) {
            NetRoomOptions options;
            options.maxPlayers = maxPlayers;
            net().CreateRoom(room, options);
        } else {
            net().JoinRoom(room);
        }
    }
};

}  // namespace pendrix
