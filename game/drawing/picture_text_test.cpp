/*
 * Checks the way from bytes to picture text layer by layer: Base64 against fixed vectors, LZF
 * against a second expander, then whole textures through PNG, LZF and Base64 and back.
 * ReferenceExpand reads the same streams as lzf::Decompress, so a mistake shared by the compressor
 * and its own decompressor would still show. The random generators have fixed seeds, so a failing
 * run repeats. The size limits are tried from both sides: exactly at the bound must pass, one step
 * beyond must fail with the expected reason.
 */
#include "drawing/picture_text.h"

#include <gtest/gtest.h>

#include <random>

#include "drawing/canvas_size.h"
#include "drawing/lzf_codec.h"
#include "drawing/picture_texture.h"
#include "text/base64.h"

namespace pendrix {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// An LZF expander written from the format alone, to check that the stream liblzf writes is the
// standard one. Control byte c: below 32, a literal run of c + 1 bytes follows; otherwise a
// back-reference of (c >> 5) + 2 bytes (7 means "add the next byte"), whose distance minus one
// is (c & 31) << 8 plus the next byte.
std::optional<Bytes> ReferenceExpand(const Bytes& in) {
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        unsigned c = in[i++];
        if (c < 32) {
            size_t n = c + 1;
            // A run needs all its bytes in the stream: {5, 'a', 'b'} promises 6 literals with 2
            // left, so 1 + 6 > 3 and the stream is refused.
            if (i + n > in.size()) return std::nullopt;
            out.insert(out.end(), in.begin() + i, in.begin() + i + n);
            i += n;
            continue;
        }
        size_t len = c >> 5;
        // The extra length byte comes before the distance byte, so it must be read first. With 255
        // in it the length is 7 + 255 + 2 = 264, the longest one reference can give.
        if (len == 7) {
            if (i >= in.size()) return std::nullopt;
            len += in[i++];
        }
        len += 2;
        if (i >= in.size()) return std::nullopt;
        // The distance runs from 1 to (31 << 8) + 255 + 1 = 8192.
        size_t distance = ((c & 31u) << 8) + in[i++] + 1;
        if (distance > out.size()) return std::nullopt;
        // One byte at a time, since the source may overlap what this loop writes: after "abc",
        // distance 3 and length 10 give "abcabcabca". out.size() grows with each push, which moves
        // the source along; a block copy would read bytes not yet written.
        for (size_t k = 0; k < len; ++k)
            out.push_back(out[out.size() - distance]);
    }
    return out;
}

// Values run from 0 to alphabet - 1. A small alphabet repeats itself and so gives the compressor
// references to find; 256 leaves it almost nothing but literals.
Bytes RandomBytes(size_t n, std::mt19937& rng, int alphabet) {
    Bytes b(n);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    for (auto& v : b)
        v = static_cast<uint8_t>(pick(rng));
    return b;
}

TEST(Base64, MatchesTheRfcVectorsBothWays) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(text::Base64Encode(ToBytes(plain)), encoded);
        auto decoded = text::Base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, ToBytes(plain));
    }
    // Every byte value once; 256 = 85 * 3 + 1, so the text also ends in a padded group.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(*text::Base64Decode(text::Base64Encode(all)), all);
}

TEST(Base64, RejectsEverythingButTheCanonicalText) {
    // "Zh==" and "Zm9=" have the right shape but nonzero bits below the last whole byte, so
    // accepting them would give one byte string several texts. The others break the padding, the
    // length or the alphabet; '-' and '_' belong to the URL variant.
    for (const char* bad : {"Zg=", "Zg===", "Z===", "====", "Zh==", "Zm9=", "Zm=v", "Zm9v\n",
                            "Zm9-", "Zm9_", " Zm9v", "Zm9vYg==Zm9v", "Zg==Zg=="}) {
        EXPECT_FALSE(text::Base64Decode(bad)) << bad;
    }
}

