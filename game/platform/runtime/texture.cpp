// Textures and sprites.
#include "platform/engine/texture.h"

#include <algorithm>

namespace pendrix {

// A negative size becomes 0, which leaves a texture without pixels. The pixel count is taken from
// the clamped members, so width_ and height_ must be declared before pixels_.
Texture::Texture(int width, int height, Color32 fill)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill) {}

// Takes a whole picture or nothing: on a wrong count the old pixels stay.
bool Texture::SetPixels32(std::span<const Color32> pixels) {
    if (pixels.size() != pixels_.size()) return false;
    std::copy(pixels.begin(), pixels.end(), pixels_.begin());
    return true;
}

bool Texture::SetPixels(std::span<const Color> pixels) {
    if (pixels.size() != pixels_.size()) return false;
    std::transform(pixels.begin(), pixels.end(), pixels_.begin(), ToColor32);
    return true;
}

// Pixels lie row by row: in a texture 4 wide, (1, 2) is index 9. Outside the texture the result is
// a default colour.
Color32 Texture::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Texture::SetPixel(int x, int y, Color32 colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = colour;
}

// The size is read before the pointer is moved away. Without a texture the rectangle keeps its
// default, and a scale that is not positive becomes 1.
std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, float pixelsPerUnit) {
    auto sprite = std::make_shared<Sprite>();
    if (texture)
        sprite->rect = {0, 0, static_cast<float>(texture->width()),
                        static_cast<float>(texture->height())};
    sprite->texture = std::move(texture);
    sprite->pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
    return sprite;
}

}  // namespace pendrix
