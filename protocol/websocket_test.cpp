/*
 * Exercises the WebSocket handshake helpers and the frame parser in memory, with no socket
 * involved. Frames come from BuildWsFrame, some of them bent by hand to break a rule, and pass
 * through WsParser::Feed, whose callbacks copy what they receive into a Collected. FeedInSteps
 * stands in for a connection that delivers data in arbitrary pieces. The parser tests then check
 * the copies and the parser's own verdict.
 */
#include <gtest/gtest.h>

#include "protocol/websocket.h"

namespace pendrix::protocol {
namespace {

struct Collected {
    std::vector<std::vector<uint8_t>> messages;
    std::vector<std::vector<uint8_t>> pings;
    int closeCode = -1;
    std::string closeReason;
    // The callbacks capture this, so the Collected must stay alive and in place while the handler
    // is in use. Payloads are copied because Bytes is only a view of memory that FeedInSteps
    // erases after Feed returns.
    WsParser::Handler handler() {
        WsParser::Handler h;
        h.onMessage = [this](Bytes m) { messages.emplace_back(m.begin(), m.end()); };
        h.onPing = [this](Bytes p) { pings.emplace_back(p.begin(), p.end()); };
        h.onClose = [this](uint16_t code, std::string_view reason) {
            closeCode = code;
            closeReason = reason;
        };
        return h;
    }
};

// Feeds `stream` in pieces of `step` bytes, keeping the unconsumed tail like a transport does.
void FeedInSteps(WsParser& parser, std::vector<uint8_t> stream, size_t step, Collected& out) {
    std::vector<uint8_t> buffer;
    auto handler = out.handler();
    for (size_t i = 0; i < stream.size(); i += step) {
        size_t n = std::min(step, stream.size() - i);
        buffer.insert(buffer.end(), stream.begin() + i, stream.begin() + i + n);
        size_t used = parser.Feed(buffer.data(), buffer.size(), handler);
        buffer.erase(buffer.begin(), buffer.begin() + used);
    }
    // Bytes left after the last piece mean a frame that was not completed, acceptable only once
    // the parser has failed.
    EXPECT_TRUE(buffer.empty() || parser.failed());
}

// Since 7 is odd, the values repeat only after 256 bytes, so a lost byte or a small shift shows up
// in a comparison. Pattern(3) gives 1, 8, 15.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

TEST(WebSocket, HandshakeAcceptKeyIsTheStandardOne) {
    std::string request =
        "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
        "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n";
    std::string error;
    std::string response = AcceptWsUpgrade(request, &error);
    EXPECT_NE(response.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
              std::string::npos)
        << error;
    EXPECT_TRUE(CheckWsUpgradeResponse(response, "dGhlIHNhbXBsZSBub25jZQ==", &error));
    EXPECT_FALSE(CheckWsUpgradeResponse(response, "AAAAAAAAAAAAAAAAAAAAAA==", &error));

    std::string key;
    std::string ours = BuildWsUpgradeRequest("127.0.0.1:9093", "/", &key);
    // The result is the offset just past the blank line, which for a request without a body is its
    // whole size. The later checks show the other outcomes: 0 while the end may still come, npos
    // once the limit is passed without one.
    EXPECT_EQ(FindHttpHeaderEnd(ours, 8192), ours.size());
    EXPECT_TRUE(CheckWsUpgradeResponse(AcceptWsUpgrade(ours, &error), key, &error)) << error;

    EXPECT_EQ(AcceptWsUpgrade("GET / HTTP/1.1\r\nHost: x\r\n\r\n", &error), "");
    EXPECT_EQ(FindHttpHeaderEnd("GET / HTTP/1.1\r\n", 8192), 0u);
    EXPECT_EQ(FindHttpHeaderEnd(std::string(9000, 'a'), 8192), std::string::npos);
}

TEST(WebSocket, MessagesOfEveryLengthClassSurviveAnySplit) {
    // 125 is the longest payload the 7-bit length holds, 126 and 65535 bound the 16-bit form, and
    // 65536 is the first to need the 64-bit one.
    for (size_t size : {0u, 1u, 125u, 126u, 65535u, 65536u, 200000u}) {
        auto payload = Pattern(size);
        auto frame = BuildWsFrame(WsOpcode::Binary, payload, 0x12345678u);
        for (size_t step : {1u, 7u, 4096u, 1u << 20}) {
            // Single-byte steps would need over 65,000 Feed calls for the big frames, so they run
            // only up to 126 bytes.
            if (step == 1 && size > 200) continue;
            WsParser parser(WsParser::Role::Server, 1 << 20);
            Collected got;
            FeedInSteps(parser, frame, step, got);
            ASSERT_FALSE(parser.failed()) << parser.error();
            ASSERT_EQ(got.messages.size(), 1u) << size << " step " << step;
            EXPECT_EQ(got.messages[0], payload);
        }
    }
}

TEST(WebSocket, FragmentsAssembleAroundControlFrames) {
    auto a = Pattern(10), b = Pattern(20);
    std::vector<uint8_t> stream;
    auto add = [&](std::vector<uint8_t> f) { stream.insert(stream.end(), f.begin(), f.end()); };
    auto first = BuildWsFrame(WsOpcode::Binary, a, 1u);
    first[0] &= 0x7F;  // not final
    add(first);
    add(BuildWsFrame(WsOpcode::Ping, Pattern(3), 2u));
    add(BuildWsFrame(WsOpcode::Continuation, b, 3u));
    add(BuildWsFrame(WsOpcode::Close, WsClosePayload(4004, "too slow"), 4u));
    WsParser parser(WsParser::Role::Server, 1024);
    Collected got;
    // A masked frame this short has a 6-byte header, so steps of 5 split the very first header
    // too.
    FeedInSteps(parser, stream, 5, got);
    ASSERT_EQ(got.messages.size(), 1u);
    auto joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(got.messages[0], joined);
    EXPECT_EQ(got.pings.size(), 1u);
    EXPECT_EQ(got.closeCode, 4004);
    EXPECT_EQ(got.closeReason, "too slow");
    EXPECT_TRUE(parser.closed());
}

TEST(WebSocket, ViolationsStopTheParserWithACloseCode) {
    auto oversizedHeader = [] {
        std::vector<uint8_t> h(kMaxWsHeader);
        h.resize(WriteWsHeader(h.data(), WsOpcode::Binary, 5000, 9u));
        return h;  // the payload has not arrived: refused anyway
    };
    auto nonMinimal = [] {
        // The marker 126 selects the 16-bit length, which here carries 5, a value the 7-bit form
        // could hold.
        std::vector<uint8_t> f{0x82, 0x80 | 126, 0, 5, 1, 2, 3, 4, 0, 0, 0, 0, 0};
        return f;
    };
    auto reserved = BuildWsFrame(WsOpcode::Binary, Pattern(4), 1u);
    reserved[0] |= 0x40;
    auto longPing = BuildWsFrame(WsOpcode::Ping, Pattern(126), 1u);
    auto loneContinuation = BuildWsFrame(WsOpcode::Continuation, Pattern(4), 1u);
    struct Case {
        const char* what;
        WsParser::Role role;
        std::vector<uint8_t> bytes;
        uint16_t code;
    };
    std::vector<Case> cases = {
        {"unmasked from a client", WsParser::Role::Server,
         BuildWsFrame(WsOpcode::Binary, Pattern(4)), close_code::kProtocolError},
        {"masked from the server", WsParser::Role::Client,
         BuildWsFrame(WsOpcode::Binary, Pattern(4), 1u), close_code::kProtocolError},
        {"text message", WsParser::Role::Server, BuildWsFrame(WsOpcode::Text, Pattern(4), 1u),
         close_code::kUnsupportedData},
        {"too big before the payload", WsParser::Role::Server, oversizedHeader(),
         close_code::kTooBig},
        {"length not minimal", WsParser::Role::Server, nonMinimal(), close_code::kProtocolError},
        {"reserved bit", WsParser::Role::Server, reserved, close_code::kProtocolError},
        {"control frame over 125", WsParser::Role::Server, longPing, close_code::kProtocolError},
        {"continuation first", WsParser::Role::Server, loneContinuation,
         close_code::kProtocolError},
    };
    for (auto& c : cases) {
        // The limit of 4096 lies below the 5000 bytes that oversizedHeader declares and above
        // every other payload here, so only that case can fail on size.
        WsParser parser(c.role, 4096);
        Collected got;
        auto bytes = c.bytes;
        parser.Feed(bytes.data(), bytes.size(), got.handler());
        EXPECT_TRUE(parser.failed()) << c.what;
        EXPECT_EQ(parser.errorCode(), c.code) << c.what;
        EXPECT_TRUE(got.messages.empty()) << c.what;
    }
}

}  // namespace
}  // namespace pendrix::protocol
