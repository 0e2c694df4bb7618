// The album screen: over the final scores of the scene "Game", and over the kept albums of the
// scene "Menu".
#pragma once

#include <functional>

#include "platform/toolkit.h"

namespace pendrix {

class AlbumScript;
class AlbumShelfScript;
class DrawingAlbum;
class GameScript;

// Hidden until opened; shows the album that `source` gives (none: the empty page).
AlbumScript& BuildAlbumScreen(Runtime& runtime, std::function<const DrawingAlbum*()> source);
// The screen of the final scores' Album button: the album that the game controller's drawing
// transfer keeps.
AlbumScript& BuildAlbumScreen(Runtime& runtime, GameScript& game);

// The menu's kept albums, hidden until opened, with an album screen of its own over it.
AlbumShelfScript& BuildAlbumShelfScreen(Runtime& runtime);

}  // namespace pendrix
