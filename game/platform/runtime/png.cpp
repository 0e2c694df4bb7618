// PNG encode (libpng, run-length zlib strategy, Up filter) and bounded PNG load.
//
// libpng reports errors by longjmp: everything that must survive one lives in heap objects
// reached through pointers set before setjmp, and no C++ object is created after it.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

#include "platform/engine/texture.h"

namespace pendrix {

namespace {

struct WriteState {
    std::vector<uint8_t> out;
    std::vector<png_bytep> rows;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->out.insert(state->out.end(), data, data + length);
}

void FlushNothing(png_structp) {}

void SilentWarning(png_structp, png_const_charp) {}

}  // namespace

std::vector<uint8_t> EncodePNG(const Texture& texture) {
    if (texture.width() <= 0 || texture.height() <= 0) return {};
    auto state = std::make_unique<WriteState>();
    state->out.reserve(static_cast<size_t>(texture.width()) * texture.height() / 4 + 1024);
    // PNG stores the top row first; our rows start at the bottom.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(texture.GetPixels32().data());
    size_t stride = static_cast<size_t>(texture.width()) * 4;
    state->rows.resize(static_cast<size_t>(texture.height()));
    for (int r = 0; r < texture.height(); ++r)
        state->rows[static_cast<size_t>(r)] =
            const_cast<png_bytep>(base + stride * static_cast<size_t>(texture.height() - 1 - r));

    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, SilentWarning);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    WriteState* raw = state.get();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, raw, WriteBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(texture.width()),
                 static_cast<png_uint_32>(texture.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    png_write_image(png, raw->rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::move(state->out);
}

std::shared_ptr<Texture> LoadPNG(std::span<const uint8_t> data, const PngLimits& limits,
                                 std::string* error) {
    auto fail = [&](std::string why) -> std::shared_ptr<Texture> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data.size() < 33 || std::memcmp(data.data(), kSignature, 8) != 0) return fail("not a PNG");

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads the header chunks only: no pixel memory yet.
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return fail(std::string("bad PNG: ") + image.message);
    int64_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0 || w > limits.maxWidth || h > limits.maxHeight ||
        w * h > limits.maxPixels) {
        png_image_free(&image);
        return fail("PNG too large: " + std::to_string(w) + "x" + std::to_string(h));
    }
    image.format = PNG_FORMAT_RGBA;
    std::shared_ptr<Texture> texture;
    try {
        texture = std::make_shared<Texture>(static_cast<int>(w), static_cast<int>(h));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return fail("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " PNG");
    }
    auto* pixels = reinterpret_cast<uint8_t*>(texture->pixels().data());
    // A negative stride writes the PNG's top row last: our rows start at the bottom.
    auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    if (!png_image_finish_read(&image, nullptr, pixels, stride, nullptr)) {
        std::string why = std::string("bad PNG: ") + image.message;
        png_image_free(&image);
        return fail(why);
    }
    return texture;
}

}  // namespace pendrix
