// The scene "RoomOptions", the waiting room as a player sees it: up to five players with their
// names and the crown, the count "N/5", the room's three settings, the master client's play
// button and the leave button.
#pragma once

#include <vector>

#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"

namespace pendrix {
class FriendButton;
}

namespace pendrix {

inline constexpr const char* kRoomOptionsScene = "RoomOptions";

// Registers the scene "RoomOptions" with the runtime.
void RegisterRoomOptionsScene(Runtime& runtime);

// What the waiting room tells a player who cannot start the game: in place of the play button,
// whom the room waits for ("Waiting for Ann to start"), or, on the master client's screen, that
// a second player is needed. Escape leaves the room, as the leave button does. While the room
// filler's bots are on their way, the players' card counts down to them ("Bots join in 12 s").
class WaitingNote : public Component {
  public:
    Ref<Label> txtNote;
    Ref<Label> txtBots;
    Ref<Button> btnPlay;
    Ref<Button> btnLeave;

    void Update() override;

  private:
    void ShowBots(const NetRoom& room);
};

// The master client's own kick in the waiting room: the kick button of every other player's
// entry is there for the master client alone, and takes that player out of the room (the relay
// checks that it is the master client that asks).
class MasterKick : public Component {
  public:
    std::vector<Ref<FriendButton>> entries;
    void Start() override;
    void Update() override;
};

}  // namespace pendrix
