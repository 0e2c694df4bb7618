/*
 * Converts between PNG bytes and the text that carries a picture, and checks incoming text stage
 * by stage. PictureTextToPng bounds the text length, decodes Base64, expands LZF under a limit and
 * then reads the PNG header, stopping with a reason at the first failure. The pixel data itself is
 * not decoded here.
 */
#include "drawing/picture_text.h"

#include <cstring>

#include "drawing/lzf_codec.h"
#include "text/base64.h"

namespace pendrix {

namespace {

void SetError(std::string* error, std::string text) {
    // Callers may pass no error string; it is written on failure and otherwise left as it was.
    if (error) *error = std::move(text);
}

uint32_t ReadBigEndian32(const uint8_t* p) {
    // Each byte is widened before its shift, so a high first byte does not overflow a signed int.
    // The bytes 0, 0, 0, 13 give 13.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::string CompressText(std::string_view compressedImg, std::string* error) {
    auto bytes = text::Base64Decode(compressedImg);
    if (!bytes) {
        SetError(error, "not Base64");
        return "";
    }
    return text::Base64Encode(lzf::Compress(*bytes));
}

std::string DecompressText(std::string_view compressedImg, size_t maxOutputBytes,
                           std::string* error) {
    auto bytes = text::Base64Decode(compressedImg);
    if (!bytes) {
        SetError(error, "not Base64");
        return "";
    }
    auto expanded = lzf::Decompress(*bytes, maxOutputBytes, error);
    if (!expanded) return "";
    return text::Base64Encode(*expanded);
}

std::optional<PngHeader> ReadPngHeader(std::span<const uint8_t> png) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the IHDR chunk: length 13, type, width, height, ...
    if (png.size() < 8 + 8 + 13 + 4) return std::nullopt;
    // The size check above makes the fixed offsets below readable, the last of them being byte 23.
    if (std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
    if (ReadBigEndian32(png.data() + 8) != 13) return std::nullopt;
    if (std::memcmp(png.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    // Width starts at 16: 8 bytes of signature, 4 of length and 4 of type; height follows it.
    return PngHeader{ReadBigEndian32(png.data() + 16), ReadBigEndian32(png.data() + 20)};
}

std::optional<std::vector<uint8_t>> PictureTextToPng(std::string_view text,
                                                     const PictureBounds& bounds,
                                                     std::string* error) {
    // Checked first because decoding takes memory in proportion to the text.
    if (text.size() > bounds.maxTextBytes()) {
        SetError(error, "picture text of " + std::to_string(text.size()) + " bytes is too long");
        return std::nullopt;
    }
    auto lzfBytes = text::Base64Decode(text);
    if (!lzfBytes) {
        SetError(error, "picture text is not Base64");
        return std::nullopt;
    }
    std::string lzfError;
    auto png = lzf::Decompress(*lzfBytes, bounds.maxPngBytes(), &lzfError);
    if (!png) {
        SetError(error, "picture text: " + lzfError);
        return std::nullopt;
    }
    auto header = ReadPngHeader(*png);
    if (!header) {
        SetError(error, "picture text does not hold a PNG");
        return std::nullopt;
    }
    // Compared as unsigned, so a huge width such as 0x80000000 stays huge and is refused instead
    // of turning negative.
    if (header->width == 0 || header->height == 0 ||
        header->width > static_cast<uint32_t>(bounds.maxWidth) ||
        header->height > static_cast<uint32_t>(bounds.maxHeight)) {
        SetError(error, "picture of " + std::to_string(header->width) + " x " +
                            std::to_string(header->height) + " is larger than the canvas");
        return std::nullopt;
    }
    return png;
}

std::string PngToPictureText(std::span<const uint8_t> png) {
    return text::Base64Encode(lzf::Compress(png));
}

}  // namespace pendrix
