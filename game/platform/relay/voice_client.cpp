/*
 * Runs one connection to the voice relay as a state machine driven by Update. Connect opens the
 * link, the link's Opened event sends the hello, and the relay's Welcome makes the client
 * connected, after which a room can be joined. Join, Renew and Leave only send requests: room_ and
 * actor_ are set when the relay's answer comes through HandleFrame, and cleared when the room or
 * the connection ends. Results reach the caller as events appended to the list it passes to
 * Update.
 */
#include "platform/relay/voice_client.h"

#include "protocol/codes.h"
#include "protocol/frames.h"

namespace pendrix::relay {

using namespace protocol;

VoiceClient::VoiceClient(std::unique_ptr<RelayLink> link, ClientSettings settings)
    : link_(std::move(link)), settings_(std::move(settings)) {}

VoiceClient::~VoiceClient() {
    if (state_ != State::Disconnected) link_->Close();
}

template <class F>
bool VoiceClient::SendFrame(const F& frame) {
    // Handshaking has to pass here because the hello itself goes through this function; the public
    // senders check for Connected on their own.
    if (state_ == State::Disconnected || state_ == State::Connecting) return false;
    return SendAcceptedFrame(*link_, frame);
}

// True means only that an attempt has started; its outcome comes later as a Connected or
// Disconnected event.
bool VoiceClient::Connect(double now) {
    if (state_ != State::Disconnected) return false;
    state_ = State::Connecting;
    room_.clear();
    actor_ = 0;
    // A code kept from the previous connection would make the next close look like one the relay
    // had announced.
    byeCode_ = 0;
    byeReason_.clear();
    now_ = lastHeard_ = lastPing_ = now;
    link_->Open(settings_.address);
    return true;
}

void VoiceClient::Disconnect() {
    if (state_ == State::Disconnected) return;
    link_->Close();
    state_ = State::Disconnected;
    room_.clear();
    actor_ = 0;
    // There is no event list to append to here, so the event waits in pending_ and the next Update
    // hands it out before anything newer.
    pending_.push_back(
        voice_event::Disconnected{LinkCause::ClosedByClient, 0, "disconnected by the client"});
}

// Does not close the link: callers that give up on an open one close it first, and after a Closed
// event there is nothing left to close.
void VoiceClient::Lost(LinkCause cause, std::string reason, std::vector<VoiceEvent>& events) {
    state_ = State::Disconnected;
    room_.clear();
    actor_ = 0;
    events.push_back(voice_event::Disconnected{cause, byeCode_, std::move(reason)});
}

void VoiceClient::Update(double now, std::vector<VoiceEvent>& events) {
    now_ = now;
    for (auto& e : pending_)
        events.push_back(std::move(e));
    pending_.clear();
    std::vector<RelayLink::Event> got;
    if (state_ != State::Disconnected) link_->Poll(got);
    for (auto& e : got) {
        // An earlier event of the same batch may have ended the connection; going on could report
        // a second Disconnected.
        if (state_ == State::Disconnected) break;
        switch (e.kind) {
            case RelayLink::Event::Kind::Opened:
                if (state_ != State::Connecting) break;
                // The state must change before the hello is sent, since SendFrame refuses while
                // Connecting.
                state_ = State::Handshaking;
                lastHeard_ = now;
                SendFrame(Hello{kProtocolVersion, settings_.appId, settings_.gameVersion, ""});
                break;
            case RelayLink::Event::Kind::Frame:
                // Any frame counts as a sign of life, whatever its type.
                lastHeard_ = now;
                HandleFrame(e.frame, events);
                break;
            case RelayLink::Event::Kind::Closed: {
                // A Bye seen earlier takes precedence. Without one, a close while Connecting is
                // ConnectFailed and a close in a later state is Lost.
                LinkCause cause = byeCode_ != 0                 ? LinkCause::ClosedByRelay
                                  : state_ == State::Connecting ? LinkCause::ConnectFailed
                                                                : LinkCause::Lost;
                Lost(cause, byeCode_ != 0 ? byeReason_ : e.reason, events);
                break;
            }
        }
    }
    // Connecting is not timed here; that state waits for the link to report Opened or Closed.
    // Handshaking is timed but sends no pings.
    if (state_ == State::Connected || state_ == State::Handshaking) {
        if (now - lastHeard_ > settings_.timeout) {
            link_->Close();
            Lost(LinkCause::Timeout, "nothing heard from the voice relay", events);
        } else if (now - lastPing_ >= settings_.pingInterval && state_ == State::Connected) {
            lastPing_ = now;
            SendFrame(Ping{++pingToken_});
        }
    }
}

void VoiceClient::HandleFrame(const std::vector<uint8_t>& bytes, std::vector<VoiceEvent>& events) {
    AnyFrame frame;
    // One undecodable frame ends the whole connection, and Update then drops the rest of its
    // batch.
    if (Decode(bytes, Direction::ToClient, frame) != DecodeError::None) {
        link_->Close();
        Lost(LinkCause::Lost, "undecodable frame from the voice relay", events);
        return;
    }
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, Welcome>) {
                if (state_ != State::Handshaking) return;
                state_ = State::Connected;
                events.push_back(voice_event::Connected{});
            } else if constexpr (std::is_same_v<F, Bye>) {
                // Only recorded: the Disconnected event follows when the link reports Closed, and
                // carries this code and reason.
                byeCode_ = f.code;
                byeReason_ = std::string(f.reason);
            } else if constexpr (std::is_same_v<F, protocol::OpFailed>) {
                // Room state stays as it was, so after a failed join the client is still outside
                // and may call Join again.
                events.push_back(voice_event::Failed{f.op, f.code, std::string(f.message)});
            } else if constexpr (std::is_same_v<F, VoiceJoined>) {
                room_ = std::string(f.room);
                actor_ = f.actor;
                voice_event::Joined j{room_, f.created, f.actor, {}};
                for (const auto& m : f.members)
                    j.members.push_back(m.actor);
                events.push_back(std::move(j));
            } else if constexpr (std::is_same_v<F, protocol::VoiceMember>) {
                // Member changes and audio that arrive outside a room, for example after
                // VoiceLeft, are ignored.
                if (inRoom()) events.push_back(voice_event::Member{f.actor, f.present});
            } else if constexpr (std::is_same_v<F, VoiceLeft>) {
                room_.clear();
                actor_ = 0;
                events.push_back(voice_event::Left{std::string(f.reason)});
            } else if constexpr (std::is_same_v<F, VoiceData>) {
                if (inRoom())
                    events.push_back(voice_event::Audio{
                        f.sender, f.seq, std::vector<uint8_t>(f.payload.begin(), f.payload.end())});
            }
        },
        frame);
}

bool VoiceClient::Join(uint8_t op, const ClientVoicePass& pass) {
    if (state_ != State::Connected || inRoom()) return false;
    return SendFrame(
        protocol::VoiceJoin{op, pass.room, pass.epoch, pass.actor, pass.expires, pass.mac});
}

bool VoiceClient::Renew(const ClientVoicePass& pass) {
    // A pass for another room is refused here, so renewing cannot be used to change rooms.
    if (state_ != State::Connected || !inRoom() || pass.room != room_) return false;
    return SendFrame(VoiceRenew{pass.room, pass.epoch, pass.actor, pass.expires, pass.mac});
}

bool VoiceClient::Leave() {
    if (state_ != State::Connected || !inRoom()) return false;
    return SendFrame(VoiceLeave{});
}

bool VoiceClient::SendAudio(uint16_t seq, const uint8_t* data, size_t size) {
    // An oversized frame is refused whole, never cut.
    if (state_ != State::Connected || !inRoom() || size > kMaxVoiceFrameBytes) return false;
    return SendFrame(protocol::VoiceSend{seq, Bytes(data, size)});
}

}  // namespace pendrix::relay
