// The album screen of the scene "Game", opened from the final scores.
#pragma once

#include "platform/toolkit.h"

namespace pendrix {

class AlbumScript;
class GameScript;

// Hidden until the final screen's Album button opens it; reads the album that the game
// controller's drawing transfer keeps.
AlbumScript& BuildAlbumScreen(Runtime& runtime, GameScript& game);

}  // namespace pendrix
