// The scene "Menu" while the game has no menu of its own: the long-lived objects of the run
// (game context, connection owner, sound manager), the create-game screen's settings and room
// name, and a panel that joins one named room, so that a window can sit down at the bots' table.
#pragma once

#include <string>

#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"

namespace pendrix {

inline constexpr const char* kMenuScene = "Menu";

// Registers the stand-in "Menu" unless the runtime has a "Menu" already. With a room name the
// menu joins that room as soon as it is in the lobby (once per run; afterwards its button joins
// again), and gives a device without an account a name on the web service.
void RegisterJoinMenuScene(Runtime& runtime, const std::string& joinRoom = {});

// What a client needs for a game: the round engine's templates and the scenes "Menu" (the
// stand-in unless one is registered), "RoomOptions" and "Game".
void RegisterGameScenes(Runtime& runtime, const std::string& joinRoom = {});

class JoinMenuScript : public Component, public NetCallbacks {
  public:
    std::string roomName;
    Ref<Label> txtStatus;
    Ref<Label> txtUsername;
    Ref<Button> btnJoin;

    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;
    void OnJoinRoomFailed(int code, const std::string& message) override;
    // Bound to btnJoin: the nickname from the username, then the room of that name.
    void OnJoinClicked();

  private:
    void NameThisDevice();
    double nextTry_ = 0;
    std::string failure_;
};

}  // namespace pendrix
