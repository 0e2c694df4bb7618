// The WebSocket layer of the relay link (RFC 6455), hand-written so that the relay can read in
// bulk and gather many messages into one write: the opening handshake on both sides, frame
// headers, and a strict incremental parser.
//
// Frame header layout:
//   byte 0: FIN(1) RSV1-3(3) opcode(4)
//   byte 1: MASK(1) length(7): 0..125, 126 = u16 follows, 127 = u64 follows (network order)
//   then the 4-byte masking key when MASK is set (always from a client, never from a server)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codes.h"
#include "protocol/wire.h"

namespace pendrix::protocol {

enum class WsOpcode : uint8_t {
    Continuation = 0,
    Text = 1,
    Binary = 2,
    Close = 8,
    Ping = 9,
    Pong = 10,
};

// The largest header: 2 + 8 length bytes + 4 mask bytes.
constexpr size_t kMaxWsHeader = 14;

// Writes a header for a frame of `length` bytes at `out` (kMaxWsHeader bytes of room); returns
// its size. With a mask the key follows the length; the caller masks the payload.
size_t WriteWsHeader(uint8_t* out, WsOpcode opcode, uint64_t length,
                     std::optional<uint32_t> mask = std::nullopt);
// Size of the unmasked header for a payload of `length` bytes.
size_t WsHeaderSize(uint64_t length);
void ApplyWsMask(uint8_t* data, size_t n, uint32_t mask, size_t offset = 0);
// A whole frame: header (masked when `mask` is given) and payload.
std::vector<uint8_t> BuildWsFrame(WsOpcode opcode, Bytes payload,
                                  std::optional<uint32_t> mask = std::nullopt);
// Payload of a close frame: code and reason (cut to fit the 125-byte control frame limit).
std::vector<uint8_t> WsClosePayload(uint16_t code, std::string_view reason);

// Incremental parser of a byte stream into messages and control frames.
//
// Feed it the bytes read so far; it consumes every complete frame, unmasks in place, and calls
// the handler. A data message that arrives in one frame is handed out as a view of the input
// (no copy); fragmented ones are assembled. The first violation stops it for good: error()
// tells what, and errorCode() the close code to send.
class WsParser {
  public:
    enum class Role { Server, Client };  // a server requires masked frames, a client unmasked
    struct Handler {
        std::function<void(Bytes message)> onMessage;  // a complete binary message
        std::function<void(Bytes payload)> onPing;
        std::function<void(uint16_t code, std::string_view reason)> onClose;
    };

    WsParser(Role role, size_t maxMessage) : role_(role), maxMessage_(maxMessage) {}

    // Consumes complete frames from data[0..n) and returns how many bytes were used; the rest
    // must be fed again with more bytes behind it. Stops early after an error or a close.
    size_t Feed(uint8_t* data, size_t n, const Handler& handler);
    // Makes Feed return after the frame being handled (the handler calls it); Feed again to go
    // on.
    void Pause() { paused_ = true; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    uint16_t errorCode() const { return errorCode_; }
    bool closed() const { return closed_; }
    // Bytes of a fragmented message held until its last fragment.
    size_t buffered() const { return fragments_.size(); }

  private:
    void Fail(uint16_t code, std::string text) {
        if (error_.empty()) {
            error_ = std::move(text);
            errorCode_ = code;
        }
    }
    Role role_;
    size_t maxMessage_;
    std::vector<uint8_t> fragments_;
    bool inFragmented_ = false;
    bool closed_ = false;
    bool paused_ = false;
    std::string error_;
    uint16_t errorCode_ = 0;
};

// ---- opening handshake

// The header block of an HTTP request or response: everything up to and including the empty
// line. Returns its length, 0 when not complete yet, or npos when it is not HTTP-like or longer
// than maxBytes.
size_t FindHttpHeaderEnd(std::string_view data, size_t maxBytes);

// Server side: checks an upgrade request. On success returns the 101 response to send; on
// failure an empty string and `error`.
std::string AcceptWsUpgrade(std::string_view request, std::string* error);

// Client side: the request for `host` and `path`, with a fresh key.
std::string BuildWsUpgradeRequest(std::string_view host, std::string_view path,
                                  std::string* keyOut);
// Client side: checks the server's 101 response against the key that was sent.
bool CheckWsUpgradeResponse(std::string_view response, std::string_view key, std::string* error);

// SHA-1, for the handshake only.
std::array<uint8_t, 20> Sha1(std::string_view data);

}  // namespace pendrix::protocol
