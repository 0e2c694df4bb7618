// The client side of the relay's voice rooms without I/O and without the engine: its own
// connection (a LinkSession, as the game's client keeps), join or create by name with the game
// relay's pass, pass renewal, and audio frames in and out. RelayVoice puts the game's voice service
// on it.
//
// Threading: one thread calls everything; Update(now) polls the link and appends events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/relay/link_session.h"
#include "platform/relay/relay_client.h"
#include "platform/relay/relay_link.h"
#include "protocol/frames.h"

namespace pendrix::relay {

namespace voice_event {
struct Connected {};
struct Disconnected {
    LinkCause cause;
    uint16_t code;
    std::string reason;
};
struct Joined {
    std::string room;
    bool created;
    int32_t actor;
    std::vector<int32_t> members;
};
struct Failed {
    uint8_t op;
    int32_t code;
    std::string message;
};
struct Member {
    int32_t actor;
    bool present;
};
struct Left {
    std::string reason;
};
struct Audio {
    int32_t sender;
    uint16_t seq;
    std::vector<uint8_t> payload;
};
}  // namespace voice_event

using VoiceEvent =
    std::variant<voice_event::Connected, voice_event::Disconnected, voice_event::Joined,
                 voice_event::Failed, voice_event::Member, voice_event::Left, voice_event::Audio>;

class VoiceClient {
  public:
    using State = LinkSession::State;

    VoiceClient(std::unique_ptr<RelayLink> link, ClientSettings settings);
    ~VoiceClient();

    void Update(double now, std::vector<VoiceEvent>& events);
    bool Connect(double now);
    void Disconnect();
    State state() const { return session_.state(); }
    bool connected() const { return session_.connected(); }
    bool inRoom() const { return !room_.empty(); }
    const std::string& room() const { return room_; }
    int32_t actor() const { return actor_; }
    void SetSettings(ClientSettings settings) { session_.SetSettings(std::move(settings)); }

    // op: protocol::op_kind. False when it cannot be sent now.
    bool Join(uint8_t op, const ClientVoicePass& pass);
    bool Renew(const ClientVoicePass& pass);
    bool Leave();
    bool SendAudio(uint16_t seq, const uint8_t* data, size_t size);

  private:
    template <class F>
    bool SendFrame(const F& frame) {
        return session_.Send(frame);
    }
    void HandleFrame(const std::vector<uint8_t>& bytes, std::vector<VoiceEvent>& events);
    // One handler per frame kind that reaches the voice client (checked by protocol::Dispatch).
    struct Frames;
    void OnFrame(const protocol::Welcome& f, std::vector<VoiceEvent>& events);
    void OnFrame(const protocol::Bye& f, std::vector<VoiceEvent>& events);
    void OnFrame(const protocol::OpFailed& f, std::vector<VoiceEvent>& events);
    void OnFrame(const protocol::VoiceJoined& f, std::vector<VoiceEvent>& events);
    void OnFrame(const protocol::VoiceMember& f, std::vector<VoiceEvent>& events);
    void OnFrame(const protocol::VoiceLeft& f, std::vector<VoiceEvent>& events);
    void OnFrame(const protocol::VoiceData& f, std::vector<VoiceEvent>& events);
    void Lost(LinkCause cause, std::string reason, std::vector<VoiceEvent>& events);

    LinkSession session_;
    std::string room_;
    int32_t actor_ = 0;
    std::vector<VoiceEvent> pending_;
};

}  // namespace pendrix::relay
