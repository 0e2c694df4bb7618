// The relay's voice rooms: admission by pass, join-or-create by name, audio fan-out.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "server/relay/relay_core.h"

namespace pendrix::relay {

using namespace protocol;

namespace {

// Works for any frame with these five fields, here joins and renewals. The room and mac are copied
// into strings because decoded frames only point into the received bytes, while a pass may travel
// to another shard inside a PendingJoin.
template <class F>
VoicePass PassOf(const F& f) {
    return VoicePass{std::string(f.room), f.room_epoch, f.actor, f.expires, std::string(f.mac)};
}

// The epoch is part of the key, so a pass from an earlier game room of the same name leads to a
// different voice room.
std::string KeyOf(const VoicePass& pass) {
    return VoiceKey(pass.room, pass.epoch);
}

}  // namespace

// Hashes the name alone, so each shard of the process picks the same home for a room. With 4
// shards, a hash of 10 gives shard 2. The floor of 1 keeps the modulo from dividing by zero.
int RelayCore::VoiceShard(std::string_view name) const {
    int shards = std::max(1, directory_.shards());
    return static_cast<int>(std::hash<std::string_view>{}(name) % static_cast<size_t>(shards));
}

// Returns true when the frame has been dealt with here, and false when the caller should go on
// handling it as a game frame or ping.
bool RelayCore::OnVoiceFrame(Session& s, const AnyFrame& frame, double now) {
    if (auto* f = std::get_if<protocol::VoiceJoin>(&frame)) {
        PendingJoin join{std::string(f->room), f->op == op_kind::kJoinRandom, f->op, PassOf(*f)};
        VoiceJoin(s, join, now);
        return true;
    }
    if (auto* f = std::get_if<VoiceRenew>(&frame)) {
        VoicePass pass = PassOf(*f);
        // The room test comes first because the key comparison dereferences it. A refused renewal
        // leaves the seat and its expiry as they were, so the seat lasts until its current pass
        // runs out.
        if (!s.voice.room || KeyOf(pass) != s.voice.room->key || pass.actor != s.voice.actor ||
            !VerifyVoicePass(settings_.voiceSecret, pass) ||
            directory_.MemberOf(s.voice.room->key, pass.room, pass.actor) ==
                Directory::Membership::NotMember) {
            Refuse(s, "voice pass renewal that is not valid for the connection's voice room");
            return true;
        }
        // A renewal can only extend: with 500 held, a late-arriving pass for 460 leaves 500 in
        // place.
        s.voice.expires = std::max(s.voice.expires, static_cast<double>(pass.expires));
        return true;
    }
    if (std::holds_alternative<VoiceLeave>(frame)) {
        if (s.voice.room)
            LeaveVoice(s, "left");
        else
            Refuse(s, "voice leave outside a voice room");
        return true;
    }
    if (auto* f = std::get_if<protocol::VoiceSend>(&frame)) {
        VoiceSend(s, *f, now);
        return true;
    }
    // Has to stay ahead of the two checks below, or a ping would close the connection on a
    // voice-only relay and be refused on a seated one.
    if (std::holds_alternative<Ping>(frame)) return false;
    if (settings_.voiceOnly) {
        Close(s.id, close_code::kPolicy, "this relay serves voice rooms only", now);
        return true;
    }
    if (s.voice.room) {
        Refuse(s, "game request on a voice connection");
        return true;
    }
    return false;
}

void RelayCore::VoiceFail(Session& s, uint8_t op, int32_t code, std::string message) {
    Log("session " + std::to_string(s.id) + ": voice join failed: " + message);
    Send(s, OpFailed{op, code, message});
}

// Makes the checks that need only the connection and the pass, then hands over to the shard that
// owns the room. The signature is verified before the expiry is read, since until then the expiry
// is just the client's word.
void RelayCore::VoiceJoin(Session& s, const PendingJoin& join, double now) {
    const VoicePass& pass = join.pass;
    if (s.room) {
        VoiceFail(s, join.voiceOp, op_error::kInvalidOperation,
                  "a game connection does not join voice rooms");
        return;
    }
    if (s.voice.room) {
        VoiceFail(s, join.voiceOp, op_error::kInvalidOperation, "already in a voice room");
        return;
    }
    if (!VerifyVoicePass(settings_.voiceSecret, pass)) {
        ++stats_.refused;
        VoiceFail(s, join.voiceOp, op_error::kNotAdmitted,
                  "no valid pass for voice room " + QuoteName(pass.room));
        return;
    }
    if (pass.expires < PassNow(now)) {
        VoiceFail(s, join.voiceOp, op_error::kNotAdmitted,
                  "the pass for voice room " + QuoteName(pass.room) + " has run out");
        return;
    }
    int shard = VoiceShard(pass.room);
    if (shard != shard_) {
        // The session leaves this core together with its join, to be taken up by the other shard's
        // Adopt, so s must not be touched after this.
        migrations_.push_back(Migration{Detach(s.id), shard, join});
        return;
    }
    VoiceJoinLocal(s, join, now);
}

// Relies on VoiceJoin having checked signature and expiry already; only membership and the state
// of the room are judged here.
void RelayCore::VoiceJoinLocal(Session& s, const PendingJoin& join, double) {
    const VoicePass& pass = join.pass;
    uint8_t op = join.voiceOp;
    const std::string key = KeyOf(pass);
    // Checked here, on the voice room's shard, which hears of departures: a pass of one who
    // has left the game room (or a room of that name before it) admits nothing.
    if (directory_.MemberOf(key, pass.room, pass.actor) == Directory::Membership::NotMember) {
        ++stats_.refused;
        VoiceFail(s, op, op_error::kNotAdmitted,
                  "no longer a player of game room " + QuoteName(pass.room));
        return;
    }
    // The same player from a second connection (a reconnect): the newer one takes the seat.
    if (auto it = voiceRooms_.find(key); it != voiceRooms_.end()) {
        for (auto& m : it->second->members)
            if (m.actor == pass.actor) {
                // LeaveVoice erases from the list being walked and may destroy the room, so the
                // loop has to stop right after it.
                LeaveVoice(*m.session, "joined from another connection");
                break;
            }
    }
    // Looked up afresh because ending the old seat closes the room if it was the last one, which
    // would leave the earlier iterator dangling.
    auto it = voiceRooms_.find(key);
    bool created = false;
    if (it == voiceRooms_.end()) {
        // Despite its name this op picks no random room: it joins the room in the pass, and
        // differs from kJoin only in the error given when that room is absent.
        if (op == op_kind::kJoinRandom) {
            VoiceFail(s, op, op_error::kNoRandomVoiceRoom, "no voice room to join");
            return;
        }
        if (op == op_kind::kJoin) {
            VoiceFail(s, op, op_error::kNoSuchRoom, "no voice room named " + QuoteName(pass.room));
            return;
        }
        if (voiceRooms_.size() >= settings_.maxRooms) {
            VoiceFail(s, op, op_error::kTooManyRooms, "the relay holds too many voice rooms");
            return;
        }
        auto room = std::make_unique<VoiceRoom>();
        room->name = pass.room;
        room->key = key;
        it = voiceRooms_.emplace(key, std::move(room)).first;
        created = true;
    } else if (op == op_kind::kCreate) {
        VoiceFail(s, op, op_error::kNameTaken,
                  "a voice room named " + QuoteName(pass.room) + " exists");
        return;
    }
    VoiceRoom& room = *it->second;
    if (room.members.size() >= static_cast<size_t>(kMaxPlayersPerRoom)) {
        VoiceFail(s, op, op_error::kRoomFull, "voice room " + QuoteName(room.name) + " is full");
        return;
    }
    protocol::VoiceJoined joined;
    joined.room = room.name;
    joined.created = created;
    joined.actor = pass.actor;
    // Filled before the newcomer is added, so the list holds only the others.
    for (const auto& m : room.members)
        joined.members.push_back(VoicePeer{m.actor});
    room.members.push_back(VoiceMember{pass.actor, &s});
    // The room lives behind a unique_ptr, so this pointer survives growth of the map. Seat and
    // member entry refer to each other and must be set and cleared together, as LeaveVoice does.
    s.voice.room = &room;
    s.voice.actor = pass.actor;
    s.voice.expires = pass.expires;
    Log("user " + s.userId + (created ? " created voice room " : " joined voice room ") +
        QuoteName(room.name) + " as actor " + std::to_string(pass.actor));
    Send(s, joined);
    auto entered = Message::Of(protocol::VoiceMember{pass.actor, true});
    for (auto& m : room.members)
        if (m.session != &s) Send(*m.session, entered);
}

// Does nothing without a seat. An empty reason ends the seat without telling the client. The last
// member out destroys the room, so callers must not use it afterwards.
void RelayCore::LeaveVoice(Session& s, const std::string& why) {
    VoiceRoom* room = s.voice.room;
    if (!room) return;
    // Saved before the reset below, because the notice to the remaining members needs it.
    int32_t actor = s.voice.actor;
    std::erase_if(room->members, [&](const VoiceMember& m) { return m.session == &s; });
    s.voice.room = nullptr;
    s.voice.actor = 0;
    if (!why.empty()) Send(s, VoiceLeft{why});
    if (room->members.empty()) {
        std::string key = room->key;  // the key must outlive the erase
        Log("voice room " + QuoteName(room->name) + " closed");
        voiceRooms_.erase(key);
        return;
    }
    auto left = Message::Of(protocol::VoiceMember{actor, false});
    for (auto& m : room->members)
        Send(*m.session, left);
}

void RelayCore::VoiceSend(Session& s, const protocol::VoiceSend& f, double now) {
    VoiceRoom* room = s.voice.room;
    if (!room) {
        // Frames still on their way after a leave are expected; they are only counted.
        ++stats_.refused;
        return;
    }
    // Half a second's worth of frames, but at least 5: a rate of 100 allows a burst of 50, a rate
    // of 6 a burst of 5.
    double burst = std::max(5.0, settings_.voiceFrameRate / 2);
    VoiceSeat& seat = s.voice;
    // A negative level marks a seat that has not sent yet and starts it full. LeaveVoice does not
    // reset the level, so leaving and rejoining on one connection wins no new burst.
    if (seat.frameLevel < 0) seat.frameLevel = burst;
    seat.frameLevel =
        std::min(burst, seat.frameLevel + (now - seat.frameAt) * settings_.voiceFrameRate);
    // Moved on even when the frame is then dropped, or the same elapsed time would be credited
    // twice. At rate 100, a level of 0.4 is 2.4 after 20 ms, and 1.4 once the frame is sent.
    seat.frameAt = now;
    if (seat.frameLevel < 1) {
        ++stats_.voiceDropped;
        return;
    }
    seat.frameLevel -= 1;
    auto m = Message::Of(VoiceData{seat.actor, f.seq, f.payload});
    for (auto& member : room->members) {
        Session& to = *member.session;
        if (&to == &s || to.state == Session::State::Closing) continue;
        // A full queue costs only this receiver the frame. Drops here count once per receiver,
        // while a frame over the rate above counts once in total.
        if (!to.queue.PushDroppable(m, settings_.voiceQueueBytes)) {
            ++stats_.voiceDropped;
            continue;
        }
        ++stats_.deliveries;
        MarkDirty(to);
    }
}

void RelayCore::SendVoicePass(Session& s) {
    if (settings_.voiceOnly || !s.room) return;
    VoicePass pass;
    pass.room = s.room->name;
    pass.epoch = s.room->epoch;
    pass.actor = s.actor;
    pass.expires = static_cast<uint32_t>(PassNow(now_) + settings_.voicePassSeconds);
    // Signed last, because the signature covers the fields set above; changing one afterwards
    // would make the pass fail verification.
    pass.mac = SignVoicePass(settings_.voiceSecret, pass);
    s.voice.passSentAt = now_;
    s.voice.passRoom = pass.room;
    Send(s, VoiceTicket{pass.room, pass.epoch, pass.actor, pass.expires, pass.mac});
}

// Seats of players who left their game room end at once: a voice seat is a member's.
void RelayCore::EndSeatsOfDeparted() {
    for (const auto& [key, actor] : directory_.TakeDepartures(shard_)) {
        auto it = voiceRooms_.find(key);
        if (it == voiceRooms_.end()) continue;
        for (auto& m : it->second->members)
            if (m.actor == actor) {
                // VoiceJoinLocal keeps one seat per actor, so the search can end here, and must,
                // since the member list has just changed.
                LeaveVoice(*m.session, "left the game room");
                break;
            }
    }
}

void RelayCore::VoiceTick(double now) {
    double passNow = PassNow(now);
    // A pass is replaced after a third of its life: one of 60 s is renewed every 20 s, leaving the
    // client about 40 s to pass the new one on to its voice connection.
    double renewEvery = settings_.voicePassSeconds / 3;
    ForEachSession<&Session::voice>([&](Session& s) {
        if (s.state != Session::State::Ready) return;
        // Game connections get fresh passes here, and voice connections lose expired seats below;
        // VoiceJoin keeps a connection in a game room from taking a seat.
        if (s.room && now - s.voice.passSentAt >= renewEvery) SendVoicePass(s);
        if (s.voice.room && s.voice.expires < passNow) {
            // Logged first, because LeaveVoice clears the room pointer and may destroy the room.
            Log("session " + std::to_string(s.id) + ": voice pass for " +
                QuoteName(s.voice.room->name) + " ran out");
            LeaveVoice(s, "the voice pass ran out");
        }
    });
}

}  // namespace pendrix::relay
