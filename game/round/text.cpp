#include "round/text.h"

namespace pendrix {

namespace {

// Decodes one code point at `i`; returns the bytes used, 0 for an invalid sequence.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* out) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (n == 0 || b0 > 0xF4 || i + n > s.size()) return 0;
    char32_t cp = b0 & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *out = cp;
    return n;
}

void AppendUtf8(std::string& out, char32_t cp) {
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

char32_t LowerCodePoint(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    // Latin Extended-A: pairs, upper case on the even code point (odd in 0x139-0x148, 0x179-0x17E).
    if (c >= 0x100 && c <= 0x137 && c != 0x130) return (c % 2 == 0) ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

template <class Fn>
void ForEachUnit(std::string_view s, Fn&& fn) {
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        size_t used = DecodeUtf8(s, i, &cp);
        if (used == 0) {
            fn(std::string_view(s.data() + i, 1), char32_t{0xFFFD}, false);
            ++i;
        } else {
            fn(std::string_view(s.data() + i, used), cp, true);
            i += used;
        }
    }
}

}  // namespace

size_t Utf16Length(std::string_view utf8) {
    size_t units = 0;
    ForEachUnit(utf8, [&](std::string_view, char32_t cp, bool valid) {
        units += (valid && cp >= 0x10000) ? 2 : 1;
    });
    return units;
}

std::string ToLowerText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    ForEachUnit(utf8, [&](std::string_view bytes, char32_t cp, bool valid) {
        if (valid)
            AppendUtf8(out, LowerCodePoint(cp));
        else
            out += bytes;
    });
    return out;
}

bool GuessMatches(std::string_view guess, std::string_view word) {
    return ToLowerText(guess) == ToLowerText(word);
}

std::string BuildHint(std::string_view word, int* letters) {
    std::string hint;
    int count = 0;
    ForEachUnit(word, [&](std::string_view bytes, char32_t cp, bool valid) {
        switch (valid ? cp : 0) {
            case ' ':
            case '\'':
            case '!':
            case '?':
            case '/':
            case '_':
            case '-':
                hint += bytes;
                return;
            default:
                break;
        }
        int units = (valid && cp >= 0x10000) ? 2 : 1;
        hint.append(static_cast<size_t>(units), '_');
        count += units;
    });
    if (letters) *letters = count;
    return hint;
}

}  // namespace pendrix
