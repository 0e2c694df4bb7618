// The scene "RoomOptions", the waiting room as a player sees it: up to five players with their
// names and the crown, the count "N/5", the room's three settings, the master client's play
// button and the leave button.
#pragma once

#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"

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

}  // namespace pendrix
