// Textures (8-bit RGBA pixels), sprites, and PNG encode / load.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"

namespace pendrix {

// Pixels are row-major from the bottom row: pixel (x, y) is element y * width + x, y = 0 at the
// bottom. Apply() marks the pixels for upload; renderers re-upload when uploadVersion changes.
class Texture {
  public:
    Texture(int width, int height, Color32 fill = {});
    int width() const { return width_; }
    int height() const { return height_; }
    std::span<const Color32> GetPixels32() const { return pixels_; }
    std::span<Color32> pixels() { return pixels_; }
    // Sizes must match the texture's pixel count; a mismatch is ignored and returns false.
    bool SetPixels32(std::span<const Color32> pixels);
    bool SetPixels(std::span<const Color> pixels);
    Color32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color32 colour);
    void Apply() { ++uploadVersion_; }
    uint64_t uploadVersion() const { return uploadVersion_; }

  private:
    int width_;
    int height_;
    std::vector<Color32> pixels_;
    uint64_t uploadVersion_ = 1;
};

struct Sprite {
    std::shared_ptr<Texture> texture;
    Rect rect;                // in texture pixels
    Vec2 pivot{0.5f, 0.5f};   // 0..1 within rect
    float pixelsPerUnit = 1;  // world units: 1 = one reference pixel
    // Size in world units.
    Vec2 boundsSize() const { return {rect.width / pixelsPerUnit, rect.height / pixelsPerUnit}; }
    // A sprite covering the whole texture.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture,
                                          float pixelsPerUnit = 1);
};

// PNG of the texture (top row first, as PNG stores it), 8-bit RGBA, zlib's run-length strategy
// with the Up filter: fast on drawings and deterministic (identical pixels, identical bytes).
std::vector<uint8_t> EncodePNG(const Texture& texture);

struct PngLimits {
    int maxWidth = 4096;
    int maxHeight = 4096;
    int64_t maxPixels = 4096 * 4096;
};

// Decodes a PNG into a texture, any colour type converted to RGBA. The header is checked against
// the limits before any pixel memory is allocated; only the chunks that make the pixels are read,
// and image data that goes on past the last row is refused. nullptr with *error set on failure.
std::shared_ptr<Texture> LoadPNG(std::span<const uint8_t> png, const PngLimits& limits,
                                 std::string* error = nullptr);

// One line of text drawn into pixels with the fonts the window draws its labels with, for
// pictures the game writes out (the album sheet). A backend with fonts registers one as a
// runtime service; headless there is none, and such pictures go without their texts.
class TextPainter {
  public:
    virtual ~TextPainter() = default;
    // The line in `colour` on transparent pixels, ended with "…" where it would be wider than
    // maxWidth; nullptr for an empty text or when the font cannot draw it.
    virtual std::shared_ptr<Texture> Line(std::string_view text, int pixelSize, bool bold,
                                          Color32 colour, int maxWidth) = 0;
};

}  // namespace pendrix
