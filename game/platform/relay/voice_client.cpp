/*
 * Turns the relay's voice frames into events and the caller's requests into frames, over a
 * LinkSession that owns the connection. Update polls the session, which hands each frame to
 * HandleFrame for decoding and dispatch to an OnFrame handler, and reports a broken link through
 * Lost. Being in a room means that room_ is not empty: the relay's VoiceJoined sets it, and
 * VoiceLeft or the end of the connection clears it. Requests therefore return only whether they
 * were sent, and their outcome arrives later as an event.
 */
#include "platform/relay/voice_client.h"

#include "protocol/codes.h"
#include "protocol/dispatch.h"
#include "protocol/frames.h"

namespace pendrix::relay {

using namespace protocol;

VoiceClient::VoiceClient(std::unique_ptr<RelayLink> link, ClientSettings settings)
    : session_(std::move(link), std::move(settings)) {}

VoiceClient::~VoiceClient() = default;

bool VoiceClient::Connect(double now) {
    // Refused while a connection is open or under way. True means only that the attempt began;
    // Connected or Disconnected follows from Update.
    if (state() != State::Disconnected) return false;
    room_.clear();
    actor_ = 0;
    // The address is read at each attempt, so one changed through SetSettings applies from the
    // next Connect.
    session_.Open(now, session_.settings().address);
    return true;
}

void VoiceClient::Disconnect() {
    if (state() == State::Disconnected) return;
    session_.Close();
    room_.clear();
    actor_ = 0;
    // There is no event list here, so the event waits in pending_ for the next Update. The early
    // return above keeps a repeated call from queuing a second one.
    pending_.push_back(
        voice_event::Disconnected{LinkCause::ClosedByClient, 0, "disconnected by the client"});
}

void VoiceClient::Lost(LinkCause cause, std::string reason, std::vector<VoiceEvent>& events) {
    // Read before the session is closed. The code is the one OnFrame stored from Bye, and stays 0
    // for any other cause.
    uint16_t code = cause == LinkCause::ClosedByRelay ? session_.byeCode() : 0;
    session_.Close();
    room_.clear();
    actor_ = 0;
    events.push_back(voice_event::Disconnected{cause, code, std::move(reason)});
}

void VoiceClient::Update(double now, std::vector<VoiceEvent>& events) {
    // Parked events go first, so the Disconnected of an earlier connection precedes anything from
    // a new one.
    for (auto& e : pending_)
        events.push_back(std::move(e));
    pending_.clear();
    session_.Update(
        now, "", true, [&](const std::vector<uint8_t>& frame) { HandleFrame(frame, events); },
        [&](LinkCause cause, std::string reason) { Lost(cause, std::move(reason), events); });
}

// Every frame that can reach the voice client goes to its OnFrame; the game relay's own frames
// come only on the game's link, and any frame at all counts as hearing from the relay, a pong too.
struct VoiceClient::Frames {
    using Ignored =
        FrameList<Pong, LobbyJoined, RoomList, JoinedRoom, LeftRoom, PlayerEntered, PlayerLeft,
                  MasterSwitched, NicknameChanged, RoomFlags, Instantiated, ObjectDestroyed,
                  ActorObjectsDestroyed, RpcCall, StreamData, SceneChanged, VoiceTicket,
                  BotsAnnounced, Redirect, RejoinPass, PlayerReturned, Removed>;
    VoiceClient& client;
    std::vector<VoiceEvent>& events;
    template <class F>
    auto On(const F& f) -> decltype(client.OnFrame(f, events)) {
        // The return type above names the OnFrame call, so On does not match a frame type that has
        // no handler.
        return client.OnFrame(f, events);
    }
};

void VoiceClient::HandleFrame(const std::vector<uint8_t>& bytes, std::vector<VoiceEvent>& events) {
    AnyFrame frame;
    if (Decode(bytes, Direction::ToClient, frame) != DecodeError::None) {
        session_.Close();
        Lost(LinkCause::Lost, "undecodable frame from the voice relay", events);
        return;
    }
    Frames frames{*this, events};
    Dispatch<Direction::ToClient>(frame, frames);
}

void VoiceClient::OnFrame(const Welcome&, std::vector<VoiceEvent>& events) {
    // A Welcome outside the handshake is dropped, so it cannot raise a second Connected.
    if (state() != State::Handshaking) return;
    session_.Welcomed(0, false);
    events.emplace_back(std::in_place_type<voice_event::Connected>, voice_event::Connected{});
}

void VoiceClient::OnFrame(const Bye& f, std::vector<VoiceEvent>&) {
    // Only records the farewell. The Disconnected event comes from Lost, once the session reports
    // that the relay closed the link.
    session_.SetBye(f.code, std::string(f.reason));
}

void VoiceClient::OnFrame(const OpFailed& f, std::vector<VoiceEvent>& events) {
    events.push_back(voice_event::Failed{f.op, f.code, std::string(f.message)});
}

void VoiceClient::OnFrame(const VoiceJoined& f, std::vector<VoiceEvent>& events) {
    room_ = std::string(f.room);
    actor_ = f.actor;
    std::vector<int32_t> members;
    for (const auto& m : f.members)
        members.push_back(m.actor);
    events.emplace_back(std::in_place_type<voice_event::Joined>,
                        voice_event::Joined{room_, f.created, f.actor, std::move(members)});
}

void VoiceClient::OnFrame(const VoiceMember& f, std::vector<VoiceEvent>& events) {
    // Outside a room there is no member list to update, so a stray notice is dropped.
    if (inRoom())
        events.emplace_back(std::in_place_type<voice_event::Member>,
                            voice_event::Member{f.actor, f.present});
}

void VoiceClient::OnFrame(const VoiceLeft& f, std::vector<VoiceEvent>& events) {
    room_.clear();
    actor_ = 0;
    events.push_back(voice_event::Left{std::string(f.reason)});
}

void VoiceClient::OnFrame(const VoiceData& f, std::vector<VoiceEvent>& events) {
    // The payload is copied because the event outlives the frame it was decoded from.
    if (inRoom())
        events.push_back(voice_event::Audio{
            f.sender, f.seq, std::vector<uint8_t>(f.payload.begin(), f.payload.end())});
}

bool VoiceClient::Join(uint8_t op, const ClientVoicePass& pass) {
    // inRoom turns true only when VoiceJoined arrives, so the caller has to remember that a join
    // is pending.
    if (!connected() || inRoom()) return false;
    return SendFrame(
        protocol::VoiceJoin{op, pass.room, pass.epoch, pass.actor, pass.expires, pass.mac});
}

bool VoiceClient::Renew(const ClientVoicePass& pass) {
    // A pass renews only the room the client is in; one for another room is refused here without
    // being sent.
    if (!connected() || !inRoom() || pass.room != room_) return false;
    return SendFrame(VoiceRenew{pass.room, pass.epoch, pass.actor, pass.expires, pass.mac});
}

bool VoiceClient::Leave() {
    if (!connected() || !inRoom()) return false;
    // room_ is kept until the relay answers with VoiceLeft, so audio can still flow both ways in
    // between.
    return SendFrame(VoiceLeave{});
}

bool VoiceClient::SendAudio(uint16_t seq, const uint8_t* data, size_t size) {
    // A frame of exactly kMaxVoiceFrameBytes is accepted; a longer one is refused whole, not cut
    // short.
    if (!connected() || !inRoom() || size > kMaxVoiceFrameBytes) return false;
    return SendFrame(protocol::VoiceSend{seq, Bytes(data, size)});
}

}  // namespace pendrix::relay
