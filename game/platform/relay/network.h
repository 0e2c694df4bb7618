// The game's multiplayer service (multiplayer.h) over the relay client: one per runtime.
//
// Threading: everything runs on the runtime's thread. In the frame's BeforeUpdate phase the
// relay client is polled and what arrived is delivered in order: notices to the callback
// targets, remote calls to the handlers of their views, stream values to the observers. When
// a delivery asks for a scene load, the rest waits for the next frame, after the load, so that
// calls and streams reach the objects of the new scene. Streams of the views this client
// controls are written in AfterUpdate, at the stream rate.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/multiplayer.h"
#include "platform/relay/relay_client.h"

namespace pendrix {

class RelayNetwork : public Network {
  public:
    using LinkFactory = std::function<std::unique_ptr<relay::RelayLink>()>;

    // Makes a RelayNetwork the runtime's Network (replacing any other).
    static RelayNetwork& Install(Runtime& runtime, LinkFactory links);
    // Links to a real relay over WebSocket, trusting the authorities of the "ca-file" setting.
    static LinkFactory WebSocketLinks(Runtime& runtime);

    RelayNetwork(Runtime& runtime, LinkFactory links);
    ~RelayNetwork() override;

    void SetSettings(NetSettings settings) override;
    bool ConnectUsingSettings() override;
    void Disconnect() override;
    bool IsConnected() const override;
    bool IsConnectedAndReady() const override;
    bool InLobby() const override;
    bool InRoom() const override;
    std::string CloudRegion() const override;

    bool JoinLobby() override;
    bool CreateRoom(const std::string& name, const NetRoomOptions& options) override;
    bool JoinRoom(const std::string& name) override;
    bool JoinRandomRoom() override;
    bool LeaveRoom(bool becomeInactive) override;
    std::optional<NetRejoinPass> RejoinPass() const override;
    bool RejoinRoom(const NetRejoinPass& pass) override;

    void SetNickName(const std::string& name) override;
    std::string NickName() const override;
    const NetPlayer* LocalPlayer() const override;
    const NetRoom* CurrentRoom() const override;
    std::vector<NetPlayer> PlayerList() const override;
    const NetPlayer* GetPlayer(int actorNumber) const override;
    bool IsMasterClient() const override;
    const NetPlayer* MasterClient() const override;

    void SetRoomVisible(bool visible) override;
    void SetRoomOpen(bool open) override;
    bool RemovePlayer(int actorNumber) override;

    void SetAutomaticallySyncScene(bool on) override { autoSync_ = on; }
    bool automaticallySyncScene() const override { return autoSync_; }
    void LoadLevel(const std::string& scene) override;

    GameObject* Instantiate(const std::string& templateName, Vec3 position) override;
    void Destroy(GameObject& object) override;
    void DestroyPlayerObjects(int actorNumber) override;
    int serializationRate() const override;

    void AddCallbackTarget(NetCallbacks* target) override;
    void RemoveCallbackTarget(NetCallbacks* target) override;

    void RegisterView(NetworkView& view) override;
    void UnregisterView(NetworkView& view) override;
    void SendRpc(NetworkView& view, const std::string& method, RpcTarget target,
                 NetArgs args) override;
    void SendRpcTo(NetworkView& view, const std::string& method, int actor, NetArgs args) override;

    relay::RelayClient& client() { return *client_; }
    // Makes links like the game's own (the voice service's connection uses it).
    const LinkFactory& links() const { return links_; }
    NetworkView* FindView(int viewId) const;

  private:
    void BeforeUpdate();
    void AfterUpdate();
    void SceneLoaded(const std::string& scene);
    void Deliver(relay::ClientEvent& event);
    void Notify(const std::function<void(NetCallbacks&)>& call);
    void RefreshRoom() const;
    NetPlayer PlayerOf(const relay::ClientPlayer& p) const;
    GameObject* CreateNetworked(uint32_t view, int owner, const std::string& templateName,
                                Vec3 position);
    // Destroys the local copies of instantiated objects (of one actor, or all when 0).
    void DestroyInstantiated(int ownerActor);
    void RunRpc(NetworkView& view, const std::string& method, const NetArgs& args, int sender);
    std::vector<NetStreamObserver*> LiveObservers(NetworkView& view) const;

    Runtime& runtime_;
    LinkFactory links_;
    std::unique_ptr<relay::RelayClient> client_;
    std::optional<NetSettings> settings_;
    bool autoSync_ = false;
    std::deque<relay::ClientEvent> pending_;
    std::unordered_map<int, Ref<NetworkView>> views_;
    struct Target {
        NetCallbacks* target;
        Ref<Component> component;  // set when the target is a component: skipped once it dies
        bool isComponent;
    };
    std::vector<Target> targets_;
    std::optional<std::pair<int, int>> pendingIdentity_;  // view id, owner: for Awake
    double nextStreamAt_ = 0;
    std::set<int> unknownStreamViews_;  // logged once each
    int beforeHook_ = 0;
    int afterHook_ = 0;
    int sceneListener_ = 0;

    // The room as the game reads it, rebuilt when the client's room changed.
    mutable uint64_t roomVersion_ = ~0ull;
    mutable std::optional<NetRoom> room_;
};

}  // namespace pendrix