TEST(Lzf, RoundTripsRandomInputsOfEverySize) {
    std::mt19937 rng(7);
    // 31, 32 and 33 surround the longest literal run, 32 bytes; 65543 lies just past 64 KiB.
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{31}, size_t{32}, size_t{33},
                     size_t{1000}, size_t{65543}, size_t{2} << 20}) {
        for (int alphabet : {2, 256}) {
            Bytes x = RandomBytes(n, rng, alphabet);
            std::string text = text::Base64Encode(x);
            std::string packed = CompressText(text);
            std::string error;
            // The limit is exactly the original size, so this also proves that output which just
            // fills the bound is accepted.
            EXPECT_EQ(DecompressText(packed, x.size(), &error), text) << n << " " << error;
            if (n < 2) {
                EXPECT_EQ(packed, text) << "inputs under 2 bytes pass unchanged";
            }
            auto stream = text::Base64Decode(packed);
            ASSERT_TRUE(stream);
            // Below 2 bytes the packed text holds the plain bytes rather than an LZF stream, so
            // there is nothing for the expander to read.
            if (n >= 2) {
                auto expanded = ReferenceExpand(*stream);
                ASSERT_TRUE(expanded) << n;
                EXPECT_EQ(*expanded, x) << n;
            }
        }
    }
}

TEST(Lzf, ExpandsAStreamWrittenByHand) {
    // "abc", then 10 bytes from 3 back (overlapping), then 264 bytes from 1 back.
    Bytes stream = {2, 'a', 'b', 'c', 7 << 5, 10 - 9, 3 - 1, 7 << 5, 264 - 9, 1 - 1};
    // Lengths of 9 and more are stored less 9 in the extra byte, so 10 is stored as 1 and 264 as
    // 255. The first 13 characters are 3 literals and 10 copied; they end in 'a', which the
    // reference at distance 1 then repeats.
    Bytes expected = ToBytes("abcabcabcabca" + std::string(264, 'a'));
    std::string error;
    auto out = lzf::Decompress(stream, 10000, &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(*out, expected);
    EXPECT_EQ(*ReferenceExpand(stream), expected);
}

TEST(Lzf, CompressionIsRepeatable) {
    std::mt19937 rng(11);
    Bytes a = RandomBytes(300000, rng, 6);
    Bytes b = RandomBytes(300000, rng, 6);
    Bytes first = lzf::Compress(a);
    // Puts other data through the compressor between the two runs: if anything left over from an
    // earlier call influenced the output, the second stream of a would differ. Identical pixels
    // giving identical text depends on this.
    lzf::Compress(b);
    EXPECT_EQ(lzf::Compress(a), first);
}

TEST(Lzf, HostileStreamsEndWithAnErrorWithinTheBound) {
    // One literal, then back-references of 264 bytes: 3 stream bytes expand to 264.
    Bytes bomb = {0, 'x'};
    for (int i = 0; i < 3000; ++i) {
        bomb.push_back(7 << 5);
        bomb.push_back(255);
        bomb.push_back(0);
    }
    // 9002 stream bytes stand for 792001, about 88 times as many. One byte less than that as the
    // limit must fail, and the exact size must pass.
    const size_t expandedSize = 1 + 3000 * 264;
    std::string error;
    EXPECT_FALSE(lzf::Decompress(bomb, expandedSize - 1, &error));
    EXPECT_NE(error.find("expands beyond"), std::string::npos) << error;
    EXPECT_EQ(lzf::Decompress(bomb, expandedSize)->size(), expandedSize);

    struct Case {
        const char* what;
        Bytes stream;
    };
    const Case corrupt[] = {
        {"literal run past the end", {5, 'a', 'b'}},
        {"reference before the start", {0, 'a', 1 << 5, 5}},
        {"reference with its distance byte missing", {0, 'a', 1 << 5}},
    };
    for (const auto& c : corrupt) {
        // Without this, the message left by the case before could satisfy the comparison below.
        error.clear();
        // The limit of 1 MiB is far above what these few bytes could expand to, so the size cannot
        // be the reason for the failure.
        EXPECT_FALSE(lzf::Decompress(c.stream, 1 << 20, &error)) << c.what;
        EXPECT_EQ(error, "corrupt LZF stream") << c.what;
    }
}

// Each channel varies in its own way, so swapped channels or axes would show. The casts wrap at
// 256, and alpha falls from 255 at x = 0 to 0 at x = 255, so transparent pixels must keep their
// colour too.
Texture Pattern(int w, int h) {
    Texture t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            t.SetPixel(
                x, y,
                Color32{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 13),
                        static_cast<uint8_t>((x ^ y) & 0xF0), static_cast<uint8_t>(255 - x)});
    return t;
}

