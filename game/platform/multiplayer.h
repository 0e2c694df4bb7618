// The realtime multiplayer service as the game sees it: connection, lobby, rooms, players,
// networked objects with state streams, remote calls by method name, scene synchronisation and
// the service's notices. Implemented over the relay protocol in platform/relay.
//
// Threading: everything here runs on the runtime's thread. Notices, remote calls and stream
// values are delivered in the frame loop (FramePhase::BeforeUpdate), in arrival order; no call
// here blocks on the network. While a scene load is pending, deliveries wait until it is done.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

// A typed payload value: what remote call arguments, stream values and room properties hold.
using NetValue = std::variant<int32_t, float, bool, std::string, std::vector<std::string>>;
using NetArgs = std::vector<NetValue>;
using NetProperties = std::map<std::string, NetValue>;

// The text form of a value (strings as they are, numbers in decimal, bools "True"/"False").
std::string NetValueToString(const NetValue& value);

struct NetPlayer {
    int actorNumber = 0;
    std::string nickName;
    std::string userId;
    bool isMasterClient = false;
    bool isLocal = false;
};

struct NetRoomOptions {
    bool isVisible = true;
    bool isOpen = true;
    int maxPlayers = 5;  // the service caps it at 5
    NetProperties customProperties;
    std::vector<std::string> propertiesListedInLobby;
    std::vector<std::string> expectedUsers;
    // Seconds an inactive player is kept; 0: gone at once.
    int playerTtl = 0;
};

// A room as the lobby lists it.
struct NetRoomInfo {
    std::string name;
    int playerCount = 0;
    int maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    // The room closed, filled up or became invisible: drop it from the list.
    bool removedFromList = false;
    NetProperties customProperties;  // the lobby-listed ones
};

// The room the client is in.
struct NetRoom {
    std::string name;
    int maxPlayers = 5;
    bool isOpen = true;
    bool isVisible = true;
    NetProperties customProperties;
    std::vector<NetPlayer> players;  // join order
    int masterClientActor = 0;
    // When the bots announced by the room filler (a service beside the relay) join: seconds
    // of the runtime's clock. 0: no bots announced (none are coming, or they came).
    double botsJoinAt = 0;
    int playerCount() const { return static_cast<int>(players.size()); }
};

// What takes a player's place in a room back after it left: handed out by the relay at the
// join, good once, for a while after the player left.
struct NetRejoinPass {
    std::string room;
    std::string token;
};

enum class DisconnectCause {
    None,
    ConnectFailed,
    ServerTimeout,
    ClientTimeout,
    ClosedByServer,
    VersionMismatch,
    LimitExceeded,
    ClientDisconnect,
};

// The service's notices. Components implement what they need and register while enabled.
class NetCallbacks {
  public:
    virtual ~NetCallbacks() = default;
    virtual void OnConnectedToMaster() {}
    virtual void OnJoinedLobby() {}
    virtual void OnRoomListUpdate(const std::vector<NetRoomInfo>& /*changed*/) {}
    virtual void OnDisconnected(DisconnectCause /*cause*/, const std::string& /*reason*/) {}
    virtual void OnCreatedRoom() {}
    virtual void OnCreateRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinedRoom() {}
    virtual void OnLeftRoom() {}
    virtual void OnPlayerEnteredRoom(const NetPlayer& /*player*/) {}
    virtual void OnPlayerLeftRoom(const NetPlayer& /*player*/) {}
    virtual void OnMasterClientSwitched(const NetPlayer& /*newMaster*/) {}
    // The relay vouches that `actor`, who has just entered, held the place of `former` in this
    // room and took it back (after OnPlayerEnteredRoom; the returning client gets it too).
    virtual void OnPlayerReturned(int /*actor*/, int /*former*/) {}
    // The master client took this client out of the room (OnLeftRoom follows).
    virtual void OnRemovedFromRoom(const std::string& /*room*/) {}
};

// Error codes carried by the failure notices (the relay's own numbers).
namespace NetError {
constexpr int GameIdAlreadyExists = 1;
constexpr int GameDoesNotExist = 2;
constexpr int GameFull = 3;
constexpr int GameClosed = 4;
constexpr int NoRandomMatchFound = 5;
constexpr int InvalidOperation = -2;
}  // namespace NetError

enum class RpcTarget { All, Others, MasterClient };

// A received remote call: its arguments and the sender that the relay stamped.
struct RpcCall {
    std::string method;
    NetArgs args;
    int senderActor = 0;
    // Typed access; a missing or mistyped argument sets ok() false and returns a neutral value.
    int32_t Int(size_t i) const;
    float Float(size_t i) const;
    bool Bool(size_t i) const;
    std::string String(size_t i) const;
    std::vector<std::string> Strings(size_t i) const;
    bool ok() const { return ok_; }

  private:
    mutable bool ok_ = true;
};

// One direction of a state stream: the controller writes values in order, the others read them
// in the same order.
class NetStream {
  public:
    bool isWriting() const { return writing_; }
    // Out of line: inlined, g++ 12 warns about the variant move at every caller.
    void SendNext(NetValue value);
    // The next value, or nullopt when the stream holds no more.
    std::optional<NetValue> ReceiveNext();
    int ReceiveInt(int fallback = 0);
    bool ReceiveBool(bool fallback = false);
    std::string ReceiveString();  // any value as text
    const NetArgs& values() const { return values_; }

    static NetStream Writer() { return NetStream(true, {}); }
    static NetStream Reader(NetArgs values) { return NetStream(false, std::move(values)); }

  private:
    NetStream(bool writing, NetArgs values) : writing_(writing), values_(std::move(values)) {}
    bool writing_;
    NetArgs values_;
    size_t next_ = 0;
};

