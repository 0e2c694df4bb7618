// PNG encode and bounded load.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <random>

#include "platform/engine/texture.h"
#include "platform/runtime/png_crafting.h"

// Stands in for zlib's inflate in this binary (which exports it, so libpng's calls land here) and
// counts the bytes every call produces: the work of a load, measured without a clock.
static std::atomic<uint64_t> g_inflatedBytes{0};

extern "C" int inflate(z_streamp stream, int flush) {
    using Inflate = int (*)(z_streamp, int);
    static const auto real = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
    if (!real) return Z_STREAM_ERROR;
    uLong before = stream ? stream->total_out : 0;
    int result = real(stream, flush);
    if (stream) g_inflatedBytes += stream->total_out - before;
    return result;
}

namespace pendrix {
namespace {

using namespace png_crafting;

Texture Noise(int w, int h, unsigned seed) {
    Texture t(w, h);
    std::mt19937 random(seed);
    for (auto& p : t.pixels())
        p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
             static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
    return t;
}

TEST(Png, IdenticalPixelsGiveIdenticalBytesAndRoundTripExactly) {
    Texture a = Noise(97, 61, 1);
    Texture b(97, 61);
    ASSERT_TRUE(b.SetPixels32(a.GetPixels32()));
    auto pngA = EncodePNG(a);
    auto pngB = EncodePNG(b);
    ASSERT_FALSE(pngA.empty());
    EXPECT_EQ(pngA, pngB);
    EXPECT_EQ(pngA, EncodePNG(a));

    auto back = LoadPNG(pngA, {});
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 97);
    ASSERT_EQ(back->height(), 61);
    EXPECT_TRUE(
        std::equal(a.GetPixels32().begin(), a.GetPixels32().end(), back->GetPixels32().begin()))
        << "translucent pixels included: no premultiplication, no gamma";
}

TEST(Png, TopRowComesFirstInTheFile) {
    Texture t(3, 2, {0, 0, 0, 255});
    t.SetPixel(0, 1, {255, 0, 0, 255});  // top-left
    auto png = EncodePNG(t);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rows(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr));
    EXPECT_EQ(rows[0], 255) << "first stored row is the texture's top row";
    EXPECT_EQ(rows[3 * 4], 0) << "second row starts black";
}

// Pixels a PNG of the colour type can hold: grey from the red channel, opaque where the type has
// no alpha, and for palettes one of six colours (two of them translucent, through tRNS).
Color32 Representable(Color32 p, int colourType) {
    static const Color32 kPalette[] = {{255, 0, 0, 255},     {0, 128, 0, 255}, {0, 0, 255, 40},
                                       {250, 250, 250, 255}, {9, 9, 9, 0},     {200, 100, 0, 255}};
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
            return {p.r, p.r, p.r, 255};
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return {p.r, p.r, p.r, p.a};
        case PNG_COLOR_TYPE_RGB:
            return {p.r, p.g, p.b, 255};
        case PNG_COLOR_TYPE_PALETTE:
            return kPalette[p.r % 6];
        default:
            return p;
    }
}

// The texture written by libpng in another colour type, bit depth or with interlacing, the way
// a picture from elsewhere may come.
std::vector<uint8_t> EncodeAs(const Texture& t, int colourType, int bitDepth, bool interlaced) {
    const int w = t.width(), h = t.height();
    const int channels = colourType == PNG_COLOR_TYPE_GRAY         ? 1
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : colourType == PNG_COLOR_TYPE_PALETTE    ? 1
                                                                   : 4;
    const int bytes = bitDepth / 8;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Color32 p = t.GetPixel(x, h - 1 - y);
            uint8_t values[4] = {p.r, p.g, p.b, p.a};
            if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) values[1] = p.a;
            if (colourType == PNG_COLOR_TYPE_PALETTE) {
                size_t index = 0;
                while (index < palette.size() &&
                       (palette[index].red != p.r || palette[index].green != p.g ||
                        palette[index].blue != p.b || alphas[index] != p.a))
                    ++index;
                if (index == palette.size()) {
                    palette.push_back({p.r, p.g, p.b});
                    alphas.push_back(p.a);
                }
                values[0] = static_cast<uint8_t>(index);
            }
            for (int c = 0; c < channels; ++c)
                for (int b = 0; b < bytes; ++b)
                    rows[static_cast<size_t>(y)].push_back(values[c]);  // 16 bits: v * 257
        }
    }
    std::vector<png_bytep> rowPointers;
    for (auto& row : rows)
        rowPointers.push_back(row.data());
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bitDepth,
                 colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Any colour type, 16-bit channels and interlacing load as the same RGBA pixels; interlaced
