/*
 * Decodes, validates, writes, counts and cuts UTF-8 by arithmetic on its bytes, with no state
 * between calls. DecodeUtf8 holds the strict rules, and the validator and the counters go through
 * it, so they agree on what a character is. Utf8Prefix and LastCharStart do not decode; they only
 * step back over continuation bytes.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace pendrix::text {
namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

// When it returns 0, *out is not written, so callers must test the result before they read the
// code point.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* out) {
    if (i >= s.size()) return 0;
    auto* p = reinterpret_cast<const uint8_t*>(s.data());
    uint8_t c = p[i];
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    std::size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // The subtraction cannot wrap, since i is below the size here. It keeps the loop below inside
    // the text.
    if (len > s.size() - i) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if (!IsContinuation(p[i + k])) return 0;
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Indexed by len; the first two entries are unused. C0 AF decodes to 0x2F, which is below 0x80
    // and so overlong.
    static constexpr uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *out = static_cast<char32_t>(cp);
    return len;
}

bool IsValidUtf8(std::string_view s) {
    auto* p = reinterpret_cast<const uint8_t*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Pictures are long runs of ASCII: 32 bytes at a time while no high bit is set, then
        // eight.
        while (i + 32 <= n) {
            uint64_t a, b, c, d;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, p + i + 8, 8);
            std::memcpy(&c, p + i + 16, 8);
            std::memcpy(&d, p + i + 24, 8);
            // The mask is the same in every byte, so byte order does not matter.
            if ((a | b | c | d) & 0x8080808080808080ull) break;
            i += 32;
        }
        while (i + 8 <= n) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            if (v & 0x8080808080808080ull) break;
            i += 8;
        }
        // The fast loops can end exactly at n, where p[i] would lie past the text.
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t used = DecodeUtf8(s, i, &cp);
        if (used == 0) return false;
        i += used;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t Utf8CharBytes(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    char32_t cp;
    std::size_t used = DecodeUtf8(s, i, &cp);
    return used != 0 ? used : 1;
}

std::size_t CodePointCount(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += Utf8CharBytes(s, i))
        ++count;
    return count;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        std::size_t used = DecodeUtf8(utf8, i, &cp);
        // cp is read only after a successful decode; otherwise it has no value.
        units += used != 0 && cp >= 0x10000 ? 2 : 1;
        i += used != 0 ? used : 1;
    }
    return units;
}

std::string_view Utf8Prefix(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    std::size_t n = maxBytes;
    // s[n] is the first byte left out; if it continues a character, the cut is inside one. "a€"
    // with a limit of 3 steps back to 1 and gives "a".
    while (n > 0 && IsContinuation(static_cast<unsigned char>(s[n])))
        --n;
    return s.substr(0, n);
}

std::size_t LastCharStart(std::string_view s) {
    if (s.empty()) return 0;
    std::size_t i = s.size() - 1;
    // A character is at most four bytes: a longer run of continuation bytes is not one.
    while (i > 0 && s.size() - i < 4 && IsContinuation(static_cast<unsigned char>(s[i])))
        --i;
    return i;
}

}  // namespace pendrix::text
