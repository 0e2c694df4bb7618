// The client side of the relay protocol without I/O and without the engine: connection and
// keep-alive, lobby, rooms, the player table, object ids, calls and streams. The game reaches
// it through multiplayer.h (network.h); bots and tools may use it directly.
//
// Threading: one thread calls everything. Update(now) polls the link, applies what arrived to
// the state and appends events; nothing blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/relay/link_session.h"
#include "platform/relay/relay_link.h"
#include "protocol/values.h"

namespace pendrix::relay {

struct ClientPlayer {
    int32_t actor = 0;
    std::string nickname;
    std::string userId;
    bool inactive = false;
};

struct ClientRoom {
    std::string name;
    int maxPlayers = 5;
    bool visible = true;
    bool open = true;
    uint32_t playerTtlMs = 0;
    std::string scene;
    protocol::Properties properties;
    std::vector<std::string> lobbyKeys;
    std::vector<ClientPlayer> players;  // join order
    int32_t master = 0;
    // When the bots that a service beside the relay announced join (the client's clock, as
    // passed to Update); 0: none announced.
    double botsAt = 0;
    const ClientPlayer* Find(int32_t actor) const;
};

struct ClientRoomInfo {
    std::string name;
    int players = 0;
    int maxPlayers = 0;
    bool open = true;
    bool visible = true;
    bool removed = false;
    protocol::Properties properties;
};

// The relay's pass into the voice room of the game room (see server/relay/voice_room.h).
struct ClientVoicePass {
    std::string room;
    uint32_t epoch = 0;
    int32_t actor = 0;
    uint32_t expires = 0;
    std::string mac;
};

// What takes this client's place in a room back after it leaves (RejoinRoom).
struct ClientRejoinPass {
    std::string room;
    std::string token;
};

struct ClientRoomOptions {
    bool visible = true;
    bool open = true;
    int maxPlayers = 5;
    uint32_t playerTtlMs = 0;
    protocol::Properties properties;
    std::vector<std::string> lobbyKeys;
    std::vector<std::string> expectedUsers;
};

namespace event {
struct Connected {};
struct Disconnected {
    LinkCause cause;
    uint16_t code;  // the relay's close code when it said goodbye, else 0
    std::string reason;
};
struct LobbyJoined {};
struct RoomList {
    bool full;
    std::vector<ClientRoomInfo> rooms;
};
struct OpFailed {
    uint8_t op;  // protocol::op_kind
    int32_t code;
    std::string message;
};
struct JoinedRoom {
    bool created;
};
struct LeftRoom {};
struct PlayerEntered {
    ClientPlayer player;
};
struct PlayerLeft {
    ClientPlayer player;
    bool inactive;
};
struct MasterSwitched {
    int32_t actor;
};
struct RoomFlags {};
struct Instantiated {
    uint32_t view;
    int32_t owner;
    std::string templateName;
    float x, y, z;
    protocol::Values data;
};
struct ObjectDestroyed {
    uint32_t view;
};
struct ActorObjectsDestroyed {
    int32_t actor;
};
struct Rpc {
    int32_t sender;
    uint32_t view;
    std::string method;
    protocol::Values args;
};
struct Stream {
    int32_t sender;
    uint32_t view;
    protocol::Values values;
};
struct SceneChanged {
    std::string name;
};
// The relay vouches that `actor`, who just entered, held the place of `former` before.
struct PlayerReturned {
    int32_t actor;
    int32_t former;
};
// The master client took this client out of the room; LeftRoom follows.
struct Removed {
    std::string room;
};
}  // namespace event

using ClientEvent =
    std::variant<event::Connected, event::Disconnected, event::LobbyJoined, event::RoomList,
                 event::OpFailed, event::JoinedRoom, event::LeftRoom, event::PlayerEntered,
                 event::PlayerLeft, event::MasterSwitched, event::RoomFlags, event::Instantiated,
                 event::ObjectDestroyed, event::ActorObjectsDestroyed, event::Rpc, event::Stream,
                 event::SceneChanged, event::PlayerReturned, event::Removed>;

class RelayClient {
  public:
    using State = LinkSession::State;

    RelayClient(std::unique_ptr<RelayLink> link, ClientSettings settings);
    ~RelayClient();

    // Polls the link, handles keep-alive, and appends what happened to `events`.
    void Update(double now, std::vector<ClientEvent>& events);

