/*
 * Maps the game's networking interface onto a RelayClient and the runtime's objects, scenes and
 * frame hooks. Before the update, BeforeUpdate polls the client into pending_, and Deliver turns
 * the queued events into notices, remote calls, stream reads and object changes. After the update,
 * AfterUpdate writes the streams of the objects controlled here. views_ links view ids to live
 * NetworkViews and is shared by creation, destruction, calls and streams. Game code can run inside
 * nearly any delivery and change views_ or targets_, so loops over them work from copies or
 * indexes.
 */
#include "platform/relay/network.h"

#include <algorithm>

#include "platform/relay/ws_link.h"
#include "protocol/codes.h"

namespace pendrix {

using namespace relay;
namespace close_code = protocol::close_code;

// Deliver hands the relay's error codes to the failure notices unconverted, so both sets of
// constants must have equal values; a mismatch stops the build here.
static_assert(NetError::GameIdAlreadyExists == protocol::op_error::kNameTaken);
static_assert(NetError::GameFull == protocol::op_error::kRoomFull);
static_assert(NetError::GameClosed == protocol::op_error::kRoomClosed);
static_assert(NetError::NoRandomMatchFound == protocol::op_error::kNoRandomMatch);
static_assert(NetError::GameDoesNotExist == protocol::op_error::kNoSuchRoom);
static_assert(NetError::InvalidOperation == protocol::op_error::kInvalidOperation);

namespace {

// Only a goodbye from the relay carries a close code worth looking at, so d.code is read in that
// case alone. Codes without a case of their own, and a link that simply broke, both end as
// ClosedByServer.
DisconnectCause CauseOf(const event::Disconnected& d) {
    switch (d.cause) {
        case LinkCause::ConnectFailed:
            return DisconnectCause::ConnectFailed;
        case LinkCause::Timeout:
            return DisconnectCause::ClientTimeout;
        case LinkCause::ClosedByClient:
            return DisconnectCause::ClientDisconnect;
        case LinkCause::Lost:
            return DisconnectCause::ClosedByServer;
        case LinkCause::ClosedByRelay:
            switch (d.code) {
                case close_code::kVersionMismatch:
                    return DisconnectCause::VersionMismatch;
                case close_code::kTimeout:
                    return DisconnectCause::ServerTimeout;
                case close_code::kRateLimit:
                case close_code::kSlowReceiver:
                case close_code::kTooBig:
                case close_code::kBadFrame:
                case close_code::kProtocolError:
                    return DisconnectCause::LimitExceeded;
                default:
                    return DisconnectCause::ClosedByServer;
            }
    }
    return DisconnectCause::ClosedByServer;
}

NetRoomInfo InfoOf(const ClientRoomInfo& r) {
    NetRoomInfo info;
    info.name = r.name;
    info.playerCount = r.players;
    info.maxPlayers = r.maxPlayers;
    info.isOpen = r.open;
    info.isVisible = r.visible;
    info.removedFromList = r.removed;
    for (const auto& [k, v] : r.properties)
        info.customProperties[k] = v;
    return info;
}

std::string Describe(const std::string& method, int view) {
    return "RPC " + method + " for view " + std::to_string(view);
}

}  // namespace

// The runtime receives the shared pointer and the caller a plain reference, which is good only
// while that service object lives.
RelayNetwork& RelayNetwork::Install(Runtime& runtime, LinkFactory links) {
    auto network = std::make_shared<RelayNetwork>(runtime, std::move(links));
    RelayNetwork& ref = *network;
    runtime.SetService<Network>(network);
    return ref;
}

// The returned factory holds the runtime by reference, so it must not be called after the runtime
// is gone.
RelayNetwork::LinkFactory RelayNetwork::WebSocketLinks(Runtime& runtime) {
    // Read at each link, so the trusted authorities are those of the settings in force.
    return [&runtime] { return std::make_unique<WsLink>(runtime.settings().Get("ca-file")); };
}

// The factory is called right here, so it must not be empty. The client starts with default
// settings, and ConnectUsingSettings fills in the address and names later. The hooks and the
// listener capture `this`, which ties them to the destructor below.
RelayNetwork::RelayNetwork(Runtime& runtime, LinkFactory links)
    : runtime_(runtime), links_(std::move(links)) {
    client_ = std::make_unique<RelayClient>(links_(), ClientSettings{});
    beforeHook_ = runtime_.AddFrameHook(FramePhase::BeforeUpdate, [this] { BeforeUpdate(); });
    afterHook_ = runtime_.AddFrameHook(FramePhase::AfterUpdate, [this] { AfterUpdate(); });
    sceneListener_ =
        runtime_.AddSceneLoadedListener([this](const std::string& scene) { SceneLoaded(scene); });
}

// Without these removals the runtime would go on calling lambdas whose `this` has been destroyed.
RelayNetwork::~RelayNetwork() {
    runtime_.RemoveFrameHook(beforeHook_);
    runtime_.RemoveFrameHook(afterHook_);
    runtime_.RemoveSceneLoadedListener(sceneListener_);
}

// ---- connection

void RelayNetwork::SetSettings(NetSettings settings) {
    settings_ = std::move(settings);
}

bool RelayNetwork::ConnectUsingSettings() {
    NetSettings s;
    // Settings given through SetSettings replace the runtime's as a whole: a field left empty
    // there is not filled in from the runtime's settings.
    if (settings_) {
        s = *settings_;
    } else {
        Settings& rs = runtime_.settings();
        s = NetSettings{rs.Get("relay"), rs.Get("app-id"), rs.Get("game-version"),
                        rs.Get("region")};
    }
    // Starts from the client's present settings so that the ping interval and the timeouts
    // survive; only the address and the two names change.
    ClientSettings cs = client_->settings();
    cs.address = s.address;
    cs.appId = s.appId;
    cs.gameVersion = s.gameVersion;
    client_->SetSettings(cs);
    return client_->Connect(runtime_.time());
}

void RelayNetwork::Disconnect() {
    client_->Disconnect();
}
bool RelayNetwork::IsConnected() const {
    return client_->connected();
}
bool RelayNetwork::IsConnectedAndReady() const {
    return client_->connected() && !client_->busy();
}
bool RelayNetwork::InLobby() const {
    return client_->inLobby();
}
bool RelayNetwork::InRoom() const {
    return client_->inRoom();
}

// While connected this is the region the client reports; otherwise it is the configured one, with
// the same precedence as in ConnectUsingSettings.
std::string RelayNetwork::CloudRegion() const {
    if (client_->connected()) return client_->region();
    return settings_ ? settings_->region : runtime_.settings().Get("region");
}

// ---- lobby and rooms

bool RelayNetwork::JoinLobby() {
    return client_->JoinLobby();
}

bool RelayNetwork::CreateRoom(const std::string& name, const NetRoomOptions& o) {
    ClientRoomOptions options;
    options.visible = o.isVisible;
    options.open = o.isOpen;
    options.maxPlayers = o.maxPlayers;
    // Clamped to an hour before the conversion to milliseconds, so the product stays in range:
    // 5000 s becomes 3600 s and then 3600000 ms, and -1 becomes 0, which means gone at once.
    options.playerTtlMs = static_cast<uint32_t>(std::clamp(o.playerTtl, 0, 3600)) * 1000;
    for (const auto& [k, v] : o.customProperties)
        options.properties.emplace_back(k, v);
    options.lobbyKeys = o.propertiesListedInLobby;
    options.expectedUsers = o.expectedUsers;
    bool sent = client_->CreateRoom(name, options);
    if (!sent) runtime_.log().Line("CreateRoom \"" + name + "\" not sent: not possible now");
    return sent;
}

bool RelayNetwork::JoinRoom(const std::string& name) {
    return client_->JoinRoom(name);
}
bool RelayNetwork::JoinRandomRoom() {
    return client_->JoinRandom();
}
bool RelayNetwork::LeaveRoom(bool becomeInactive) {
    return client_->LeaveRoom(becomeInactive);
}
// Returns a copy, so the caller can keep the pass without depending on the client's own record of
// it.
std::optional<NetRejoinPass> RelayNetwork::RejoinPass() const {
    const relay::ClientRejoinPass* pass = client_->rejoinPass();
    if (!pass) return std::nullopt;
    return NetRejoinPass{pass->room, pass->token};
}
bool RelayNetwork::RejoinRoom(const NetRejoinPass& pass) {
    return client_->RejoinRoom(relay::ClientRejoinPass{pass.room, pass.token});
}
bool RelayNetwork::RemovePlayer(int actorNumber) {
    bool sent = client_->RemovePlayer(actorNumber);
    if (!sent) runtime_.log().Line("RemovePlayer " + std::to_string(actorNumber) + " not sent");
    return sent;
}

// ---- players and the room

void RelayNetwork::SetNickName(const std::string& name) {
    client_->SetNickname(name);
}
std::string RelayNetwork::NickName() const {
    return client_->nickname();
}

// The master and local flags come from the client's state at the time of this call, not from the
// moment the event arose. Events may have waited in pending_ in between, so the two can differ.
NetPlayer RelayNetwork::PlayerOf(const ClientPlayer& p) const {
    NetPlayer out;
    out.actorNumber = p.actor;
    out.nickName = p.nickname;
    out.userId = p.userId;
    const ClientRoom* room = client_->room();
    out.isMasterClient = room && room->master == p.actor;
    out.isLocal = p.actor == client_->localActor();
    return out;
}

// Rebuilds the game's view of the room when the client's version number has moved, and otherwise
// keeps room_ as it is. It therefore relies on the client changing that number with each change
// the game should see. Assigning or resetting room_ invalidates the NetRoom and NetPlayer pointers
// handed out earlier.
void RelayNetwork::RefreshRoom() const {
    if (roomVersion_ == client_->roomVersion()) return;
    // Stored before the check for a room, so that having no room is remembered too and is not
    // worked out again on each call.
    roomVersion_ = client_->roomVersion();
    const ClientRoom* r = client_->room();
    if (!r) {
        room_.reset();
        return;
    }
    NetRoom room;
    room.name = r->name;
    room.maxPlayers = r->maxPlayers;
    room.isOpen = r->open;
    room.isVisible = r->visible;
    for (const auto& [k, v] : r->properties)
        room.customProperties[k] = v;
    // Inactive players keep their place on the relay but are not in the game's table.
    for (const auto& p : r->players)
        if (!p.inactive) room.players.push_back(PlayerOf(p));
    room.masterClientActor = r->master;
    room.botsJoinAt = r->botsAt;
    room_ = std::move(room);
}

// The pointer leads into the cached room_, so callers should use it at once and not keep it across
// frames.
const NetRoom* RelayNetwork::CurrentRoom() const {
    RefreshRoom();
    return room_ ? &*room_ : nullptr;
}

std::vector<NetPlayer> RelayNetwork::PlayerList() const {
    const NetRoom* room = CurrentRoom();
    return room ? room->players : std::vector<NetPlayer>{};
}

// An inactive player yields nullptr, since RefreshRoom leaves such players out of the table.
const NetPlayer* RelayNetwork::GetPlayer(int actorNumber) const {
    const NetRoom* room = CurrentRoom();
    if (!room) return nullptr;
    for (const auto& p : room->players)
        if (p.actorNumber == actorNumber) return &p;
    return nullptr;
}

const NetPlayer* RelayNetwork::LocalPlayer() const {
    return GetPlayer(client_->localActor());
}
bool RelayNetwork::IsMasterClient() const {
    return client_->isMaster();
}

// GetPlayer refreshes again, but with an unchanged version that does nothing, so `room` stays
// valid for the call.
const NetPlayer* RelayNetwork::MasterClient() const {
    const NetRoom* room = CurrentRoom();
    return room ? GetPlayer(room->masterClientActor) : nullptr;
}

// The client takes both flags together, so the one that is not changing is passed as it stands.
// Outside a room the call does nothing.
void RelayNetwork::SetRoomVisible(bool visible) {
    if (const ClientRoom* r = client_->room()) client_->SetRoomFlags(visible, r->open);
}

void RelayNetwork::SetRoomOpen(bool open) {
    if (const ClientRoom* r = client_->room()) client_->SetRoomFlags(r->visible, open);
}

// ---- scenes

void RelayNetwork::LoadLevel(const std::string& scene) {
    // Loads the scene locally; SceneLoaded passes it on to the room once the runtime reports the
    // load.
    runtime_.LoadScene(scene);
}

void RelayNetwork::SceneLoaded(const std::string& scene) {
    // The master client's loads are kept in the room, however they were asked for.
    const ClientRoom* room = client_->room();
    // The comparison with the room's scene keeps a master from announcing a scene the room already
    // has, such as one it reloads.
    if (autoSync_ && room && client_->isMaster() && room->scene != scene) client_->LoadScene(scene);
}

// ---- objects

GameObject* RelayNetwork::Instantiate(const std::string& templateName, Vec3 position) {
    if (!client_->inRoom()) {
        runtime_.log().Line("Instantiate \"" + templateName + "\": not in a room");
        return nullptr;
    }
    // Receivers apply the same test in Deliver, so a template that fails it would exist on this
    // client and be refused by the others.
    if (!runtime_.IsNetworkedTemplate(templateName)) {
        runtime_.log().Line("Instantiate: \"" + templateName + "\" is not a networked template");
        return nullptr;
    }
    // The relay is told before the object exists here, so calls and streams that the new object
    // sends follow its creation on the wire.
    uint32_t view = client_->Instantiate(templateName, position.x, position.y, position.z, {});
    if (view == 0) {
        runtime_.log().Line("Instantiate \"" + templateName + "\": no view id left");
        return nullptr;
    }
    return CreateNetworked(view, client_->localActor(), templateName, position);
}

// Shared by local creation and by creation on the relay's word, so both give the object its
// identity in the same way.
GameObject* RelayNetwork::CreateNetworked(uint32_t view, int owner, const std::string& templateName,
                                          Vec3 position) {
    int id = static_cast<int>(view);
    // Parked for RegisterView: a view that registers while the template is being instantiated
    // already gets its id and owner, before CreateNetworked gets the object back.
    pendingIdentity_ = std::make_pair(id, owner);
    GameObject* object = runtime_.Instantiate(templateName);
    // Cleared straight away, so a view registered later without an id cannot pick up this one.
    pendingIdentity_.reset();
    if (!object) return nullptr;
    object->localPosition = position;
    NetworkView* nv = object->GetComponent<NetworkView>();
    if (!nv) {
        runtime_.log().Line("Instantiate \"" + templateName +
                            "\": the template has no NetworkView");
        return object;
    }
    // Set here as well for a view that did not register during the instantiation. For one that
    // did, these lines write the same values again.
    nv->viewId_ = id;
    nv->ownerActor_ = owner;
    views_[id] = Ref<NetworkView>(nv);
    return object;
}

// An object without a view id, or one destroyed outside a room, is removed locally with no
// message. In a room, a networked object must be controlled here.
void RelayNetwork::Destroy(GameObject& object) {
    NetworkView* nv = object.GetComponent<NetworkView>();
    if (nv && nv->viewId() != 0 && client_->inRoom()) {
        if (!nv->IsMine()) {
            runtime_.log().Line("Destroy of view " + std::to_string(nv->viewId()) +
                                " refused: not controlled here");
            // Leaves the local copy in place too, so that this client does not lose an object the
            // others still have.
            return;
        }
        client_->DestroyObject(static_cast<uint32_t>(nv->viewId()));
    }
    runtime_.Destroy(object);
}

void RelayNetwork::DestroyPlayerObjects(int actorNumber) {
    if (!client_->inRoom()) return;
    if (actorNumber != client_->localActor()) {
        runtime_.log().Line("DestroyPlayerObjects(" + std::to_string(actorNumber) +
                            ") refused: only the local player's objects");
        return;
    }
    // The message names no actor, which is why the check above admits the local player alone. The
    // local copies are then removed directly.
    client_->DestroyActorObjects();
    DestroyInstantiated(actorNumber);
}

// An ownerActor of 0 selects the instantiated objects of all owners, while 3 selects those of
// actor 3. Scene views are left alone in both cases, because they belong to the scene and not to
// the room's players.
void RelayNetwork::DestroyInstantiated(int ownerActor) {
    // Gathered first and destroyed afterwards, because destroying an object can unregister its
    // view and so erase from views_ during the walk.
    std::vector<GameObject*> doomed;
    for (auto& [id, ref] : views_) {
        NetworkView* v = ref.get();
        if (!v || v->isSceneView()) continue;
        if (ownerActor == 0 || v->ownerActor() == ownerActor) doomed.push_back(&v->gameObject());
    }
    for (GameObject* o : doomed)
        runtime_.Destroy(*o);
}

// Falls back to 10 for zero or a negative setting, which also keeps the division in AfterUpdate
// valid.
int RelayNetwork::serializationRate() const {
    int rate = runtime_.settings().GetInt("stream-rate");
    return rate > 0 ? rate : 10;
}

// A scene view takes its fixed id and owner 0. Another view without an id takes the parked
// identity if CreateNetworked is running, and one that already has an id keeps it. A view still at
// 0 is not entered in the table, so calls and streams cannot find it.
void RelayNetwork::RegisterView(NetworkView& view) {
    if (view.isSceneView()) {
        view.viewId_ = view.sceneViewId;
        view.ownerActor_ = 0;
    } else if (view.viewId_ == 0 && pendingIdentity_) {
        view.viewId_ = pendingIdentity_->first;
        view.ownerActor_ = pendingIdentity_->second;
    }
    if (view.viewId_ != 0) views_[view.viewId_] = Ref<NetworkView>(&view);
}

void RelayNetwork::UnregisterView(NetworkView& view) {
    auto it = views_.find(view.viewId());
    // The entry is erased only if it is this view's or already dead. When a new scene's controller
    // has registered under the same fixed id, the old one's late removal must not take the new
    // entry out.
    if (it != views_.end() && (it->second.get() == &view || !it->second)) views_.erase(it);
}

// Gives nullptr both for an unknown id and for an entry whose view has since been destroyed.
NetworkView* RelayNetwork::FindView(int viewId) const {
    auto it = views_.find(viewId);
    return it == views_.end() ? nullptr : it->second.get();
}

// ---- calls and streams

void RelayNetwork::SendRpc(NetworkView& view, const std::string& method, RpcTarget target,
                           NetArgs args) {
    if (!client_->inRoom() || view.viewId() == 0) {
        runtime_.log().Line(Describe(method, view.viewId()) + " not sent: not in a room");
        return;
    }
    auto id = static_cast<uint32_t>(view.viewId());
    int me = client_->localActor();
    // All runs here and is sent, and Others is only sent. MasterClient does one or the other: the
    // master runs the call itself with nothing on the wire, and a different client sends it
    // without running it.
    bool runHere =
        target == RpcTarget::All || (target == RpcTarget::MasterClient && client_->isMaster());
    bool send = !(target == RpcTarget::MasterClient && client_->isMaster());
    // Sent before it runs here, so that calls its handler makes follow it on the wire.
    if (send) {
        uint8_t wire = target == RpcTarget::All ? 0 : target == RpcTarget::Others ? 1 : 2;
        if (!client_->Rpc(id, wire, method, args))
            runtime_.log().Line(Describe(method, view.viewId()) +
                                " not sent: the relay would refuse it");
    }
    if (runHere) {
        Ref<NetworkView> alive(&view);
        RunRpc(view, method, args, me);
    }
}

void RelayNetwork::SendRpcTo(NetworkView& view, const std::string& method, int actor,
                             NetArgs args) {
    if (!client_->inRoom() || view.viewId() == 0) {
        runtime_.log().Line(Describe(method, view.viewId()) + " not sent: not in a room");
        return;
    }
    int me = client_->localActor();
    // A call to oneself runs at once, before this function returns, and does not pass through the
    // relay.
    if (actor == me) {
        Ref<NetworkView> alive(&view);
        RunRpc(view, method, args, me);
        return;
    }
    if (!client_->RpcTo(static_cast<uint32_t>(view.viewId()), actor, method, args))
        runtime_.log().Line(Describe(method, view.viewId()) +
                            " not sent: the relay would refuse it");
}

// Runs local and received calls alike. The handler gets its own copy of the arguments, and a
// method without a handler on this view is logged and dropped.
void RelayNetwork::RunRpc(NetworkView& view, const std::string& method, const NetArgs& args,
                          int sender) {
    auto it = view.handlers_.find(method);
    if (it == view.handlers_.end()) {
        runtime_.log().Line(Describe(method, view.viewId()) + ": no handler on this object");
        return;
    }
    RpcCall call;
    call.method = method;
    call.args = args;
    call.senderActor = sender;
    auto handler = it->second;  // the handler may register or remove handlers
    handler(call);
}

std::vector<NetStreamObserver*> RelayNetwork::LiveObservers(NetworkView& view) const {
    // Observers are components of the view's object; one that was removed is skipped.
    std::vector<NetStreamObserver*> out;
    // The cast is made on the live components and the result compared with `o`, so a pointer to a
    // removed observer is compared but not dereferenced. Walking `observed` on the outside keeps
    // its order, which decides who reads which values.
    for (NetStreamObserver* o : view.observed)
        for (const auto& c : view.gameObject().components())
            if (dynamic_cast<NetStreamObserver*>(c.get()) == o) {
                out.push_back(o);
                break;
            }
    return out;
}

void RelayNetwork::AfterUpdate() {
    if (!client_->inRoom()) return;
    double now = runtime_.time();
    if (now < nextStreamAt_) return;
    double interval = 1.0 / serializationRate();
    // At 10 streams a second, a write due at 5.0 and made at 5.03 puts the next at 5.1, so small
    // delays do not add up. After a stall until 7.0 the sum 5.1 is raised to 7.0, and the next
    // line moves it on to 7.1, so missed writes are not made up in a burst.
    nextStreamAt_ = std::max(nextStreamAt_ + interval, now);
    if (nextStreamAt_ <= now) nextStreamAt_ = now + interval;
    int me = client_->localActor();
    // Collected as references first, since an observer may create or destroy networked objects
    // while it writes and so change views_.
    std::vector<Ref<NetworkView>> mine;
    for (auto& [id, ref] : views_)
        if (NetworkView* v = ref.get(); v && !v->observed.empty() && v->IsMine())
            mine.push_back(ref);
    for (auto& ref : mine) {
        NetworkView* v = ref.get();
        // An earlier observer in this round may have destroyed the object.
        if (!v) continue;
        // The view's observers write one after another into a single stream with nothing marking
        // where one ends. Each must therefore read back as many values as its counterpart wrote,
        // or those after it get the wrong ones.
        NetStream stream = NetStream::Writer();
        for (NetStreamObserver* o : LiveObservers(*v))
            o->OnSerializeView(stream, me);
        if (!stream.values().empty())
            client_->StreamWrite(static_cast<uint32_t>(v->viewId()), stream.values());
    }
}

// ---- notices

void RelayNetwork::AddCallbackTarget(NetCallbacks* target) {
    if (!target) return;
    for (auto& t : targets_)
        if (t.target == target) return;
    // A target that is a component is followed through a Ref, so Notify can drop it once it is
    // destroyed. Other targets have no such check and must be removed before they go away.
    auto* component = dynamic_cast<Component*>(target);
    targets_.push_back(Target{target, Ref<Component>(component), component != nullptr});
}

void RelayNetwork::RemoveCallbackTarget(NetCallbacks* target) {
    // Cleared rather than erased, because a callback may call this while Notify is walking
    // targets_ by index. The next Notify sweeps the empty slots out.
    for (auto& t : targets_)
        if (t.target == target) t.target = nullptr;
}

void RelayNetwork::Notify(const std::function<void(NetCallbacks&)>& call) {
    std::erase_if(targets_,
                  [](const Target& t) { return !t.target || (t.isComponent && !t.component); });
    // Targets added during the walk hear from the next notice on.
    size_t n = targets_.size();
    // The second bound covers a list that became shorter during the walk.
    for (size_t i = 0; i < n && i < targets_.size(); ++i) {
        // A copy, because a callback that adds a target can make the vector reallocate under a
        // reference.
        Target t = targets_[i];
        // Tested again after the sweep, since a target called earlier in this walk may have
        // removed or destroyed this one.
        if (!t.target || (t.isComponent && !t.component)) continue;
        call(*t.target);
    }
}

void RelayNetwork::BeforeUpdate() {
    std::vector<ClientEvent> fresh;
    // Polled even while a scene load is pending, so the link is still served then; the events it
    // yields wait in pending_.
    client_->Update(runtime_.time(), fresh);
    for (auto& e : fresh)
        pending_.push_back(std::move(e));
    // A scene load asked for by a delivery happens at the end of this frame: what follows it
    // waits, and reaches the new scene's objects.
    while (!pending_.empty() && !runtime_.sceneLoadPending()) {
        ClientEvent e = std::move(pending_.front());
        // Taken off the queue before delivery, so the queue no longer holds an event whose
        // handlers are running.
        pending_.pop_front();
        Deliver(e);
    }
}

// Picks the branch for the event's type at compile time. A `return` inside a branch leaves the
// visitor and so ends this one event, not the delivery loop in BeforeUpdate.
void RelayNetwork::Deliver(ClientEvent& ev) {
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Connected>) {
                Notify([](NetCallbacks& t) { t.OnConnectedToMaster(); });
            } else if constexpr (std::is_same_v<E, event::Disconnected>) {
                DestroyInstantiated(0);
                // View ids are meaningful within one room, so the record of views already logged
                // starts afresh with the next.
                unknownStreamViews_.clear();
                DisconnectCause cause = CauseOf(e);
                runtime_.log().Line("relay link lost: " + e.reason);
                Notify([&](NetCallbacks& t) { t.OnDisconnected(cause, e.reason); });
            } else if constexpr (std::is_same_v<E, event::LobbyJoined>) {
                Notify([](NetCallbacks& t) { t.OnJoinedLobby(); });
            } else if constexpr (std::is_same_v<E, event::RoomList>) {
                std::vector<NetRoomInfo> rooms;
                for (const auto& r : e.rooms)
                    rooms.push_back(InfoOf(r));
                Notify([&](NetCallbacks& t) { t.OnRoomListUpdate(rooms); });
            } else if constexpr (std::is_same_v<E, event::OpFailed>) {
                // Failures of operations other than create and join are reported as a failed
                // random join.
                if (e.op == protocol::op_kind::kCreate)
                    Notify([&](NetCallbacks& t) { t.OnCreateRoomFailed(e.code, e.message); });
                else if (e.op == protocol::op_kind::kJoin)
                    Notify([&](NetCallbacks& t) { t.OnJoinRoomFailed(e.code, e.message); });
                else
                    Notify([&](NetCallbacks& t) { t.OnJoinRandomFailed(e.code, e.message); });
            } else if constexpr (std::is_same_v<E, event::JoinedRoom>) {
                // Makes the first stream due at the next AfterUpdate, whatever time was left over
                // from an earlier room.
                nextStreamAt_ = 0;
                if (e.created) Notify([](NetCallbacks& t) { t.OnCreatedRoom(); });
                Notify([](NetCallbacks& t) { t.OnJoinedRoom(); });
                // Looked up after the notices, whose handlers may have changed the client's state.
                // The master is left out below because its own loads set the room's scene.
                const ClientRoom* room = client_->room();
                if (autoSync_ && room && !room->scene.empty() &&
                    room->scene != runtime_.activeScene() && !client_->isMaster())
                    runtime_.LoadScene(room->scene);
            } else if constexpr (std::is_same_v<E, event::LeftRoom>) {
                DestroyInstantiated(0);
                unknownStreamViews_.clear();
                Notify([](NetCallbacks& t) { t.OnLeftRoom(); });
                // The connection outlives the room, so components that wait for this notice before
                // joining again are served here as after a fresh connection.
                Notify([](NetCallbacks& t) { t.OnConnectedToMaster(); });
            } else if constexpr (std::is_same_v<E, event::PlayerEntered>) {
                NetPlayer p = PlayerOf(e.player);
                Notify([&](NetCallbacks& t) { t.OnPlayerEnteredRoom(p); });
            } else if constexpr (std::is_same_v<E, event::PlayerReturned>) {
                Notify([&](NetCallbacks& t) { t.OnPlayerReturned(e.actor, e.former); });
            } else if constexpr (std::is_same_v<E, event::Removed>) {
                Notify([&](NetCallbacks& t) { t.OnRemovedFromRoom(e.room); });
            } else if constexpr (std::is_same_v<E, event::PlayerLeft>) {
                // Built from the copy in the event, since the player may no longer be in the
                // room's table.
                NetPlayer p = PlayerOf(e.player);
                Notify([&](NetCallbacks& t) { t.OnPlayerLeftRoom(p); });
            } else if constexpr (std::is_same_v<E, event::MasterSwitched>) {
                NetPlayer p;
                if (const ClientRoom* room = client_->room())
                    if (const ClientPlayer* m = room->Find(e.actor)) p = PlayerOf(*m);
                // Set whether or not the player was found, and the flag is forced as well, so the
                // notice names the new master even when the room's state has moved on since.
                p.actorNumber = e.actor;
                p.isMasterClient = true;
                Notify([&](NetCallbacks& t) { t.OnMasterClientSwitched(p); });
            } else if constexpr (std::is_same_v<E, event::Instantiated>) {
                // A view already present here is not created a second time.
                if (FindView(static_cast<int>(e.view))) return;
                // Only the player object comes from the network: a peer must not put a panel
                // or a message box of its own making on everybody's screen.
                if (!runtime_.IsNetworkedTemplate(e.templateName)) {
                    runtime_.log().Line("networked object of template \"" + e.templateName +
                                        "\" from actor " + std::to_string(e.owner) +
                                        " refused: not a networked template");
                    return;
                }
                CreateNetworked(e.view, e.owner, e.templateName, Vec3{e.x, e.y, e.z});
            } else if constexpr (std::is_same_v<E, event::ObjectDestroyed>) {
                // An object already gone here needs nothing more.
                if (NetworkView* v = FindView(static_cast<int>(e.view)))
                    runtime_.Destroy(v->gameObject());
            } else if constexpr (std::is_same_v<E, event::ActorObjectsDestroyed>) {
                DestroyInstantiated(e.actor);
            } else if constexpr (std::is_same_v<E, event::Rpc>) {
                NetworkView* v = FindView(static_cast<int>(e.view));
                if (!v) {
                    runtime_.log().Line(Describe(e.method, static_cast<int>(e.view)) +
                                        " dropped: no such object here");
                    return;
                }
                RunRpc(*v, e.method, e.args, e.sender);
            } else if constexpr (std::is_same_v<E, event::Stream>) {
                NetworkView* v = FindView(static_cast<int>(e.view));
                if (!v) {
                    // insert reports true for a new id only, so a stream arriving many times a
                    // second is logged once per view.
                    if (unknownStreamViews_.insert(static_cast<int>(e.view)).second)
                        runtime_.log().Line("stream of view " + std::to_string(e.view) +
                                            " dropped: no such object here");
                    return;
                }
                // One reader serves the observers in turn, and its read position carries over from
                // one to the next.
                NetStream stream = NetStream::Reader(std::move(e.values));
                for (NetStreamObserver* o : LiveObservers(*v))
                    o->OnSerializeView(stream, e.sender);
            } else if constexpr (std::is_same_v<E, event::SceneChanged>) {
                if (autoSync_ && e.name != runtime_.activeScene()) {
                    // The name comes from the room, so it is checked against the scenes this
                    // program has before loading.
                    if (runtime_.HasScene(e.name))
                        runtime_.LoadScene(e.name);
                    else
                        runtime_.log().Line("scene \"" + e.name + "\" of the room is unknown here");
                }
            }
        },
        ev);
}

}  // namespace pendrix
