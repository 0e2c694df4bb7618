/*
 * Checks UTF-8 text and usernames and builds a case-folded key from a name. The public functions
 * first run Decode, which yields code points or, for malformed input, the lone marker kInvalid.
 * The two checks refuse that marker, while NameKey answers it with the input bytes unchanged. No
 * state is kept between calls.
 */
#include "names.h"

#include <cstdint>
#include <vector>

namespace pendrix::api {
namespace {

// Cannot collide with a decoded character, since Decode accepts nothing above 0x10FFFF.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Strict decoder: no overlong forms, no surrogates, nothing above U+10FFFF.
std::vector<char32_t> Decode(std::string_view s) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto b0 = static_cast<unsigned char>(s[i]);
        int len = b0 < 0x80           ? 1
                  : (b0 >> 5) == 0x6  ? 2
                  : (b0 >> 4) == 0xE  ? 3
                  : (b0 >> 3) == 0x1E ? 4
                                      : 0;
        // Length 0 means a stray continuation byte or a lead byte of 0xF8 and up. One bad sequence
        // discards everything decoded so far, so callers never see a partial result.
        if (len == 0 || i + len > s.size()) return {kInvalid};
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (int k = 1; k < len; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return {kInvalid};
            cp = (cp << 6) | (b & 0x3F);
        }
        // Indexed by sequence length: C3 89 gives (3 << 6) | 9 = 0xC9, at least 0x80 and accepted,
        // while the overlong C0 80 gives 0 and is refused.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid};
        out.push_back(cp);
        i += len;
    }
    return out;
}

void Encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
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

bool IsPrintable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
        c == 0x17B5 || c == 0x180E || c == 0x3164 || c == 0xFEFF || c == 0xFFA0) {
        return false;
    }
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F)) {
        return false;
    }
    // The mask test matches the last two code points of every plane, such as 0x1FFFE and 0x1FFFF.
    if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE ||
        (c >= 0xFFF0 && c <= 0xFFFB)) {
        return false;
    }
    if ((c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF) || c >= 0xF0000) {
        return false;
    }
    return true;
}

// IsPrintable lets these through, so a username may hold them inside but not at either end.
bool IsBlank(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Maps one code point to one, never to a longer encoding. In the paired ranges the capital is
// either the even one (0x100 to 0x101) or the odd one (0x139 to 0x13A).
char32_t Fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    // Must precede the paired range below, which would turn 0x130 into 0x131.
    if (c == 0x130) return 'i';
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

}  // namespace

// Empty text passes, as there is no character to refuse.
bool IsPrintableText(std::string_view text) {
    for (char32_t c : Decode(text)) {
        if (c == kInvalid || !IsPrintable(c)) return false;
    }
    return true;
}

bool IsAcceptableUsername(std::string_view name) {
    std::vector<char32_t> cps = Decode(name);
    // The limit counts code points, not bytes; refusing the empty name here also keeps front() and
    // back() below valid.
    if (cps.empty() || cps.size() > kMaxUsernameChars) return false;
    for (char32_t c : cps) {
        if (c == kInvalid || !IsPrintable(c)) return false;
    }
    return !IsBlank(cps.front()) && !IsBlank(cps.back());
}

std::string NameKey(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char32_t c : Decode(name)) {
        if (c == kInvalid) return std::string(name);
        Encode(Fold(c), out);
    }
    return out;
}

}  // namespace pendrix::api
