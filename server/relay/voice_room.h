// Voice rooms: the second kind of room, in a namespace of their own. A voice room named X is
// for the players of game room X, and only for them: the game relay hands each player of X a
// signed pass (room, actor number, expiry) and renews it while the player stays; the voice
// side admits a connection with a valid pass for X, stamps the pass's actor number on every
// audio frame it forwards, and lets the member go when the pass runs out. So one who leaves
// the game room stops hearing its voice room within a pass lifetime even if its client does
// not leave on its own, and the game and voice relays need to share nothing but the secret.
// Where the game room lives on the same relay, a seat is also its member's only: a pass of one
// who left admits nothing, and leaving the game room ends the seat at once (see
// Directory::MemberOf).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pendrix::relay {

struct Session;

struct VoicePass {
    std::string room;
    uint32_t epoch = 0;  // the game room's, so that a later room of the same name is another
    int32_t actor = 0;
    uint32_t expires = 0;  // seconds of the pass clock
    std::string mac;       // hex HMAC-SHA256 over the fields above
};

// HMAC-SHA256 of the pass's fields under `secret`, in lower-case hex.
std::string SignVoicePass(std::string_view secret, const VoicePass& pass);
// The signature matches (compared in constant time).
bool VerifyVoicePass(std::string_view secret, const VoicePass& pass);
// A join that one node of a cluster hands to another (see the Redirect frame): the room, and
// for a random join the seat the directory holds for the joiner.
struct JoinTicketData {
    std::string room;
    bool random = false;
    std::string reservation;
    uint32_t expires = 0;  // seconds of the wall clock
};
std::string SignJoinTicket(std::string_view secret, const JoinTicketData& ticket);
// HMAC-SHA256 in lower-case hex, and a comparison of two signatures in constant time.
std::string HmacHex(std::string_view secret, std::string_view text);
bool SameMac(std::string_view a, std::string_view b);
// 32 random bytes in hex, for a relay that was given no secret.
std::string RandomVoiceSecret();

// What tells voice rooms apart: the game room's epoch and name.
inline std::string VoiceKey(const std::string& room, uint32_t epoch) {
    return std::to_string(epoch) + ":" + room;
}

struct VoiceMember {
    int32_t actor = 0;
    Session* session = nullptr;
};

struct VoiceRoom {
    std::string name;
    std::string key;                   // name and epoch
    std::vector<VoiceMember> members;  // join order
};

// A connection's voice state.
struct VoiceSeat {
    VoiceRoom* room = nullptr;
    int32_t actor = 0;
    double expires = 0;  // pass clock
    // Audio frames per second the connection may send; frames past it are dropped.
    double frameLevel = -1;  // -1: full
    double frameAt = 0;
    // Game connections: when this connection's last pass went out.
    double passSentAt = -1;
    std::string passRoom;
};

}  // namespace pendrix::relay
