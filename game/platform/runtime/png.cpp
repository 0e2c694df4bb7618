// PNG encode (libpng, run-length zlib strategy, Up filter) and bounded PNG load.
//
// libpng reports errors by longjmp: everything that must survive one lives in heap objects
// reached through pointers set before setjmp, and no C++ object is created after it.
#include <png.h>
#include <zlib.h>

#include <algorithm>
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

// The read side. A picture comes from another client, and the work to decode it must be bounded
// by its pixels, not by what its zlib streams inflate to. So the chunks are walked here first,
// with every length checked against the bytes that are really there; libpng is given only the
// chunks that make the pixels (header, palette, transparency, image data), never a text or
// colour-profile chunk the game does not use, and nothing after the image data. Its progressive
// reader inflates the image data one row at a time and stops a row past the last one, so a row
// stream that goes on past the image inflates no more than the image: such a picture is refused
// (an encoder that means well ends the stream with its rows).
constexpr png_alloc_size_t kMaxChunkBytes = 256 * 1024;
constexpr size_t kSignatureBytes = 8;
constexpr size_t kHeaderBytes = kSignatureBytes + 25;  // the signature and a whole IHDR chunk
constexpr uint32_t kMaxChunkLength = 0x7fffffff;       // PNG's own bound on a chunk's length

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

struct ReadState {
    uint8_t* pixels;
    size_t stride;
    png_uint_32 height;
    int lastPass;
    bool rowsDone;
    char error[160];
    char warningAfterRows[160];
};

void ReadError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

// What libpng warns about once the rows are complete is the image data going on past them
// ("extra compressed data"), or a broken end of its stream.
void ReadWarning(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    if (state->rowsDone && state->warningAfterRows[0] == 0)
        std::snprintf(state->warningAfterRows, sizeof state->warningAfterRows, "%s", message);
}

void InfoReady(png_structp png, png_infop info) {
    auto* state = static_cast<ReadState*>(png_get_progressive_ptr(png));
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != state->stride) png_error(png, "unexpected row size");
    state->lastPass = passes - 1;
}

// With interlace handling on, libpng calls this for every row of every pass, new_row null
// where a pass leaves the row as it was; the last pass's last row completes the image.
void RowReady(png_structp png, png_bytep newRow, png_uint_32 row, int pass) {
    auto* state = static_cast<ReadState*>(png_get_progressive_ptr(png));
    if (row >= state->height || state->rowsDone) return;
    // Our rows start at the bottom: the PNG's top row goes last.
    if (newRow)
        png_progressive_combine_row(png, state->pixels + state->stride * (state->height - 1 - row),
                                    newRow);
    if (pass == state->lastPass && row == state->height - 1) state->rowsDone = true;
}

// Its own setjmp and only plain locals, so a longjmp skips no destructor.
bool Feed(png_structp png, png_infop info, const uint8_t* data, size_t size) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_process_data(png, info, const_cast<png_bytep>(data), size);
    return true;
}

bool Prepare(png_structp png, ReadState* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_progressive_read_fn(png, state, InfoReady, RowReady, nullptr);
    return true;
}

bool IsLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Hands libpng the chunks after the header that make the pixels, up to the end of the image
// data. Every chunk is checked to lie inside the data before any of it is passed on. True once
// the image's rows are complete.
bool FeedChunks(png_structp png, png_infop info, ReadState* state, std::span<const uint8_t> data,
                std::string* why) {
    size_t at = kHeaderBytes;
    bool inImageData = false;
    while (!state->rowsDone || inImageData) {
        if (data.size() - at < 12) break;
        const uint8_t* chunk = data.data() + at;
        const uint32_t length = Be32(chunk);
        if (length > kMaxChunkLength || length > data.size() - at - 12) break;
        const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
        const bool imageData = type == "IDAT";
        if (inImageData && !imageData) break;
        const size_t whole = size_t{length} + 12;
        at += whole;
        if (!imageData && type != "PLTE" && type != "tRNS") {
            if (!std::all_of(chunk + 4, chunk + 8, IsLetter)) {
                *why = "bad chunk type";
                return false;
            }
            // An ancillary chunk (lower-case first letter) is of no use to the pixels.
            if (chunk[4] >= 'a') continue;
            *why = type == "IEND" ? "no image data" : "unknown critical chunk " + std::string(type);
            return false;
        }
        inImageData = imageData;
        if (!Feed(png, info, chunk, whole)) {
            *why = state->error;
            return false;
        }
        if (state->warningAfterRows[0]) {
            *why = "the image data does not end with its last row";
            return false;
        }
    }
    if (state->rowsDone) return true;
    *why = inImageData ? "not enough image data" : "truncated";
    return false;
}

}  // namespace

std::shared_ptr<Texture> LoadPNG(std::span<const uint8_t> data, const PngLimits& limits,
                                 std::string* error) {
    auto fail = [&](std::string why) -> std::shared_ptr<Texture> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    static const uint8_t kSignature[kSignatureBytes] = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1a, '\n'};
    if (data.size() < kHeaderBytes || std::memcmp(data.data(), kSignature, kSignatureBytes) != 0)
        return fail("not a PNG");
    if (Be32(data.data() + 8) != 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return fail("bad PNG: no header chunk first");
    // Checked before libpng or any pixel memory is involved.
    const uint32_t w = Be32(data.data() + 16), h = Be32(data.data() + 20);
    if (w == 0 || h == 0 || int64_t{w} > limits.maxWidth || int64_t{h} > limits.maxHeight ||
        int64_t{w} * h > limits.maxPixels)
        return fail("PNG too large: " + std::to_string(w) + "x" + std::to_string(h));
    std::shared_ptr<Texture> texture;
    try {
        texture = std::make_shared<Texture>(static_cast<int>(w), static_cast<int>(h));
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " PNG");
    }

    auto state = std::make_unique<ReadState>(ReadState{
        reinterpret_cast<uint8_t*>(texture->pixels().data()), size_t{w} * 4, h, 0, false, {}, {}});
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), ReadError, ReadWarning);
    if (!png) return fail("out of memory for a PNG reader");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return fail("out of memory for a PNG reader");
    }
    std::string why;
    bool complete = false;
    if (!Prepare(png, state.get()) || !Feed(png, info, data.data(), kHeaderBytes))
        why = state->error;
    else
        complete = FeedChunks(png, info, state.get(), data, &why);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!complete) return fail("bad PNG: " + why);
    return texture;
}

}  // namespace pendrix
