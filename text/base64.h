// Standard Base64 for the whole tree (RFC 4648: "+" and "/", "=" padding, no line breaks).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendrix::text {

std::string Base64Encode(std::span<const uint8_t> bytes);

// Strict: the length must be a multiple of 4, only the alphabet, "=" only as the last one or two
// characters, and the unused bits of the last group zero (the one canonical text for the
// bytes). nullopt for anything else.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// Bytes that a text of this length decodes to at most.
constexpr size_t Base64DecodedBound(size_t textLength) {
    return textLength / 4 * 3;
}
constexpr size_t Base64EncodedSize(size_t byteCount) {
    return 4 * ((byteCount + 2) / 3);
}

}  // namespace pendrix::text
