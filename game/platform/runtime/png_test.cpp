// PNG encode and bounded load.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <random>

#include "platform/engine/texture.h"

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

// A chunk as a PNG stores it: length, type, data, CRC.
std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<uint8_t>(v >> s));
    };
    be32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()))));
    return out;
}

// The work of a load is bounded by the picture's pixels: compressed text and colour-profile
// chunks that inflate to megabytes each are skipped unread, and nothing after the image's rows
// is looked at (a trailing bomb, or junk, or no end chunk at all).
TEST(Png, CompressedChunksAndWhatFollowsTheRowsAreNeverInflated) {
    Texture t = Noise(40, 30, 4);
    auto honest = EncodePNG(t);
    // 8 MB of zeros in a few kilobytes.
    std::vector<uint8_t> zeros(8'000'000);
    uLongf size = compressBound(static_cast<uLong>(zeros.size()));
    std::vector<uint8_t> deflated(size);
    ASSERT_EQ(compress2(deflated.data(), &size, zeros.data(), static_cast<uLong>(zeros.size()), 9),
              Z_OK);
    deflated.resize(size);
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

// One deflate stream of the given bytes followed by `zeros` zero bytes, built in small steps so
// that hundreds of megabytes never sit in memory.
std::vector<uint8_t> DeflateThenZeros(const std::vector<uint8_t>& head, uint64_t zeros) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return {};
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(1 << 16);
    std::vector<uint8_t> zeroBlock(1 << 20);
    auto pump = [&](const uint8_t* in, size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    pump(head.data(), head.size(), Z_NO_FLUSH);
    for (uint64_t left = zeros; left > 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeroBlock.size()));
        pump(zeroBlock.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// However much a picture's compressed chunks would inflate to, a load inflates the image's rows
// and not much more: here the colour profile holds 16 MB of zeros, and the text before or after
// the rows 512 MB.
TEST(Png, LoadInflatesTheRowsAndNotTheBomb) {
    const int w = 40, h = 30;
    Texture t = Noise(w, h, 5);
    const uint64_t rowBytes = uint64_t{h} * (1 + w * 4);
    // The PNG's rows as the encoder would filter them (filter 0), top row first.
    std::vector<uint8_t> rows;
    auto* pixels = reinterpret_cast<const uint8_t*>(t.GetPixels32().data());
    for (int r = 0; r < h; ++r) {
        rows.push_back(0);
        const uint8_t* row = pixels + size_t{w} * 4 * (h - 1 - r);
        rows.insert(rows.end(), row, row + w * 4);
    }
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
    auto idat = [](const std::vector<uint8_t>& stream) {
        std::vector<uint8_t> all;
        for (size_t at = 0; at < stream.size(); at += 32768) {
            auto end = stream.begin() + static_cast<long>(std::min(stream.size(), at + 32768));
            auto chunk =
                Chunk("IDAT", std::vector<uint8_t>(stream.begin() + static_cast<long>(at), end));
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        return all;
    };
    auto honest = EncodePNG(t);
    const std::vector<uint8_t> ihdr(honest.begin(), honest.begin() + 33);
    const auto rowStream = idat(DeflateThenZeros(rows, 0));
    const auto iend = Chunk("IEND", {});
    const auto iccp = Chunk("iCCP", named({'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0}));
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> parts;
    } cases[] = {
        {"colour profile", {ihdr, iccp, rowStream, iend}},
        {"compressed text before the rows", {ihdr, text("zTXt"), text("iTXt"), rowStream, iend}},
        {"compressed text after the rows", {ihdr, rowStream, text("zTXt"), text("iTXt"), iend}},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> png;
        for (auto& part : c.parts)
            png.insert(png.end(), part.begin(), part.end());
        g_inflatedBytes = 0;
        std::string error;
        auto back = LoadPNG(png, {}, &error);
        uint64_t inflated = g_inflatedBytes;
        ASSERT_TRUE(back) << c.what << ": " << error;
        EXPECT_TRUE(
            std::equal(t.GetPixels32().begin(), t.GetPixels32().end(), back->GetPixels32().begin()))
            << c.what;
        EXPECT_GE(inflated, rowBytes) << c.what << ": libpng's inflate calls were not counted";
        EXPECT_LE(inflated, 2 * rowBytes + 4096) << c.what << ": " << png.size() << " bytes";
    }
}

}  // namespace
}  // namespace pendrix
