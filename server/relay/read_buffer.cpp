/*
 * Steps over complete WebSocket frames by their headers alone, without unmasking or reading
 * payloads, until one runs past the bytes received.
 */
#include "server/relay/read_buffer.h"

#include "protocol/limits.h"

namespace pendrix::relay {

using protocol::kMaxMessageBytes;

size_t PendingFrameEnd(const uint8_t* data, size_t n) {
    size_t pos = 0;
    while (n - pos >= 2) {
        uint8_t len7 = data[pos + 1] & 0x7F;
        // Bytes 82 FE 01 2C at pos 0 give len7 126 and a mask, so header is 2 + 2 + 4 = 8, length
        // 300 and end 308.
        size_t header = 2 +
                        (len7 == 126   ? 2
                         : len7 == 127 ? 8
                                       : 0) +
                        (data[pos + 1] & 0x80 ? 4 : 0);
        if (n - pos < header) return 0;
        uint64_t length = len7;
        if (len7 == 126) length = (uint64_t{data[pos + 2]} << 8) | data[pos + 3];
        if (len7 == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | data[pos + 2 + i];
        }
        if (length > kMaxMessageBytes) return 0;  // the parser refuses it
        size_t end = pos + header + static_cast<size_t>(length);
        if (end > n) return end;
        pos = end;
    }
    return 0;
}

}  // namespace pendrix::relay
