// The picture text: the drawing as it travels between clients, Base64 of the LZF compression of
// the canvas's PNG. This half knows bytes and text only (no engine), so that the decoder can be
// built on its own for fuzzing; picture_texture.h turns textures into picture texts and back.
//
// A picture text comes from another client and is hostile: every stage is bounded by what the
// largest honest picture of the canvas can need, and is checked before anything large is
// allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/limits.h"

namespace pendrix {

// The largest picture accepted: the canvas's size. An honest peer's PNG is never larger, and
// at worst (every pixel different) its stages are as protocol/limits.h counts them.
struct PictureBounds {
    int maxWidth;
    int maxHeight;
    size_t maxPngBytes() const { return protocol::WorstPngBytes(maxWidth, maxHeight); }
    size_t maxLzfBytes() const { return protocol::WorstLzfBytes(maxPngBytes()); }
    size_t maxTextBytes() const { return protocol::Base64Bytes(maxLzfBytes()); }
};

// Base64 text of some bytes -> Base64 text of their LZF compression. "" (and *error) when the
// argument is not Base64.
std::string CompressText(std::string_view compressedImg, std::string* error = nullptr);

// Base64 text of LZF bytes -> Base64 text of the expanded bytes, expanding to at most
// maxOutputBytes. "" (and *error) for bad Base64 or an LZF stream that is corrupt or expands
// past the bound.
std::string DecompressText(std::string_view compressedImg, size_t maxOutputBytes,
                           std::string* error = nullptr);

// The PNG bytes of a picture text (text -> Base64 -> LZF -> PNG header check). nullopt (and
// *error) when any stage fails or the PNG is not one whose header fits the bounds.
std::optional<std::vector<uint8_t>> PictureTextToPng(std::string_view text,
                                                     const PictureBounds& bounds,
                                                     std::string* error = nullptr);

// The picture text of PNG bytes.
std::string PngToPictureText(std::span<const uint8_t> png);

struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
};
// The signature and the IHDR chunk that must open a PNG; nullopt if they are not there.
std::optional<PngHeader> ReadPngHeader(std::span<const uint8_t> png);

}  // namespace pendrix
