// The menu's own pictures, painted in code like the rest of the scenes' art: white icons for the
// round buttons, the frames and lock of the picture store, and the menu's background.
#pragma once

#include <memory>

#include "platform/engine.h"

namespace pendrix::art {

std::shared_ptr<Sprite> GearIcon(int size);
std::shared_ptr<Sprite> EnvelopeIcon(int size);
// A speech bubble with two dots: the chat server.
std::shared_ptr<Sprite> ChatIcon(int size);
// An arrow pointing left.
std::shared_ptr<Sprite> BackIcon(int size);
std::shared_ptr<Sprite> CloseIcon(int size);
std::shared_ptr<Sprite> LockIcon(int size);
std::shared_ptr<Sprite> PersonIcon(int size);
// A painter's palette: the picture store.
std::shared_ptr<Sprite> PaletteIcon(int size);
// A framed picture: a hill and a sun.
std::shared_ptr<Sprite> AlbumIcon(int size);
std::shared_ptr<Sprite> PencilIcon(int size);
// A round glow, opaque in the middle and fading to nothing at the edge.
std::shared_ptr<Sprite> SoftDot(int size);
// A ring of the given width around a size x size square.
std::shared_ptr<Sprite> FrameRing(int size, float width, Color colour = {1, 1, 1, 1});
// The menus' backdrop: the night-blue gradient with faint doodles of the game scattered on it.
std::shared_ptr<Sprite> MenuBackdrop(int w, int h);

}  // namespace pendrix::art
