/*
 * Implements the WebSocket layer under the relay protocol: building frames, parsing received ones,
 * and both sides of the HTTP upgrade. For the handshake, FindHttpHeaderEnd tells when the head has
 * arrived; AcceptWsUpgrade then answers a request, while a client sends BuildWsUpgradeRequest's
 * text and passes the reply with its key to CheckWsUpgradeResponse. After that, WsParser::Feed
 * works through the receive buffer, unmasks in place and calls the handler. It keeps fragments
 * between calls but not incomplete frames, so the caller must present unconsumed bytes again along
 * with new ones.
 */
#include "protocol/websocket.h"

#include "text/base64.h"
#include "text/utf8.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

namespace pendrix::protocol {

namespace {

// The fixed string from RFC 6455 that both sides append to the key; any change to it breaks the
// handshake with every standard peer.
constexpr std::string_view kWsGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// n may be at most 8, or the first bytes are shifted out. The bytes 01 2C give 300.
uint64_t ReadBigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for negative values other than EOF, which
               // a plain char above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Does a comma-separated header value hold `token` (any case)?
bool HasToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        size_t comma = value.find(',');
        // For "keep-alive, Upgrade" the first pass compares "keep-alive" and the second "Upgrade"
        // with its leading space trimmed. Without a comma, substr takes the whole rest.
        if (IEquals(Trim(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Holds views into the parsed text, which must outlive it.
struct HttpHead {
    std::string_view startLine;
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    // The first header of that name wins. A missing header and an empty one both give an empty
    // view, which the checks in the handshake functions refuse.
    std::string_view Get(std::string_view name) const {
        for (auto& [k, v] : headers)
            if (IEquals(k, name)) return v;
        return {};
    }
};

// Succeeds only on reaching the blank line that ends the head; text that runs out earlier is
// malformed, and anything after the blank line is not looked at.
bool ParseHead(std::string_view text, HttpHead& head) {
    size_t eol = text.find("\r\n");
    if (eol == std::string_view::npos) return false;
    head.startLine = text.substr(0, eol);
    text.remove_prefix(eol + 2);
    while (!text.empty()) {
        eol = text.find("\r\n");
        if (eol == std::string_view::npos) return false;
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 2);
        if (line.empty()) return true;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        head.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    return false;
}

std::string AcceptKey(std::string_view key) {
    std::string joined(key);
    joined += kWsGuid;
    auto digest = Sha1(joined);
    return text::Base64Encode(Bytes(digest.data(), digest.size()));
}

}  // namespace

// Counts the header without the four mask bytes: a length of 125 needs 2, 126 needs 4 and 65,536
// needs 10.
size_t WsHeaderSize(uint64_t length) {
    if (length < 126) return 2;
    if (length <= 0xFFFF) return 4;
    return 10;
}

// Writes up to 14 bytes (10 plus a 4-byte mask) to out, which must have room for them, and returns
// how many it wrote.
size_t WriteWsHeader(uint8_t* out, WsOpcode opcode, uint64_t length, std::optional<uint32_t> mask) {
    size_t n = 0;
    // The top bit marks a final frame, so each frame written here is a complete message.
    out[n++] = static_cast<uint8_t>(0x80 | static_cast<uint8_t>(opcode));
    uint8_t maskBit = mask ? 0x80 : 0;
    if (length < 126) {
        out[n++] = static_cast<uint8_t>(maskBit | length);
    } else if (length <= 0xFFFF) {
        // A length of 300 becomes the marker 126 followed by 01 2C, high byte first.
        out[n++] = maskBit | 126;
        out[n++] = static_cast<uint8_t>(length >> 8);
        out[n++] = static_cast<uint8_t>(length);
    } else {
        out[n++] = maskBit | 127;
        for (int i = 7; i >= 0; --i)
            out[n++] = static_cast<uint8_t>(length >> (8 * i));
    }
    if (mask) {
        // The mask is copied in memory order, not converted to big-endian. Feed and ApplyWsMask
        // read it the same way, so the key bytes match on any host.
        std::memcpy(out + n, &*mask, 4);
        n += 4;
    }
    return n;
}

// XOR undoes itself, so the same call masks and unmasks. The offset is the payload position of
// data[0], which lets a payload be processed in pieces.
void ApplyWsMask(uint8_t* data, size_t n, uint32_t mask, size_t offset) {
    uint8_t key[4];
    std::memcpy(key, &mask, 4);
    // Pictures are tens of KB: sixteen bytes at a time, the key rotated to the position, four
    // vectors a round (the compiler's vectors: SSE2 or NEON registers, whatever the target has).
    using Wide = uint8_t __attribute__((vector_size(16)));
    uint8_t rotated[16];
    // With offset 1 the pattern is key bytes 1, 2, 3, 0, repeated. Sixteen is a multiple of the
    // key length, so one vector fits every block.
    for (size_t k = 0; k < 16; ++k)
        rotated[k] = key[(k + offset) & 3];
    Wide wide;
    std::memcpy(&wide, rotated, 16);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Wide a, b, c, d;
        // Loads and stores go through memcpy because data may have any alignment; a payload rarely
        // starts on a 16-byte boundary after its header.
        std::memcpy(&a, data + i, 16);
        std::memcpy(&b, data + i + 16, 16);
        std::memcpy(&c, data + i + 32, 16);
        std::memcpy(&d, data + i + 48, 16);
        a ^= wide;
        b ^= wide;
        c ^= wide;
        d ^= wide;
        std::memcpy(data + i, &a, 16);
        std::memcpy(data + i + 16, &b, 16);
        std::memcpy(data + i + 32, &c, 16);
        std::memcpy(data + i + 48, &d, 16);
    }
    for (; i + 16 <= n; i += 16) {
        Wide v;
        std::memcpy(&v, data + i, 16);
        v ^= wide;
        std::memcpy(data + i, &v, 16);
    }
    // At most 15 bytes remain here, and i still counts from the start of data, so the key stays in
    // step.
    for (; i < n; ++i)
        data[i] ^= key[(i + offset) & 3];
}

std::vector<uint8_t> BuildWsFrame(WsOpcode opcode, Bytes payload, std::optional<uint32_t> mask) {
    uint8_t header[kMaxWsHeader];
    size_t h = WriteWsHeader(header, opcode, payload.size(), mask);
    std::vector<uint8_t> out;
    out.reserve(h + payload.size());
    out.insert(out.end(), header, header + h);
    out.insert(out.end(), payload.begin(), payload.end());
    // Masks the copy behind the header; the caller's payload stays as it was.
    if (mask) ApplyWsMask(out.data() + h, payload.size(), *mask);
    return out;
}

// A control frame carries at most 125 bytes, and the code takes two of them, which leaves 123 for
// the reason.
std::vector<uint8_t> WsClosePayload(uint16_t code, std::string_view reason) {
    // Cut at a character boundary so that the reason stays valid UTF-8.
    size_t n = text::Utf8Prefix(reason, 123).size();
    std::vector<uint8_t> out(2 + n);
    out[0] = static_cast<uint8_t>(code >> 8);
    out[1] = static_cast<uint8_t>(code);
    for (size_t i = 0; i < n; ++i)
        out[2 + i] = static_cast<uint8_t>(reason[i]);
    return out;
}

// Returns the number of bytes consumed. Those may have been changed by unmasking and must not be
// fed again, whereas an incomplete frame is left untouched and is parsed from its first byte on
// the next call.
size_t WsParser::Feed(uint8_t* data, size_t n, const Handler& handler) {
    size_t pos = 0;
    // Every call starts unpaused. If the flag gets set while a handler runs, the loop stops before
    // the next frame and leaves it unconsumed.
    paused_ = false;
    while (!failed() && !closed_ && !paused_) {
        size_t avail = n - pos;
        if (avail < 2) break;
        const uint8_t* p = data + pos;
        bool fin = p[0] & 0x80;
        auto opcode = static_cast<WsOpcode>(p[0] & 0x0F);
        bool masked = p[1] & 0x80;
        uint64_t length = p[1] & 0x7F;
        size_t header = 2;
        // These bits belong to extensions, and the handshake here negotiates none.
        if (p[0] & 0x70) {
            Fail(close_code::kProtocolError, "reserved bits set");
            break;
        }
        if (length == 126) {
            if (avail < 4) break;
            length = ReadBigEndian(p + 2, 2);
            header = 4;
            // A length of 100 sent in the two-byte form is refused, since it fits the seven-bit
            // one.
            if (length < 126) {
                Fail(close_code::kProtocolError, "length not in its shortest form");
                break;
            }
        } else if (length == 127) {
            if (avail < 10) break;
            length = ReadBigEndian(p + 2, 8);
            header = 10;
            // Refusing the top bit as well keeps the later sum of length and collected fragments
            // from wrapping around.
            if (length <= 0xFFFF || (length >> 63)) {
                Fail(close_code::kProtocolError, "length not in its shortest form");
                break;
            }
        }
        // One comparison covers both roles: a server takes only masked frames, a client only
        // unmasked ones.
        if (masked != (role_ == Role::Server)) {
            Fail(close_code::kProtocolError,
                 masked ? "masked frame from the server" : "unmasked frame from a client");
            break;
        }
        // Control frames may arrive between the fragments of a message, so they skip the fragment
        // checks and the message size limit; the switch holds them to one frame of at most 125
        // bytes.
        bool control = static_cast<uint8_t>(opcode) >= 8;
        switch (opcode) {
            case WsOpcode::Continuation:
                if (!inFragmented_) Fail(close_code::kProtocolError, "continuation out of place");
                break;
            case WsOpcode::Binary:
                if (inFragmented_) Fail(close_code::kProtocolError, "message inside a message");
                break;
            case WsOpcode::Text:
                Fail(close_code::kUnsupportedData, "text messages are not accepted");
                break;
            case WsOpcode::Close:
            case WsOpcode::Ping:
            case WsOpcode::Pong:
                if (!fin || length > 125) Fail(close_code::kProtocolError, "bad control frame");
                break;
            default:
                Fail(close_code::kProtocolError, "unknown opcode");
        }
        // A break inside the switch leaves only the switch, so the failure has to be tested again
        // to leave the loop.
        if (failed()) break;
        // Refused before its payload arrives, so nobody buffers an oversized message.
        if (!control && length + (inFragmented_ ? fragments_.size() : 0) > maxMessage_) {
            Fail(close_code::kTooBig, "message too big");
            break;
        }
        uint32_t mask = 0;
        if (masked) {
            if (avail < header + 4) break;
            std::memcpy(&mask, p + header, 4);
            header += 4;
        }
        // Every path here has made sure that avail covers the header, so the subtraction cannot
        // wrap; header + length is avoided because length is still the peer's claim.
        if (avail - header < length) break;
        uint8_t* payload = data + pos + header;
        auto size = static_cast<size_t>(length);
        if (masked) ApplyWsMask(payload, size, mask);
        // Advancing before the handlers run means the frame counts as consumed even if its handler
        // pauses the parser.
        pos += header + size;
        // A view into the caller's buffer; a handler that needs the bytes later must copy them.
        Bytes body(payload, size);
        if (opcode == WsOpcode::Ping) {
            if (handler.onPing) handler.onPing(body);
        } else if (opcode == WsOpcode::Close) {
            // Ends the loop after this frame, so bytes behind a close frame are never parsed.
            closed_ = true;
            uint16_t code = close_code::kNormal;
            std::string_view reason;
            // A close body is either empty or starts with a two-byte code. A single byte fails the
            // parser without calling onClose, while an empty body is reported as kNormal.
            if (size == 1) {
                Fail(close_code::kProtocolError, "bad close frame");
                break;
            }
            if (size >= 2) {
                code = static_cast<uint16_t>(ReadBigEndian(payload, 2));
                reason = std::string_view(reinterpret_cast<const char*>(payload) + 2, size - 2);
                // Bad text costs only the reason; the code still reaches the handler.
                if (!text::IsValidUtf8(reason)) reason = {};
            }
            if (handler.onClose) handler.onClose(code, reason);
        } else if (opcode == WsOpcode::Pong) {
            // Nothing to do: the protocol keeps its own keep-alive.
        } else if (opcode == WsOpcode::Binary && fin) {
            if (handler.onMessage) handler.onMessage(body);
        } else {
            // Only binary fragments and continuations get here. A Binary frame without the final
            // bit, a Ping and a final Continuation give one onPing, then one onMessage with both
            // parts joined.
            fragments_.insert(fragments_.end(), body.begin(), body.end());
            inFragmented_ = !fin;
            if (fin) {
                // The view ends with the clear() below, so it is valid only during the call.
                if (handler.onMessage) handler.onMessage(Bytes(fragments_));
                fragments_.clear();
            }
        }
    }
    return pos;
}

// Returns 0 while more data is needed, npos when the head is over maxBytes, and otherwise its size
// including the blank line. With the blank line's marker found at 196, the result is 200.
size_t FindHttpHeaderEnd(std::string_view data, size_t maxBytes) {
    size_t end = data.find("\r\n\r\n");
    if (end != std::string_view::npos) return end + 4 <= maxBytes ? end + 4 : std::string::npos;
    if (data.size() >= maxBytes) return std::string::npos;
    return 0;
}

std::string AcceptWsUpgrade(std::string_view request, std::string* error) {
    HttpHead head;
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return std::string();
    };
    if (!ParseHead(request, head)) return fail("malformed HTTP request");
    if (head.startLine.substr(0, 4) != "GET " ||
        head.startLine.find(" HTTP/1.1") == std::string_view::npos)
        return fail("not a GET HTTP/1.1 request");
    if (!HasToken(head.Get("Upgrade"), "websocket")) return fail("not a WebSocket upgrade");
    if (!HasToken(head.Get("Connection"), "upgrade")) return fail("no Connection: Upgrade");
    if (Trim(head.Get("Sec-WebSocket-Version")) != "13") return fail("WebSocket version not 13");
    std::string_view key = head.Get("Sec-WebSocket-Key");
    // Sixteen bytes in Base64 make 24 characters, padding included.
    if (key.size() != 24) return fail("bad Sec-WebSocket-Key");
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           AcceptKey(key) + "\r\n\r\n";
}

// The caller must keep the key from keyOut, because CheckWsUpgradeResponse needs it to verify the
// reply.
std::string BuildWsUpgradeRequest(std::string_view host, std::string_view path,
                                  std::string* keyOut) {
    std::random_device rd;
    uint8_t raw[16];
    for (auto& b : raw)
        b = static_cast<uint8_t>(rd());
    std::string key = text::Base64Encode(Bytes(raw, sizeof raw));
    if (keyOut) *keyOut = key;
    std::string out = "GET ";
    out += path.empty() ? "/" : path;
    out += " HTTP/1.1\r\nHost: ";
    out += host;
    out += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    out += key;
    out += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return out;
}

bool CheckWsUpgradeResponse(std::string_view response, std::string_view key, std::string* error) {
    HttpHead head;
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!ParseHead(response, head)) return fail("malformed HTTP response");
    if (head.startLine.substr(0, 12) != "HTTP/1.1 101") return fail("upgrade refused");
    if (!HasToken(head.Get("Upgrade"), "websocket")) return fail("no Upgrade: websocket");
    // Compared exactly, unlike the tokens above, because upper and lower case differ in Base64.
    if (head.Get("Sec-WebSocket-Accept") != AcceptKey(key)) return fail("wrong accept key");
    return true;
}

std::array<uint8_t, 20> Sha1(std::string_view data) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> msg(data.begin(), data.end());
    uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    // Padding is one 0x80 byte, zeros up to 56 modulo 64, and the bit length in eight bytes, so
    // the total is a multiple of 64. AcceptKey's input of 24 + 36 = 60 bytes grows to 61, then
    // 120, then 128: two blocks.
    msg.push_back(0x80);
    while (msg.size() % 64 != 56)
        msg.push_back(0);
    for (int i = 7; i >= 0; --i)
        msg.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    auto rol = [](uint32_t v, int s) { return (v << s) | (v >> (32 - s)); };
    for (size_t chunk = 0; chunk < msg.size(); chunk += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(ReadBigEndian(&msg[chunk + 4 * i], 4));
        // Stretches the block's 16 words to the 80 that the rounds use, each derived from four
        // earlier ones.
        for (int i = 16; i < 80; ++i)
            w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        }
        // Adding to the previous state, rather than replacing it, chains the blocks, so they must
        // be processed in order.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    // The digest is the five words with the high byte first, whatever the host's byte order.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

}  // namespace pendrix::protocol
