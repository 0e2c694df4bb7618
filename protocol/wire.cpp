/*
 * Decides in one forward pass whether a text is well-formed UTF-8, skipping ASCII in blocks and
 * decoding each longer sequence to a code point whose range can be checked.
 */
#include "protocol/wire.h"

#include <cstring>

namespace pendrix::protocol {

bool IsValidUtf8(std::string_view text) {
    auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        // Pictures are long runs of ASCII: 32 bytes at a time while no high bit is set, then
        // eight.
        while (i + 32 <= n) {
            uint64_t a, b, c, d;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, p + i + 8, 8);
            std::memcpy(&c, p + i + 16, 8);
            std::memcpy(&d, p + i + 24, 8);
            // ORing the words tests 32 high bits at once. The break leaves i unmoved, so the loops
            // below find the exact byte.
            if ((a | b | c | d) & 0x8080808080808080ull) break;
            i += 32;
        }
        while (i + 8 <= n) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            if (v & 0x8080808080808080ull) break;
            i += 8;
        }
        // The block loops may have ended exactly at n, where reading p[i] would overrun the text.
        if (i >= n) break;
        uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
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
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Indexed by sequence length. The bytes C0 80 decode to 0, below the 0x80 minimum for two
        // bytes, and are refused as overlong.
        static constexpr uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace pendrix::protocol