// A component that streams its state through the NetworkView on its object.
class NetStreamObserver {
  public:
    virtual ~NetStreamObserver() = default;
    virtual void OnSerializeView(NetStream& stream, int senderActor) = 0;
};

// The networked identity of an object. Objects made by Network::Instantiate get theirs from the
// relay; a scene's controller object carries one with a fixed sceneViewId set by the scene.
class NetworkView : public Component {
  public:
    // Fixed id for a view that belongs to the scene (controlled by the master client); 0 for
    // views of instantiated objects.
    int sceneViewId = 0;
    // Components on this object whose OnSerializeView is the object's state stream, in order.
    std::vector<NetStreamObserver*> observed;

    int viewId() const { return viewId_; }
    int ownerActor() const { return ownerActor_; }
    bool isSceneView() const { return sceneViewId != 0; }
    // The local client controls this object: it owns it, or it is a scene view and the local
    // client is the master client.
    bool IsMine() const;
    // Sends a call to the handler registered under `method` on this object's copies.
    void RPC(const std::string& method, RpcTarget target, NetArgs args = {});
    // The same for one player of the room only; the others never receive it.
    void RPCTo(const std::string& method, int actor, NetArgs args = {});
    // Registers the handler of a method (one per method name on this view).
    void RegisterRpc(const std::string& method, std::function<void(const RpcCall&)> handler);

    void Awake() override;
    void OnDestroy() override;

  private:
    friend class Network;
    friend class RelayNetwork;
    int viewId_ = 0;
    int ownerActor_ = 0;
    std::map<std::string, std::function<void(const RpcCall&)>> handlers_;
};

struct NetSettings {
    std::string address;  // ws://HOST:PORT
    std::string appId;
    std::string gameVersion;
    std::string region;
};

// The client of one runtime. Reached as Network::Of(runtime) or Network::Current(); the program
// installs the backend (platform/relay/backends.h) before its first scene.
class Network {
  public:
    virtual ~Network() = default;
    static Network& Of(Runtime& runtime);
    static Network& Current() { return Of(Runtime::Current()); }

    // Connection. Connect with the stored settings (the runtime's relay, app-id, game-version,
    // region settings, or those set with SetSettings).
    virtual void SetSettings(NetSettings settings) = 0;
    virtual bool ConnectUsingSettings() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // Connected to the master server (not in transition).
    virtual bool IsConnectedAndReady() const = 0;
    virtual bool InLobby() const = 0;
    virtual bool InRoom() const = 0;
    virtual std::string CloudRegion() const = 0;

    // Lobby and rooms. Each returns false when the request could not be sent now.
    virtual bool JoinLobby() = 0;
    virtual bool CreateRoom(const std::string& name, const NetRoomOptions& options) = 0;
    virtual bool JoinRoom(const std::string& name) = 0;
    virtual bool JoinRandomRoom() = 0;
    virtual bool LeaveRoom(bool becomeInactive = false) = 0;
    // The pass into the last room joined (it outlives the room and the connection); nullopt
    // when there is none.
    virtual std::optional<NetRejoinPass> RejoinPass() const = 0;
    // Joins the pass's room again in the place it holds; OnJoinRoomFailed when it holds none.
    virtual bool RejoinRoom(const NetRejoinPass& pass) = 0;

    // Players.
    virtual void SetNickName(const std::string& name) = 0;
    virtual std::string NickName() const = 0;
    // nullptr outside a room / when unknown.
    virtual const NetPlayer* LocalPlayer() const = 0;
    virtual const NetRoom* CurrentRoom() const = 0;
    virtual std::vector<NetPlayer> PlayerList() const = 0;
    virtual const NetPlayer* GetPlayer(int actorNumber) const = 0;
    virtual bool IsMasterClient() const = 0;
    virtual const NetPlayer* MasterClient() const = 0;

    // Room state (master client only).
    virtual void SetRoomVisible(bool visible) = 0;
    virtual void SetRoomOpen(bool open) = 0;
    // Takes a player out of the room for good (the relay does it for the master client only).
    virtual bool RemovePlayer(int actorNumber) = 0;

    // Scene synchronisation. With it on, the master client's LoadLevel is kept in the room and
    // the others (and later joiners) load the same scene.
    virtual void SetAutomaticallySyncScene(bool on) = 0;
    virtual bool automaticallySyncScene() const = 0;
    virtual void LoadLevel(const std::string& scene) = 0;

    // Networked objects. The template is instantiated here at once and on every other client
    // (late joiners too); nullptr when not in a room or the template is unknown.
    virtual GameObject* Instantiate(const std::string& templateName, Vec3 position = {}) = 0;
    // Destroys the object on every client (its owner or, for scene views, the master only).
    virtual void Destroy(GameObject& object) = 0;
    // Destroys every object that the actor owns, on every client.
    virtual void DestroyPlayerObjects(int actorNumber) = 0;
    // Streams are written this many times per second (the "stream-rate" setting, default 10).
    virtual int serializationRate() const = 0;

    // Notices.
    virtual void AddCallbackTarget(NetCallbacks* target) = 0;
    virtual void RemoveCallbackTarget(NetCallbacks* target) = 0;

    // Internal, for NetworkView.
    virtual void RegisterView(NetworkView& view) = 0;
    virtual void UnregisterView(NetworkView& view) = 0;
    virtual void SendRpc(NetworkView& view, const std::string& method, RpcTarget target,
                         NetArgs args) = 0;
    virtual void SendRpcTo(NetworkView& view, const std::string& method, int actor,
                           NetArgs args) = 0;
};

}  // namespace pendrix
