// Textures to picture texts and back (see picture_text.h for the format and its bounds).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "drawing/picture_text.h"
#include "platform/engine/texture.h"

namespace pendrix {

// PNG, then LZF, then Base64: what RPCUpdateDrawing carries. Identical pixels give identical
// text.
std::string EncodePictureText(const Texture& texture);

// Base64 of the PNG alone, without LZF: never equal to a picture text of the same pixels.
std::string EncodePngText(const Texture& texture);

// A new texture of the PNG's size, or nullptr with the reason in *error; nothing larger than
// the bounds is allocated.
std::shared_ptr<Texture> DecodePictureText(std::string_view text, const PictureBounds& bounds,
                                           std::string* error = nullptr);

}  // namespace pendrix
