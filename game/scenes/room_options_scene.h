// The scene "RoomOptions", the waiting room as a player sees it: up to five players with their
// names and the crown, the count "N/5", the room's three settings, the master client's play
// button and the leave button.
#pragma once

#include "platform/engine.h"

namespace pendrix {

inline constexpr const char* kRoomOptionsScene = "RoomOptions";

// Registers the scene "RoomOptions" with the runtime.
void RegisterRoomOptionsScene(Runtime& runtime);

}  // namespace pendrix
