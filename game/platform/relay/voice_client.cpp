#include "platform/relay/voice_client.h"

#include "protocol/codes.h"
#include "protocol/frames.h"

namespace pendrix::relay {

using namespace protocol;

VoiceClient::VoiceClient(std::unique_ptr<RelayLink> link, ClientSettings settings)
    : session_(std::move(link), std::move(settings)) {}

VoiceClient::~VoiceClient() = default;

bool VoiceClient::Connect(double now) {
    if (state() != State::Disconnected) return false;
    room_.clear();
    actor_ = 0;
    session_.Open(now, session_.settings().address);
    return true;
}

void VoiceClient::Disconnect() {
    if (state() == State::Disconnected) return;
    session_.Close();
    room_.clear();
    actor_ = 0;
    pending_.push_back(
        voice_event::Disconnected{LinkCause::ClosedByClient, 0, "disconnected by the client"});
}

void VoiceClient::Lost(LinkCause cause, std::string reason, std::vector<VoiceEvent>& events) {
    uint16_t code = cause == LinkCause::ClosedByRelay ? session_.byeCode() : 0;
    session_.Close();
    room_.clear();
    actor_ = 0;
    events.push_back(voice_event::Disconnected{cause, code, std::move(reason)});
}

void VoiceClient::Update(double now, std::vector<VoiceEvent>& events) {
    for (auto& e : pending_)
        events.push_back(std::move(e));
    pending_.clear();
    session_.Update(
        now, "", true, [&](const std::vector<uint8_t>& frame) { HandleFrame(frame, events); },
        [&](LinkCause cause, std::string reason) { Lost(cause, std::move(reason), events); });
}

void VoiceClient::HandleFrame(const std::vector<uint8_t>& bytes, std::vector<VoiceEvent>& events) {
    AnyFrame frame;
    if (Decode(bytes, Direction::ToClient, frame) != DecodeError::None) {
        session_.Close();
        Lost(LinkCause::Lost, "undecodable frame from the voice relay", events);
        return;
    }
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, Welcome>) {
                if (state() != State::Handshaking) return;
                session_.Welcomed(0, false);
                events.emplace_back(std::in_place_type<voice_event::Connected>,
                                    voice_event::Connected{});
            } else if constexpr (std::is_same_v<F, Bye>) {
                session_.SetBye(f.code, std::string(f.reason));
            } else if constexpr (std::is_same_v<F, protocol::OpFailed>) {
                events.push_back(voice_event::Failed{f.op, f.code, std::string(f.message)});
            } else if constexpr (std::is_same_v<F, VoiceJoined>) {
                room_ = std::string(f.room);
                actor_ = f.actor;
                std::vector<int32_t> members;
                for (const auto& m : f.members)
                    members.push_back(m.actor);
                events.emplace_back(
                    std::in_place_type<voice_event::Joined>,
                    voice_event::Joined{room_, f.created, f.actor, std::move(members)});
            } else if constexpr (std::is_same_v<F, protocol::VoiceMember>) {
                if (inRoom())
                    events.emplace_back(std::in_place_type<voice_event::Member>,
                                        voice_event::Member{f.actor, f.present});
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
    if (!connected() || inRoom()) return false;
    return SendFrame(
        protocol::VoiceJoin{op, pass.room, pass.epoch, pass.actor, pass.expires, pass.mac});
}

bool VoiceClient::Renew(const ClientVoicePass& pass) {
    if (!connected() || !inRoom() || pass.room != room_) return false;
    return SendFrame(VoiceRenew{pass.room, pass.epoch, pass.actor, pass.expires, pass.mac});
}

bool VoiceClient::Leave() {
    if (!connected() || !inRoom()) return false;
    return SendFrame(VoiceLeave{});
}

bool VoiceClient::SendAudio(uint16_t seq, const uint8_t* data, size_t size) {
    if (!connected() || !inRoom() || size > kMaxVoiceFrameBytes) return false;
    return SendFrame(protocol::VoiceSend{seq, Bytes(data, size)});
}

}  // namespace pendrix::relay