    bool Connect(double now);
    void Disconnect();
    State state() const { return session_.state(); }
    bool connected() const { return session_.connected(); }
    bool inLobby() const { return inLobby_; }
    bool inRoom() const { return room_.has_value(); }
    // A create, join or leave is on its way.
    bool busy() const { return pendingOp_; }
    const ClientRoom* room() const { return room_ ? &*room_ : nullptr; }
    // Grows whenever the room's state (players, master, flags, scene) changes.
    uint64_t roomVersion() const { return roomVersion_; }
    int32_t localActor() const { return actor_; }
    bool isMaster() const { return room_ && room_->master == actor_; }
    const std::string& userId() const { return userId_; }
    // The latest pass into the voice room of the current game room; none outside a room.
    const ClientVoicePass* voicePass() const {
        return voicePass_ && room_ && voicePass_->room == room_->name ? &*voicePass_ : nullptr;
    }
    // The pass into the last room this client joined; it outlives the room and the connection.
    const ClientRejoinPass* rejoinPass() const { return rejoinPass_ ? &*rejoinPass_ : nullptr; }
    // The close code with which the relay ended the last connection; 0 when it did not end it.
    uint16_t lastCloseCode() const { return lastCloseCode_; }
    const std::string& region() const { return region_; }
    const std::string& nickname() const { return nickname_; }
    const ClientSettings& settings() const { return session_.settings(); }
    // The relay the link is on: the settings' address, or the node of a cluster that the last
    // join was handed to.
    const std::string& address() const { return address_; }
    void SetSettings(ClientSettings settings) { session_.SetSettings(std::move(settings)); }

    // Each returns false when the request cannot be sent now (and sends nothing).
    bool JoinLobby();
    bool LeaveLobby();
    bool CreateRoom(const std::string& name, const ClientRoomOptions& options);
    bool JoinRoom(const std::string& name);
    bool JoinRandom();
    // Joins `name` again in the place that `pass` holds there.
    bool RejoinRoom(const ClientRejoinPass& pass);
    bool LeaveRoom(bool inactive);
    // Master client only (the relay checks): takes the player out of the room for good.
    bool RemovePlayer(int32_t actor);
    void SetNickname(const std::string& nickname);
    bool SetRoomFlags(bool visible, bool open);
    // A fresh view id from this client's block, sent as a creation; 0 when none is left or
    // not in a room.
    uint32_t Instantiate(const std::string& templateName, float x, float y, float z,
                         const protocol::Values& data);
    bool DestroyObject(uint32_t view);
    bool DestroyActorObjects();
    // target: 0 all (already run here), 1 others, 2 the master client.
    bool Rpc(uint32_t view, uint8_t target, const std::string& method,
             const protocol::Values& args);
    // A call for one actor of the room only.
    bool RpcTo(uint32_t view, int32_t actor, const std::string& method,
               const protocol::Values& args);
    bool StreamWrite(uint32_t view, const protocol::Values& values);
    bool LoadScene(const std::string& name);

    // A service beside the relay (the room filler): presents the relay's service secret (a
    // wrong one closes the connection), then announces bots for rooms it is not in (0 seconds
    // withdraws). False when it cannot be sent now.
    bool ServiceLogin(const std::string& secret);
    bool AnnounceBots(const std::string& room, int seconds);

  private:
    template <class F>
    bool SendFrame(const F& frame) {
        return session_.Send(frame);
    }
    void HandleFrame(const std::vector<uint8_t>& bytes, std::vector<ClientEvent>& events);
    // One handler per frame kind that reaches the client (checked by protocol::Dispatch).
    struct Frames;
    void OnFrame(const protocol::Welcome& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::Bye& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::LobbyJoined& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::RoomList& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::OpFailed& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::Redirect& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::JoinedRoom& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::LeftRoom& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::PlayerEntered& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::PlayerLeft& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::MasterSwitched& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::NicknameChanged& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::RoomFlags& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::Instantiated& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::ObjectDestroyed& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::ActorObjectsDestroyed& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::RpcCall& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::StreamData& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::SceneChanged& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::BotsAnnounced& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::VoiceTicket& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::RejoinPass& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::PlayerReturned& f, std::vector<ClientEvent>& events);
    void OnFrame(const protocol::Removed& f, std::vector<ClientEvent>& events);
    void Lost(LinkCause cause, std::string reason, std::vector<ClientEvent>& events);
    void ResetSession();
    // A join that a node of a cluster handed to another: one new connection, then the join
    // with the ticket, without an event of the connection's own.
    void FollowRedirect(const protocol::Redirect& f, std::vector<ClientEvent>& events);

    LinkSession session_;
    std::string nickname_;
    std::string userId_;
    std::string region_;
    bool inLobby_ = false;
    bool pendingOp_ = false;
    std::optional<ClientRoom> room_;
    uint64_t roomVersion_ = 0;
    int32_t actor_ = 0;
    uint32_t nextView_ = 0;
    uint32_t lastView_ = 0;
    double now_ = 0;
    uint16_t lastCloseCode_ = 0;
    std::vector<ClientEvent> pendingEvents_;
    std::optional<ClientVoicePass> voicePass_;
    std::optional<ClientRejoinPass> rejoinPass_;
    std::string address_;
    struct Handover {
        std::string room;
        bool random = false;
        std::string reservation;
        uint32_t expires = 0;
        std::string mac;
        bool lobby = false;  // the lobby was joined before: it is joined again on the new node
    };
    std::optional<Handover> handover_;  // connecting to the node a join was handed to
    bool quietLobby_ = false;           // the lobby joined again after a handover
    bool handedOver_ = false;           // the join on its way was handed over already
};

}  // namespace pendrix::relay
