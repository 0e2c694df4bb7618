// libFuzzer target: the strict decoders of everything a peer can send (frames, payloads,
// property tables, the WebSocket layer and the handshake). Crashes, sanitizer reports and
// accepted frames that do not re-encode to the same bytes are failures.
//
// Besides the raw input, every run also mutates a few valid frames as the input directs
// (byte 0 picks the frame, then pairs of position and xor value, then a cut), so the fuzzer
// reaches the field decoders without a seed corpus.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/frames.h"
#include "protocol/websocket.h"

using namespace pendrix::protocol;

namespace {

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> out;
    auto payload =
        EncodePayload({Value(int32_t(7)), Value(1.5f), Value(true), Value(std::string("héllo")),
                       Value(std::vector<std::string>{"a", "bc"})});
    auto props = EncodeProperties({{"Lang", Value(std::string("EN"))}, {"Score", int32_t(1000)}});
    out.push_back(Encode(Hello{1, "pendrix", "1.0", "nick"}));
    CreateRoom create{"room", 5, true, true, 0, props, {"Lang", "Score"}, {}};
    out.push_back(Encode(create));
    out.push_back(Encode(Rpc{1001, 0, "RPCUpdateDrawing", payload}));
    out.push_back(Encode(StreamWrite{1001, payload}));
    out.push_back(Encode(Instantiate{1001, "NetworkPlayer", 0, 1, 2, 0, payload}));
    JoinedRoom joined{"room",
                      true,
                      1,
                      1,
                      5,
                      true,
                      true,
                      0,
                      "RoomOptions",
                      1000,
                      999,
                      props,
                      {"Lang"},
                      {PlayerInfo{1, "a", "user-000001", false}}};
    out.push_back(Encode(joined));
    RoomList list{true, {RoomEntry{"room", 1, 5, true, true, false, props}}};
    out.push_back(Encode(list));
    out.push_back(Encode(RpcCall{2, 1001, "RPCShowHint", payload}));
    return out;
}

void DecodeAll(const uint8_t* data, size_t size) {
    Bytes bytes(data, size);
    for (Direction d : {Direction::ToRelay, Direction::ToClient}) {
        AnyFrame frame;
        if (Decode(bytes, d, frame) != DecodeError::None) continue;
        // What the decoder accepts must encode back to exactly the same bytes.
        std::vector<uint8_t> again;
        std::visit(
            [&](const auto& f) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(f)>, std::monostate>)
                    again = Encode(f);
            },
            frame);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    }
    DecodePayload(bytes);
    DecodeProperties(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto seeds = Seeds();
    DecodeAll(data, size);

    if (size > 0) {
        std::vector<uint8_t> mutated = seeds[data[0] % seeds.size()];
        size_t i = 1;
        for (; i + 2 < size && i < 64; i += 3) {
            size_t at = ((data[i] << 8) | data[i + 1]) % mutated.size();
            mutated[at] ^= data[i + 2];
        }
        if (i < size) mutated.resize(mutated.size() * data[i] / 256 + (data[i] == 255));
        DecodeAll(mutated.data(), mutated.size());
    }

    for (auto role : {WsParser::Role::Server, WsParser::Role::Client}) {
        std::vector<uint8_t> copy(data, data + size);
        WsParser parser(role, 4096);
        WsParser::Handler handler;
        handler.onMessage = [](Bytes m) { DecodeAll(m.data(), m.size()); };
        size_t used = parser.Feed(copy.data(), copy.size(), handler);
        if (used > size) std::abort();
    }

    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (FindHttpHeaderEnd(text, 8192) != 0) {
        std::string error;
        AcceptWsUpgrade(text, &error);
        CheckWsUpgradeResponse(text, "dGhlIHNhbXBsZSBub25jZQ==", &error);
    }
    return 0;
}
