// PNG encode (libpng, run-length zlib strategy, Up filter) and bounded PNG load.
//
// libpng reports errors by longjmp: everything that must survive one lives in heap objects
// reached through pointers set before setjmp, and no C++ object is created after it.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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

namespace {

// The read side, through libpng's low-level reader: a picture comes from another client, and
// the work to decode it must be bounded by its pixels, not by what its zlib streams inflate to.
// So the reader stops as soon as the image's rows are read (anything after them, a trailing
// bomb included, is never inflated), never decompresses ancillary chunks (text, colour
// profiles) that the game does not use, and caps what libpng may allocate for one chunk.
constexpr png_alloc_size_t kMaxChunkBytes = 256 * 1024;

struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char error[160];
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (n > state->size - state->pos) png_error(png, "truncated");
    std::memcpy(out, state->data + state->pos, n);
    state->pos += n;
}

void ReadError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

// Each stage has its own setjmp and only plain locals, so a longjmp skips no destructor.
bool ReadHeader(png_structp png, png_infop info, png_uint_32* w, png_uint_32* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, 64);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static const png_byte kSkipped[] = "iCCP\0zTXt\0iTXt\0tEXt\0sPLT\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
    png_read_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    return true;
}

bool ReadRows(png_structp png, png_infop info, uint8_t* pixels, size_t stride, png_uint_32 h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row size");
    // Our rows start at the bottom: the PNG's top row goes last.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 r = 0; r < h; ++r)
            png_read_row(png, pixels + stride * (h - 1 - r), nullptr);
    return true;
}

}  // namespace

std::shared_ptr<Texture> LoadPNG(std::span<const uint8_t> data, const PngLimits& limits,
                                 std::string* error) {
    auto fail = [&](std::string why) -> std::shared_ptr<Texture> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data.size() < 33 || std::memcmp(data.data(), kSignature, 8) != 0) return fail("not a PNG");

    auto state = std::make_unique<ReadState>(ReadState{data.data(), data.size(), 0, {}});
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), ReadError, SilentWarning);
    if (!png) return fail("out of memory for a PNG reader");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return fail("out of memory for a PNG reader");
    }
    png_set_read_fn(png, state.get(), ReadBytes);
    png_uint_32 w = 0, h = 0;
    bool headerRead = ReadHeader(png, info, &w, &h);
    auto done = [&] { png_destroy_read_struct(&png, &info, nullptr); };
    if (!headerRead) {
        std::string why = state->error;
        done();
        return fail("bad PNG: " + why);
    }
    if (w == 0 || h == 0 || int64_t{w} > limits.maxWidth || int64_t{h} > limits.maxHeight ||
        int64_t{w} * h > limits.maxPixels) {
        done();
        return fail("PNG too large: " + std::to_string(w) + "x" + std::to_string(h));
    }
    std::shared_ptr<Texture> texture;
    try {
        texture = std::make_shared<Texture>(static_cast<int>(w), static_cast<int>(h));
    } catch (const std::bad_alloc&) {
        done();
        return fail("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " PNG");
    }
    auto* pixels = reinterpret_cast<uint8_t*>(texture->pixels().data());
    bool rowsRead = ReadRows(png, info, pixels, size_t{w} * 4, h);
    std::string why = state->error;
    done();
    if (!rowsRead) return fail("bad PNG: " + why);
    return texture;
}

}  // namespace pendrix
