// The colour emoji font and the UTF-8 reading that the text renderer and the emoji pictures share.
#pragma once

#include <SDL.h>

#include <string_view>

namespace pendrix::sdl {

// Debian's colour emoji font (fonts-noto-color-emoji); its one bitmap size is 109 pixels.
inline constexpr const char* kEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
inline constexpr int kEmojiStrike = 109;

// The next code point of UTF-8 text at `at` (advanced); U+FFFD for a broken sequence.
inline Uint32 NextCodePoint(std::string_view text, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b = byte(at);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || at + extra >= text.size() + (extra == 0 ? 1 : 0)) {
        ++at;
        return 0xFFFD;
    }
    Uint32 cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(at + k) & 0x3F);
    }
    at += extra + 1;
    return cp;
}

// Joiners, variation selectors, skin tones and flag tags belong to the emoji around them.
inline bool JoinsEmoji(Uint32 cp) {
    return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
           (cp >= 0xE0020 && cp <= 0xE007F);
}

}  // namespace pendrix::sdl