// pictures in sizes where some of the seven passes are empty, too.
TEST(Png, EveryColourTypeDepthAndInterlacingLoadsAsRgba) {
    struct Case {
        int colourType;
        int bitDepth;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, 8},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {PNG_COLOR_TYPE_RGB, 8},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16}, {PNG_COLOR_TYPE_PALETTE, 8},    {PNG_COLOR_TYPE_GRAY, 16},
    };
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {9, 9}, {40, 30}};
    for (auto kind : kinds)
        for (bool interlaced : {false, true})
            for (auto [w, h] : sizes) {
                Texture t = Noise(w, h, static_cast<unsigned>(w * 31 + h));
                for (auto& p : t.pixels())
                    p = Representable(p, kind.colourType);
                auto png = EncodeAs(t, kind.colourType, kind.bitDepth, interlaced);
                std::string error;
                auto back = LoadPNG(png, {}, &error);
                std::string what = "colour type " + std::to_string(kind.colourType) + ", " +
                                   std::to_string(kind.bitDepth) + " bits, " +
                                   (interlaced ? "interlaced " : "") + std::to_string(w) + "x" +
                                   std::to_string(h);
                ASSERT_TRUE(back) << what << ": " << error;
                EXPECT_TRUE(std::equal(t.GetPixels32().begin(), t.GetPixels32().end(),
                                       back->GetPixels32().begin()))
                    << what;
            }
}

// A PNG signature, an IHDR chunk declaring the given size, and a token IDAT: what a reader sees
// before it would have to allocate the pixels.
std::vector<uint8_t> HeaderOnly(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<uint8_t>(v >> s));
    };
    auto chunk = [&](const char* type, std::vector<uint8_t> data) {
        be32(static_cast<uint32_t>(data.size()));
        size_t typeAt = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        be32(static_cast<uint32_t>(
            crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()))));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back(static_cast<uint8_t>(v >> s));
    for (uint8_t b : {8, 6, 0, 0, 0})
        ihdr.push_back(b);
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x01, 0x00});
    chunk("IEND", {});
    return out;
}

