// Small scenes for tests of the round engine: the long-lived objects of "Menu", an empty
// "RoomOptions", and a "Game" scene with the controller, its header, five panel entries, the
// standings, the final screen and the word picker. The real layouts live in game/scenes.
#pragma once

#include "platform/engine.h"

namespace pendrix {

inline constexpr int kGameSceneViewId = 1;

// Registers the templates of the round engine and the three scenes on the runtime.
void RegisterRoundTestScenes(Runtime& runtime);

}  // namespace pendrix
