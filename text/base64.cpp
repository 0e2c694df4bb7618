/*
 * Turns bytes into padded Base64 text and back. Encoding sizes the output first and fills it by
 * index, three bytes to four characters. Decoding maps each character to six bits through a table
 * built at compile time from the same alphabet, so the two directions cannot drift apart.
 */
#include "text/base64.h"

#include <array>

namespace pendrix::text {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeReverse() {
    std::array<uint8_t, 256> table{};
    for (auto& v : table)
        v = kInvalid;
    for (uint8_t i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<uint8_t, 256> kReverse = MakeReverse();

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.resize(Base64EncodedSize(bytes.size()));
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero. One left-over byte 0x4D gives v = 0x4D0000, indices 19
        // and 16, and the text "TQ==".
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // A non-empty text has at least four characters here, so size() - 2 is in range. A third "="
    // stays in the body and fails the table lookup.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(Base64DecodedBound(text.size()) - padding);
    const size_t body = text.size() - padding;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < body; ++i) {
        uint8_t v = kReverse[static_cast<uint8_t>(text[i])];
        if (v == kInvalid) return std::nullopt;
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
            // Drops the bits already written, so that after the loop acc holds only those no byte
            // took: "TR==" leaves 0001 and is refused.
            acc &= (1u << bits) - 1;
        }
    }
    // What is left must be the zero fill of the last group.
    if (acc != 0) return std::nullopt;
    return out;
}

}  // namespace pendrix::text