TEST(Png, RejectsWhatIsTooLargeOrNotAPng) {
    std::string error;
    // 100,000 x 100,000 pixels would be 40 GB: refused from the header alone.
    EXPECT_FALSE(LoadPNG(HeaderOnly(100000, 100000), {}, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << "[" << error << "]";

    auto png = EncodePNG(Noise(64, 48, 2));
    struct Case {
        const char* what;
        PngLimits limits;
        bool accepted;
    } cases[] = {
        {"inside every limit", {64, 48, 64 * 48}, true},
        {"too wide", {63, 4096, 1 << 24}, false},
        {"too tall", {4096, 47, 1 << 24}, false},
        {"too many pixels", {4096, 4096, 64 * 48 - 1}, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(static_cast<bool>(LoadPNG(png, c.limits)), c.accepted) << c.what;

    std::vector<uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    std::vector<uint8_t> corrupt = png;
    corrupt[corrupt.size() / 2] ^= 0xff;
    std::vector<uint8_t> junk(200);
    std::mt19937 random(3);
    for (auto& b : junk)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> signatureThenJunk = junk;
    std::memcpy(signatureThenJunk.data(), png.data(), 8);
    for (auto* bad : {&truncated, &corrupt, &junk, &signatureThenJunk}) {
        error.clear();
        EXPECT_FALSE(LoadPNG(*bad, {}, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(LoadPNG({}, {}));
}

// The work of a load is bounded by the picture's pixels: compressed text and colour-profile
// chunks that inflate to megabytes each are skipped unread, and nothing after the image's rows
// is looked at (a trailing bomb, or junk, or no end chunk at all).
TEST(Png, CompressedChunksAndWhatFollowsTheRowsAreNeverInflated) {
    Texture t = Noise(40, 30, 4);
    auto honest = EncodePNG(t);
    // 8 MB of zeros in a few kilobytes.
    const auto deflated = CompressedZeros(8'000'000);
    ASSERT_FALSE(deflated.empty());
    auto named = [&](const char* name) {
        std::vector<uint8_t> data(name, name + std::strlen(name) + 1);
        data.push_back(0);  // compression method
        data.insert(data.end(), deflated.begin(), deflated.end());
        return data;
    };
    // Signature and IHDR are the first 33 bytes; the IEND chunk the last 12.
    std::vector<uint8_t> bomb(honest.begin(), honest.begin() + 33);
    for (int i = 0; i < 40; ++i) {
        auto z = Chunk("zTXt", named("Comment"));
        bomb.insert(bomb.end(), z.begin(), z.end());
    }
    auto icc = Chunk("iCCP", named("profile"));
    bomb.insert(bomb.end(), icc.begin(), icc.end());
    bomb.insert(bomb.end(), honest.begin() + 33, honest.end() - 12);
    for (int i = 0; i < 40; ++i) {
        auto z = Chunk("zTXt", named("Comment"));
        bomb.insert(bomb.end(), z.begin(), z.end());
    }
    // A last chunk that claims two gigabytes, and the file ends.
    for (int b : {0x7f, 0xff, 0xff, 0xf0, int('z'), int('T'), int('X'), int('t'), 0x78, 0x9c})
        bomb.push_back(static_cast<uint8_t>(b));
    std::string error;
    auto back = LoadPNG(bomb, {}, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(
        std::equal(t.GetPixels32().begin(), t.GetPixels32().end(), back->GetPixels32().begin()));
}

// Chunk lengths are checked against the bytes really there before libpng sees a chunk: a length
// that lies, before or inside the image data, is a refusal at once, not a wait for more data or a
// buffer grown to the claimed size; so are chunks no reader should meet before the image.
TEST(Png, LyingLengthsAndMisplacedChunksAreRefusedAtOnce) {
    auto honest = EncodePNG(Noise(40, 30, 6));
    const std::vector<uint8_t> header(honest.begin(), honest.begin() + 33);
    const std::vector<uint8_t> imageData(honest.begin() + 33, honest.end() - 12);
    // The first half of the row stream (the encoder writes one IDAT chunk: its data is the stream).
    const auto firstHalf =
        Chunk("IDAT", std::vector<uint8_t>(
                          imageData.begin() + 8,
                          imageData.begin() + 8 + static_cast<long>((imageData.size() - 12) / 2)));
    auto claim = [](uint32_t length, const char* type) {
        std::vector<uint8_t> out;
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<uint8_t>(length >> s));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), 64, 0x55);
        return out;
    };
    const auto iend = Chunk("IEND", {});
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> parts;
        const char* says;
    } cases[] = {
        {"text chunk claiming 2 GB before the image",
         {header, claim(0x7ffffff0, "tEXt")},
         "truncated"},
        {"length past PNG's bound",
         {header, claim(0xffffffff, "tEXt"), imageData, iend},
         "truncated"},
        {"image data chunk claiming 2 GB", {header, claim(0x7ffffff0, "IDAT")}, "truncated"},
        {"half the rows, then a chunk claiming 2 GB",
         {header, firstHalf, claim(0x7ffffff0, "IDAT")},
         "not enough image data"},
        {"half the rows, then the end",
         {header, Chunk("IDAT", {0x78, 0x01}), iend},
         "not enough image data"},
        {"end before any image data", {header, iend, imageData}, "no image data"},
        {"unknown critical chunk",
         {header, Chunk("XXXX", {1, 2, 3}), imageData, iend},
         "unknown critical chunk XXXX"},
        {"chunk type that is not letters",
         {header, Chunk("t\x01Xt", {}), imageData, iend},
         "bad chunk type"},
    };
    for (auto& c : cases) {
        const auto png = Joined(c.parts);
        std::string error;
        EXPECT_FALSE(LoadPNG(png, {}, &error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": [" << error << "]";
    }
}

// However much a picture's compressed chunks would inflate to, a load inflates the image's rows
// and not much more: here the colour profile holds 16 MB of zeros, the text before or after the
// rows 512 MB, and a row stream goes on for 256 MB past the last row (refused: no encoder that
// means well writes one).
TEST(Png, LoadInflatesTheRowsAndNotTheBomb) {
    const int w = 40, h = 30;
    Texture t = Noise(w, h, 5);
    const uint64_t rowBytes = uint64_t{h} * (1 + w * 4);
    const auto rows = UnfilteredRows(t);
    auto deflatedBomb = DeflateThenZeros({}, 16 << 20);
    auto named = [&](std::vector<uint8_t> prefix) {
        prefix.insert(prefix.end(), deflatedBomb.begin(), deflatedBomb.end());
        return prefix;
    };
    auto text = [&](const char* type) {
        std::vector<uint8_t> all;
        for (int i = 0; i < 16; ++i) {
            auto chunk =
                std::strcmp(type, "zTXt") == 0
                    ? Chunk("zTXt", named({'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}))
                    : Chunk("iTXt", named({'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0}));
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        return all;
    };
    auto idat = [](const std::vector<uint8_t>& stream) { return IdatChunks(stream, 32768); };
    auto honest = EncodePNG(t);
    const std::vector<uint8_t> ihdr(honest.begin(), honest.begin() + 33);
    const auto rowStream = idat(DeflateThenZeros(rows, 0));
    const auto iend = Chunk("IEND", {});
    const auto iccp = Chunk("iCCP", named({'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0}));
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> parts;
        bool loads = true;
    } cases[] = {
        {"colour profile", {ihdr, iccp, rowStream, iend}},
        {"compressed text before the rows", {ihdr, text("zTXt"), text("iTXt"), rowStream, iend}},
        {"compressed text after the rows", {ihdr, rowStream, text("zTXt"), text("iTXt"), iend}},
        {"row stream going on past the last row",
         {ihdr, idat(DeflateThenZeros(rows, 256ull << 20)), iend},
         false},
    };
    for (auto& c : cases) {
        const auto png = Joined(c.parts);
        g_inflatedBytes = 0;
        std::string error;
        auto back = LoadPNG(png, {}, &error);
        uint64_t inflated = g_inflatedBytes;
        if (c.loads) {
            ASSERT_TRUE(back) << c.what << ": " << error;
            EXPECT_TRUE(std::equal(t.GetPixels32().begin(), t.GetPixels32().end(),
                                   back->GetPixels32().begin()))
                << c.what;
        } else {
            EXPECT_FALSE(back) << c.what;
            EXPECT_NE(error.find("does not end with its last row"), std::string::npos) << error;
        }
        EXPECT_GE(inflated, rowBytes) << c.what << ": libpng's inflate calls were not counted";
        EXPECT_LE(inflated, 2 * rowBytes + 4096) << c.what << ": " << png.size() << " bytes";
    }
}

}  // namespace
}  // namespace pendrix
