// Places taken back and players taken out.
//
// Every member gets a token at its join (RejoinPass). When it leaves, or its link ends, the room
// remembers the token with the member's actor number for kRejoinSeconds; a RejoinRoom with that
// token joins the room again as a new actor, and the relay tells the whole room who the joiner
// was (PlayerReturned), so that nobody has to believe a client's word about its own past. A
// token is good once. The master client may take a player out (RemovePlayer): that player
// keeps no place and its user id cannot join the room again.
#include "server/relay/relay_core.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>

namespace pendrix::relay {

using namespace protocol;

namespace {

// 128 bits from the cryptographic generator: a token nobody can work out from the others.
// Empty when the generator fails: that member then keeps no place.
std::string NewToken() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::array<unsigned char, kRejoinTokenChars / 2> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 0xF];
    }
    return token;
}

// Compares every character, so that the time taken tells nothing about a guess.
bool SameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

bool RelayCore::AdmitJoin(Session& s, Room& room, uint8_t op, int32_t* former) {
    *former = 0;
    std::string token = std::move(s.rejoinToken);
    s.rejoinToken.clear();
    if (std::find(room.removedUsers.begin(), room.removedUsers.end(), s.userId) !=
        room.removedUsers.end()) {
        FailOp(s, op, op_error::kNotAdmitted,
               "user " + s.userId + " was taken out of room " + QuoteName(room.name));
        return false;
    }
    if (token.empty()) return true;
    std::erase_if(room.departed, [&](const DepartedPlayer& d) { return d.expires <= now_; });
    auto it = std::find_if(room.departed.begin(), room.departed.end(),
                           [&](const DepartedPlayer& d) { return SameToken(d.token, token); });
    if (it == room.departed.end()) {
        Refuse(s, "rejoin of room " + QuoteName(room.name) + " with a token it does not hold");
        FailOp(s, op, op_error::kNotAdmitted,
               "no place to take back in room " + QuoteName(room.name));
        return false;
    }
    *former = it->actor;
    room.departed.erase(it);
    return true;
}

void RelayCore::HandOutRejoinPass(Session& s, Room& room) {
    RoomPlayer* p = room.Find(s.actor);
    if (!p) return;
    p->rejoinToken = NewToken();
    if (!p->rejoinToken.empty()) Send(s, RejoinPass{room.name, p->rejoinToken});
}

void RelayCore::AnnounceReturn(Session& s, Room& room, int32_t former) {
    if (former == 0) return;
    Log("actor " + std::to_string(s.actor) + " of room " + QuoteName(room.name) +
        " took back the place of actor " + std::to_string(former));
    SendToRoom(room, Message::Of(PlayerReturned{s.actor, former}), 0);
}

void RelayCore::RememberDeparture(Room& room, const RoomPlayer& p) {
    if (p.rejoinToken.empty()) return;
    if (room.departed.size() >= kMaxDepartedPerRoom) room.departed.erase(room.departed.begin());
    room.departed.push_back({p.rejoinToken, p.actor, now_ + kRejoinSeconds});
}

void RelayCore::RemovePlayer(Session& s, int32_t actor) {
    Room* room = s.room;
    if (!room) return Refuse(s, "removal of a player outside a room");
    if (room->master != s.actor)
        return Refuse(s, "removal of actor " + std::to_string(actor) + " by actor " +
                             std::to_string(s.actor) + ", who is not the master client");
    RoomPlayer* p = room->Find(actor);
    if (!p || actor == s.actor)
        return Refuse(s, "removal of actor " + std::to_string(actor) +
                             (p ? ": the master client itself" : ": not in the room"));
    if (room->removedUsers.size() >= kMaxRemovedPerRoom)
        room->removedUsers.erase(room->removedUsers.begin());
    room->removedUsers.push_back(p->userId);
    Session* gone = p->session;
    Log("actor " + std::to_string(actor) + " taken out of room " + QuoteName(room->name) +
        " by the master client");
    if (gone) {
        gone->room = nullptr;
        gone->actor = 0;
        Send(*gone, Removed{room->name});
        Send(*gone, LeftRoom{});
    }
    DropPlayer(*room, actor, false);
}

}  // namespace pendrix::relay
