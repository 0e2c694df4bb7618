// libFuzzer target: the decoder of picture texts from peers. The first byte picks where the
// rest goes in, so that short runs reach every stage: 0, the picture text itself; 1, an LZF
// stream (Base64-encoded here); 2, a PNG (LZF-compressed and encoded here). Whatever the input,
// the decoder must fail cleanly or give a picture within the canvas bounds, and never allocate
// more than those bounds allow (the run's -malloc_limit_mb).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "drawing/canvas_size.h"
#include "drawing/lzf_codec.h"
#include "drawing/picture_texture.h"
#include "text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pendrix;
    if (size == 0) return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    std::string text;
    switch (data[0] % 3) {
        case 0:
            text.assign(rest.begin(), rest.end());
            break;
        case 1:
            text = text::Base64Encode(rest);
            break;
        default:
            text = PngToPictureText(rest);
            break;
    }
    std::string error;
    auto texture = DecodePictureText(text, kCanvasBounds, &error);
    if (texture) {
        if (texture->width() <= 0 || texture->width() > kCanvasWidth || texture->height() <= 0 ||
            texture->height() > kCanvasHeight)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    // The text codec of the web client takes the same hostile input.
    DecompressText(text, kCanvasBounds.maxPngBytes());
    return 0;
}
