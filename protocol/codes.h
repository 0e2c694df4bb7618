// Numbers that both sides read: why a connection was closed (the Bye frame and the WebSocket
// close frame carry the same code), and why a create or join request failed.
#pragma once

#include <cstdint>

namespace pendrix::protocol {

namespace close_code {
constexpr uint16_t kNormal = 1000;
constexpr uint16_t kGoingAway = 1001;  // the relay is shutting down
constexpr uint16_t kProtocolError = 1002;
constexpr uint16_t kUnsupportedData = 1003;
constexpr uint16_t kPolicy = 1008;
constexpr uint16_t kTooBig = 1009;
constexpr uint16_t kVersionMismatch = 4001;
constexpr uint16_t kTimeout = 4002;
constexpr uint16_t kRateLimit = 4003;
constexpr uint16_t kSlowReceiver = 4004;
constexpr uint16_t kServerFull = 4005;
constexpr uint16_t kBadFrame = 4006;
constexpr uint16_t kServiceRefused = 4007;  // a service login this relay does not take
}  // namespace close_code

// OpFailed.op
namespace op_kind {
constexpr uint8_t kCreate = 1;
constexpr uint8_t kJoin = 2;
constexpr uint8_t kJoinRandom = 3;
}  // namespace op_kind

// OpFailed.code
namespace op_error {
constexpr int32_t kInvalidOperation = -2;  // not possible in the client's state
constexpr int32_t kNameTaken = 1;
constexpr int32_t kNoSuchRoom = 2;
constexpr int32_t kRoomFull = 3;
constexpr int32_t kRoomClosed = 4;
constexpr int32_t kNoRandomMatch = 5;
constexpr int32_t kTooManyRooms = 6;
constexpr int32_t kBadOptions = 7;
constexpr int32_t kNotAdmitted = 8;  // voice: no valid pass for that room
// A cluster's node cannot reach the room directory (Redis) that the request needs.
constexpr int32_t kDirectoryUnavailable = 9;
// Voice: a random join found no voice room (the number voice clients expect for it).
constexpr int32_t kNoRandomVoiceRoom = 32760;
}  // namespace op_error

}  // namespace pendrix::protocol
