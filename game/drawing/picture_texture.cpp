/*
 * Joins the PNG codec to the picture text codec in both directions; decoding holds the text stage
 * and then the PNG stage to the same bounds.
 */
#include "drawing/picture_texture.h"

#include "text/base64.h"

namespace pendrix {

std::string EncodePictureText(const Texture& texture) {
    return PngToPictureText(EncodePNG(texture));
}

std::string EncodePngText(const Texture& texture) {
    return text::Base64Encode(EncodePNG(texture));
}

std::shared_ptr<Texture> DecodePictureText(std::string_view text, const PictureBounds& bounds,
                                           std::string* error) {
    auto png = PictureTextToPng(text, bounds, error);
    if (!png) return nullptr;
    PngLimits limits;
    limits.maxWidth = bounds.maxWidth;
    limits.maxHeight = bounds.maxHeight;
    // Widened before multiplying, so that the product of two int sides cannot overflow int.
    limits.maxPixels = int64_t{bounds.maxWidth} * bounds.maxHeight;
    std::string pngError;
    auto texture = LoadPNG(*png, limits, &pngError);
    // A failure in PictureTextToPng has already returned above, so this adds only the PNG loader's
    // reason.
    if (!texture && error) *error = "picture text: " + pngError;
    return texture;
}

}  // namespace pendrix