TEST(PictureText, DecodesToTheExactPixels) {
    Texture picture = Pattern(kCanvasWidth, kCanvasHeight);
    std::string text = EncodePictureText(picture);
    // A second texture is built on purpose: the text may depend on the pixels alone, not on the
    // object.
    EXPECT_EQ(EncodePictureText(Pattern(kCanvasWidth, kCanvasHeight)), text)
        << "identical pixels give identical text";
    EXPECT_NE(EncodePngText(picture), text);
    std::string error;
    auto decoded = DecodePictureText(text, kCanvasBounds, &error);
    ASSERT_TRUE(decoded) << error;
    ASSERT_EQ(decoded->width(), kCanvasWidth);
    ASSERT_EQ(decoded->height(), kCanvasHeight);
    auto a = picture.GetPixels32();
    auto b = decoded->GetPixels32();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    // The text codecs of the game's web client make the same text from the PNG's Base64.
    EXPECT_EQ(CompressText(EncodePngText(picture)), text);
}

// The bounds are those of the largest honest picture: a canvas of pure noise, which no stage can
// compress, still passes them, and its text fits the relay's message limit.
TEST(PictureText, NoiseOverTheWholeCanvasStaysWithinTheBounds) {
    Texture noise(kCanvasWidth, kCanvasHeight);
    std::mt19937 rng(3);
    for (auto& p : noise.pixels())
        p = Color32{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                    static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    // Encoded in two steps, unlike EncodePictureText, so that the PNG and the text can each be
    // held against its own bound.
    Bytes png = EncodePNG(noise);
    std::string text = PngToPictureText(png);
    EXPECT_LE(png.size(), kCanvasBounds.maxPngBytes());
    EXPECT_LE(text.size(), kCanvasBounds.maxTextBytes());
    EXPECT_LE(text.size(), protocol::kMaxPictureTextBytes);
    std::string error;
    auto decoded = DecodePictureText(text, kCanvasBounds, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_TRUE(std::equal(noise.GetPixels32().begin(), noise.GetPixels32().end(),
                           decoded->GetPixels32().begin()));
}

TEST(PictureText, RejectsHostileTextsBeforeLargeAllocations) {
    const PictureBounds small{64, 32};
    auto pictureOf = [](Bytes png) { return PngToPictureText(png); };
    Bytes png = EncodePNG(Pattern(64, 32));
    Bytes huge = png;  // the same PNG, its header claiming 100000 x 100000
    // After the 8-byte signature and the chunk's length and type, the PNG width starts at byte 16
    // and the height at 20, big-endian: 0x000186A0 is 100000. The header's checksum is left as it
    // was, yet the reason expected below is the size.
    for (int i : {16, 20}) {
        huge[i] = 0;
        huge[i + 1] = 0x01;
        huge[i + 2] = 0x86;
        huge[i + 3] = 0xA0;
    }
    // Half the file keeps the header with its allowed size, so the failure has to come from the
    // missing data.
    Bytes truncated(png.begin(), png.begin() + png.size() / 2);
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"bad Base64", "Zm9v!", "not Base64"},
        {"corrupt LZF", text::Base64Encode(Bytes{5, 'a', 'b'}), "corrupt LZF stream"},
        {"not a PNG", pictureOf(ToBytes("GIF89a, certainly not a PNG at all")),
         "does not hold a PNG"},
        {"larger than the canvas", pictureOf(huge), "larger than the canvas"},
        {"wider than the canvas", pictureOf(EncodePNG(Pattern(65, 32))), "larger than the canvas"},
        {"truncated PNG", pictureOf(truncated), "PNG"},
        {"too long to be a picture", std::string(small.maxTextBytes() + 4, 'A'), "too long"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(DecodePictureText(c.text, small, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The untouched 64 x 32 PNG fills the bounds exactly and passes, so the refusals above come
    // from what each case changed.
    EXPECT_TRUE(DecodePictureText(pictureOf(png), small));
}

}  // namespace
}  // namespace pendrix
