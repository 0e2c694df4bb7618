/*
 * Turns the relay's frames into a model of the session (lobby, room, players, view ids) and a list
 * of events, and turns the game's requests into frames. Update drives it: the session hands over
 * each received frame, HandleFrame decodes it, and the matching OnFrame overload changes the state
 * and usually appends an event. Requests return at once with whether the frame was sent; the
 * outcome comes in a later Update. pendingOp_ keeps room joins from overlapping, and it stays set
 * while a redirect moves the join to another node. roomVersion_ tells readers when to rebuild what
 * they copied from the room.
 */
#include "platform/relay/relay_client.h"

#include <algorithm>
#include <utility>

#include "protocol/codes.h"
#include "protocol/dispatch.h"
#include "protocol/frames.h"

namespace pendrix::relay {

using namespace protocol;

namespace {

// A table that does not decode becomes an empty one, so the room or list entry that carried it is
// still reported, only without properties.
Properties PropertiesOf(Bytes table) {
    auto decoded = DecodeProperties(table);
    return decoded ? std::move(*decoded) : Properties{};
}

// As with properties, a payload that does not decode yields no values: the call or stream is still
// delivered, and its receiver must cope with an empty list.
Values ValuesOf(Bytes payload) {
    auto decoded = DecodePayload(payload);
    return decoded ? std::move(*decoded) : Values{};
}

ClientPlayer PlayerOf(const PlayerInfo& p) {
    return ClientPlayer{p.actor, std::string(p.nickname), std::string(p.user_id), p.inactive};
}

// A text that fits its field: cut at a character boundary.
std::string Fit(const std::string& text, size_t max) {
    return std::string(text::Utf8Prefix(text, max));
}

}  // namespace

// The pointer leads into the players vector, so it holds only until a player enters or leaves or
// the room is replaced; null when the actor is not in the room.
const ClientPlayer* ClientRoom::Find(int32_t actor) const {
    for (const auto& p : players)
        if (p.actor == actor) return &p;
    return nullptr;
}

RelayClient::RelayClient(std::unique_ptr<RelayLink> link, ClientSettings settings)
    : session_(std::move(link), std::move(settings)) {}

RelayClient::~RelayClient() = default;

// True means only that an attempt has begun. Success arrives later as a Connected event and
// failure as Disconnected, both through Update. Anything but a disconnected client refuses, so a
// running session is not reset by a second call.
bool RelayClient::Connect(double now) {
    if (state() != State::Disconnected) return false;
    ResetSession();
    now_ = now;
    address_ = settings().address;
    session_.Open(now, address_);
    return true;
}

void RelayClient::Disconnect() {
    if (state() == State::Disconnected) return;
    session_.Close();
    ResetSession();
    ++roomVersion_;
    // Reported at the next Update, like every other loss of the link.
    pendingEvents_.push_back(
        event::Disconnected{LinkCause::ClosedByClient, 0, "disconnected by the client"});
}

// Forgets what belonged to one connection. The nickname, the rejoin pass and the queued events are
// left alone: the pass has to outlive a lost link to be of use to RejoinRoom, and Disconnect's own
// event must still reach the next Update.
void RelayClient::ResetSession() {
    voicePass_.reset();
    inLobby_ = false;
    pendingOp_ = false;
    room_.reset();
    actor_ = 0;
    nextView_ = lastView_ = 0;
    handover_.reset();
    quietLobby_ = false;
    handedOver_ = false;
}

void RelayClient::Update(double now, std::vector<ClientEvent>& events) {
    now_ = now;
    // Queued events go out before the session is polled, so after a Disconnect followed at once by
    // a Connect the game hears of the old link's end before anything from the new one.
    for (auto& e : pendingEvents_)
        events.push_back(std::move(e));
    pendingEvents_.clear();
    // A hand-over that cannot reach the other node loses a link the game had: only the first
    // connection fails to connect.
    session_.Update(
        now, nickname_, !handover_,
        [&](const std::vector<uint8_t>& frame) { HandleFrame(frame, events); },
        [&](LinkCause cause, std::string reason) { Lost(cause, std::move(reason), events); });
}

void RelayClient::Lost(LinkCause cause, std::string reason, std::vector<ClientEvent>& events) {
    // Read before the session is closed. Only a close by the relay has a code, the one an earlier
    // Bye frame left in the session; every other cause reports 0.
    uint16_t code = cause == LinkCause::ClosedByRelay ? session_.byeCode() : 0;
    lastCloseCode_ = code;
    session_.Close();
    ResetSession();
    ++roomVersion_;
    events.push_back(event::Disconnected{cause, code, std::move(reason)});
}

// Every frame that can reach the client goes to its OnFrame; the voice relay's frames come only
// on the voice link, and any frame at all counts as hearing from the relay, a pong too.
struct RelayClient::Frames {
    using Ignored = FrameList<Pong, VoiceJoined, VoiceMember, VoiceLeft, VoiceData>;
    // Both members must stand above On, because its trailing return type names them and is
    // resolved where it is written.
    RelayClient& client;
    std::vector<ClientEvent>& events;
    // The decltype makes On exist only for frame types that have an OnFrame overload, so a new
    // frame needs either an overload or a place in Ignored.
    template <class F>
    auto On(const F& f) -> decltype(client.OnFrame(f, events)) {
        return client.OnFrame(f, events);
    }
};

void RelayClient::HandleFrame(const std::vector<uint8_t>& bytes, std::vector<ClientEvent>& events) {
    // Raised for every frame, whether or not it touches the room, so no OnFrame has to remember
    // it. Changes made outside a frame, as in SetNickname, raise it themselves.
    ++roomVersion_;
    AnyFrame frame;
    if (Decode(bytes, Direction::ToClient, frame) != DecodeError::None) {
        // The relay speaks a protocol this client does not: nothing good can follow.
        session_.Close();
        Lost(LinkCause::Lost, "undecodable frame from the relay", events);
        return;
    }
    Frames frames{*this, events};
    Dispatch<Direction::ToClient>(frame, frames);
}

void RelayClient::OnFrame(const protocol::Welcome& f, std::vector<ClientEvent>& events) {
    // A welcome counts only during the handshake, so a repeated one cannot report Connected twice
    // or send the join ticket again.
    if (state() != State::Handshaking) return;
    // A hand-over's connection pings from now; the game's first pings from its connect.
    session_.Welcomed(now_, handover_.has_value());
    userId_ = f.user_id;
    region_ = f.region;
    // Second half of a hand-over, begun in FollowRedirect. No Connected event is sent, and
    // handover_ is cleared only after the ticket has been built from its fields. pendingOp_ is
    // still set, so the JoinedRoom or OpFailed that answers the ticket ends the join the game
    // first asked for.
    if (handover_) {
        // The game is connected already; this connection only carries the join.
        quietLobby_ = handover_->lobby;
        handedOver_ = true;
        SendFrame(protocol::JoinTicket{handover_->room, handover_->random, handover_->reservation,
                                       handover_->expires, handover_->mac});
        handover_.reset();
        return;
    }
    events.push_back(event::Connected{});
}

// Only notes the code and reason; the loss is reported when the link itself closes and Lost picks
// the code up.
void RelayClient::OnFrame(const protocol::Bye& f, std::vector<ClientEvent>&) {
    session_.SetBye(f.code, std::string(f.reason));
}

void RelayClient::OnFrame(const protocol::LobbyJoined&, std::vector<ClientEvent>& events) {
    inLobby_ = true;
    // After a failed hand-over the client rejoins the lobby by itself. The game never heard that
    // it had left, so this one entry goes unreported, and the exchange makes the next one normal
    // again.
    if (!std::exchange(quietLobby_, false)) events.push_back(event::LobbyJoined{});
}

void RelayClient::OnFrame(const protocol::RoomList& f, std::vector<ClientEvent>& events) {
    // A list still on its way when the client left the lobby or entered a room is dropped.
    if (!inLobby_) return;
    event::RoomList list{f.full, {}};
    for (const auto& r : f.rooms)
        list.rooms.push_back(ClientRoomInfo{std::string(r.name), r.players, r.max_players, r.open,
                                            r.visible, r.removed, PropertiesOf(r.properties)});
    events.push_back(std::move(list));
}

void RelayClient::OnFrame(const protocol::OpFailed& f, std::vector<ClientEvent>& events) {
    pendingOp_ = false;
    // The failed join is over, so a later one may be handed to another node again.
    handedOver_ = false;
    events.push_back(event::OpFailed{f.op, f.code, std::string(f.message)});
    // A join handed to this node failed: the player is back in the lobby, which
    // lists the same rooms here.
    if (quietLobby_) SendFrame(protocol::JoinLobby{});
}

void RelayClient::OnFrame(const protocol::Redirect& f, std::vector<ClientEvent>& events) {
    FollowRedirect(f, events);
}

// Ends every way into a room: create, join, random join, rejoin and handed-over join. The new room
// replaces the old model whole, and the frames that follow adjust it.
void RelayClient::OnFrame(const protocol::JoinedRoom& f, std::vector<ClientEvent>& events) {
    pendingOp_ = false;
    inLobby_ = false;
    quietLobby_ = false;
    handedOver_ = false;
    ClientRoom r;
    r.name = f.name;
    r.maxPlayers = f.max_players;
    r.visible = f.visible;
    r.open = f.open;
    r.playerTtlMs = f.player_ttl_ms;
    r.scene = f.scene;
    r.properties = PropertiesOf(f.properties);
    for (auto k : f.lobby_keys)
        r.lobbyKeys.emplace_back(k);
    for (const auto& p : f.players)
        r.players.push_back(PlayerOf(p));
    r.master = f.master;
    room_ = std::move(r);
    actor_ = f.actor;
    nextView_ = f.view_first;
    // One past the last id this client may use. With view_first 1000 and view_count 500,
    // Instantiate hands out 1000 to 1499 and refuses once nextView_ reaches 1500.
    lastView_ = f.view_first + f.view_count;
    events.push_back(event::JoinedRoom{f.created});
}

void RelayClient::OnFrame(const protocol::LeftRoom&, std::vector<ClientEvent>& events) {
    pendingOp_ = false;
    room_.reset();
    actor_ = 0;
    events.push_back(event::LeftRoom{});
}

void RelayClient::OnFrame(const protocol::PlayerEntered& f, std::vector<ClientEvent>& events) {
    if (!room_) return;
    ClientPlayer p{f.actor, std::string(f.nickname), std::string(f.user_id), false};
    // An actor that went inactive is still listed, so its old entry goes first. If actor 3 drops
    // out and enters again, it is listed once, at the end and active.
    std::erase_if(room_->players, [&](auto& q) { return q.actor == f.actor; });
    room_->players.push_back(p);
    events.push_back(event::PlayerEntered{p});
}

void RelayClient::OnFrame(const protocol::PlayerLeft& f, std::vector<ClientEvent>& events) {
    if (!room_) return;
    auto it = std::find_if(room_->players.begin(), room_->players.end(),
                           [&](auto& q) { return q.actor == f.actor; });
    if (it == room_->players.end()) return;
    // Copied before the entry is changed or erased, since the event needs the player as it was. An
    // inactive player keeps its place in the list; one that left for good is removed.
    ClientPlayer p = *it;
    if (f.inactive)
        it->inactive = true;
    else
        room_->players.erase(it);
    events.push_back(event::PlayerLeft{p, f.inactive});
}

void RelayClient::OnFrame(const protocol::MasterSwitched& f, std::vector<ClientEvent>& events) {
    if (!room_) return;
    room_->master = f.actor;
    events.push_back(event::MasterSwitched{f.actor});
}

void RelayClient::OnFrame(const protocol::NicknameChanged& f, std::vector<ClientEvent>&) {
    if (!room_) return;
    for (auto& p : room_->players)
        if (p.actor == f.actor) p.nickname = f.nickname;
}

void RelayClient::OnFrame(const protocol::RoomFlags& f, std::vector<ClientEvent>& events) {
    if (!room_) return;
    room_->visible = f.visible;
    room_->open = f.open;
    events.push_back(event::RoomFlags{});
}

void RelayClient::OnFrame(const protocol::Instantiated& f, std::vector<ClientEvent>& events) {
    if (!room_) return;
    // The event gets its own copies of the text and values, so it can wait in a queue after the
    // frame is gone.
    events.push_back(event::Instantiated{f.view, f.owner, std::string(f.template_name), f.x, f.y,
                                         f.z, ValuesOf(f.data)});
}

void RelayClient::OnFrame(const protocol::ObjectDestroyed& f, std::vector<ClientEvent>& events) {
    if (room_) events.push_back(event::ObjectDestroyed{f.view});
}

void RelayClient::OnFrame(const protocol::ActorObjectsDestroyed& f,
                          std::vector<ClientEvent>& events) {
    if (room_) events.push_back(event::ActorObjectsDestroyed{f.actor});
}

void RelayClient::OnFrame(const protocol::RpcCall& f, std::vector<ClientEvent>& events) {
    if (room_)
        events.push_back(event::Rpc{f.sender, f.view, std::string(f.method), ValuesOf(f.args)});
}

void RelayClient::OnFrame(const protocol::StreamData& f, std::vector<ClientEvent>& events) {
    if (room_) events.push_back(event::Stream{f.sender, f.view, ValuesOf(f.values)});
}

void RelayClient::OnFrame(const protocol::SceneChanged& f, std::vector<ClientEvent>& events) {
    if (!room_) return;
    room_->scene = f.name;
    events.push_back(event::SceneChanged{std::string(f.name)});
}

void RelayClient::OnFrame(const protocol::BotsAnnounced& f, std::vector<ClientEvent>&) {
    // The frame gives a delay, kept here as a moment on the clock passed to Update: 15 seconds
    // received at 120 gives 135. Zero seconds clears the announcement.
    if (room_) room_->botsAt = f.seconds > 0 ? now_ + f.seconds : 0;
}

void RelayClient::OnFrame(const protocol::VoiceTicket& f, std::vector<ClientEvent>&) {
    // A ticket counts only for the room the client is in now, so one for another room cannot
    // replace the current pass.
    if (room_ && f.room == room_->name)
        voicePass_ = ClientVoicePass{std::string(f.room), f.room_epoch, f.actor, f.expires,
                                     std::string(f.mac)};
}

void RelayClient::OnFrame(const protocol::RejoinPass& f, std::vector<ClientEvent>&) {
    if (room_ && f.room == room_->name)
        rejoinPass_ = ClientRejoinPass{std::string(f.room), std::string(f.token)};
}

void RelayClient::OnFrame(const protocol::PlayerReturned& f, std::vector<ClientEvent>& events) {
    if (room_) events.push_back(event::PlayerReturned{f.actor, f.former});
}

void RelayClient::OnFrame(const protocol::Removed& f, std::vector<ClientEvent>& events) {
    if (!room_ || f.room != room_->name) return;
    // A removed player's pass is dropped so that it is not offered for a rejoin. The room itself
    // stays until LeftRoom or the loss of the link clears it.
    rejoinPass_.reset();
    events.push_back(event::Removed{std::string(f.room)});
}

// First half of a hand-over: checks the redirect, keeps what the join needs and opens a connection
// to the other node. Welcome on that connection sends the ticket. A refused redirect leaves the
// current link open and fails the pending join, or is ignored when none is pending.
void RelayClient::FollowRedirect(const protocol::Redirect& f, std::vector<ClientEvent>& events) {
    std::string address(f.address);
    bool secure = address_.rfind("wss://", 0) == 0;
    // Only a join this client asked for is handed over, once, and never from a secure link to
    // a plain one.
    bool tls = address.rfind("wss://", 0) == 0;
    bool plain = address.rfind("ws://", 0) == 0;
    std::string refused;
    if (!pendingOp_ || handedOver_)
        refused = "a hand-over to another node that was not asked for";
    else if (!tls && !(plain && !secure))
        refused = "a hand-over to a node at an address this client does not follow";
    if (!refused.empty()) {
        if (pendingOp_) {
            pendingOp_ = false;
            events.push_back(event::OpFailed{f.op, protocol::op_error::kInvalidOperation,
                                             "the relay sent " + refused});
        }
        return;
    }
    // Takes inLobby_ before the next line clears it, so that a join failing on the other node can
    // put the player back in the lobby.
    handover_ = Handover{std::string(f.room),        f.op == protocol::op_kind::kJoinRandom,
                         std::string(f.reservation), f.expires,
                         std::string(f.mac),         inLobby_};
    inLobby_ = false;
    voicePass_.reset();
    // Becomes the address the next redirect is compared with, so once on a secure node the client
    // stays on secure ones.
    address_ = address;
    session_.Open(now_, address_);
}

bool RelayClient::JoinLobby() {
    return connected() && !room_ && SendFrame(protocol::JoinLobby{});
}

bool RelayClient::LeaveLobby() {
    if (!connected() || !inLobby_) return false;
    // Cleared without waiting for an answer, so room lists already on their way are ignored.
    inLobby_ = false;
    return SendFrame(protocol::LeaveLobby{});
}

bool RelayClient::CreateRoom(const std::string& name, const ClientRoomOptions& o) {
    if (!connected() || room_ || pendingOp_ || name.empty() || name.size() > kMaxNameBytes)
        return false;
    auto props = EncodeProperties(o.properties);
    // These hold views into the strings of o, which must stay unchanged until the frame is sent.
    std::vector<std::string_view> keys(o.lobbyKeys.begin(), o.lobbyKeys.end());
    std::vector<std::string_view> users(o.expectedUsers.begin(), o.expectedUsers.end());
    // Clamped before the cast, which would otherwise wrap: 300 becomes 255 rather than 44, and -1
    // becomes 0.
    uint8_t max = static_cast<uint8_t>(std::clamp(o.maxPlayers, 0, 255));
    protocol::CreateRoom f{name,  max,  o.visible, o.open, std::min(o.playerTtlMs, kMaxPlayerTtlMs),
                           props, keys, users};
    // Set only when the frame went out, so a failed send does not block later attempts. Once set,
    // it refuses further joins until JoinedRoom, OpFailed or a lost link clears it.
    pendingOp_ = SendFrame(f);
    return pendingOp_;
}

bool RelayClient::JoinRoom(const std::string& name) {
    if (!connected() || room_ || pendingOp_ || name.empty() || name.size() > kMaxNameBytes)
        return false;
    pendingOp_ = SendFrame(protocol::JoinRoom{name});
    return pendingOp_;
}

bool RelayClient::RejoinRoom(const ClientRejoinPass& pass) {
    if (!connected() || room_ || pendingOp_ || pass.room.empty() ||
        pass.room.size() > kMaxNameBytes || pass.token.size() != kRejoinTokenChars)
        return false;
    pendingOp_ = SendFrame(protocol::RejoinRoom{pass.room, pass.token});
    return pendingOp_;
}

bool RelayClient::RemovePlayer(int32_t actor) {
    return room_ && actor > 0 && actor != actor_ && SendFrame(protocol::RemovePlayer{actor});
}

bool RelayClient::JoinRandom() {
    if (!connected() || room_ || pendingOp_) return false;
    pendingOp_ = SendFrame(protocol::JoinRandom{});
    return pendingOp_;
}

bool RelayClient::LeaveRoom(bool inactive) {
    if (!connected() || !room_) return false;
    // The room stays in place until the relay answers with LeftRoom, so calls and streams arriving
    // before that are still delivered.
    pendingOp_ = SendFrame(protocol::LeaveRoom{inactive});
    return pendingOp_;
}

// Works without a connection too: the name is kept and passed to the session at each Update. In a
// room the local player's entry changes at once, without waiting for the relay.
void RelayClient::SetNickname(const std::string& nickname) {
    nickname_ = Fit(nickname, kMaxNameBytes);
    if (!text::IsValidUtf8(nickname_)) nickname_.clear();
    ++roomVersion_;
    if (room_)
        for (auto& p : room_->players)
            if (p.actor == actor_) p.nickname = nickname_;
    if (connected()) SendFrame(protocol::SetNickname{nickname_});
}

bool RelayClient::SetRoomFlags(bool visible, bool open) {
    // The room is used unchecked below, so isMaster() has to be false outside a room.
    if (!isMaster()) return false;
    room_->visible = visible;
    room_->open = open;
    ++roomVersion_;
    return SendFrame(protocol::SetRoomFlags{visible, open});
}

// Picks the view id locally, so the caller has it without waiting for the relay. 0 means failure,
// which is why the calls on views refuse view 0.
uint32_t RelayClient::Instantiate(const std::string& templateName, float x, float y, float z,
                                  const protocol::Values& data) {
    if (!connected() || !room_ || nextView_ >= lastView_ || templateName.empty() ||
        templateName.size() > kMaxNameBytes)
        return 0;
    uint32_t view = nextView_;
    if (!SendFrame(protocol::Instantiate{view, templateName, x, y, z, 0, EncodePayload(data)}))
        return 0;
    // Advanced only after a successful send, so a failed one does not use up an id.
    ++nextView_;
    return view;
}

bool RelayClient::DestroyObject(uint32_t view) {
    return room_ && SendFrame(protocol::DestroyObject{view});
}

bool RelayClient::DestroyActorObjects() {
    return room_ && SendFrame(protocol::DestroyActorObjects{});
}

bool RelayClient::Rpc(uint32_t view, uint8_t target, const std::string& method,
                      const protocol::Values& args) {
    if (!room_ || view == 0 || method.empty() || method.size() > kMaxNameBytes) return false;
    return SendFrame(protocol::Rpc{view, target, method, EncodePayload(args)});
}

bool RelayClient::RpcTo(uint32_t view, int32_t actor, const std::string& method,
                        const protocol::Values& args) {
    if (!room_ || view == 0 || actor <= 0 || method.empty() || method.size() > kMaxNameBytes)
        return false;
    return SendFrame(protocol::RpcTo{view, actor, method, EncodePayload(args)});
}

bool RelayClient::StreamWrite(uint32_t view, const protocol::Values& values) {
    if (!room_ || view == 0) return false;
    return SendFrame(protocol::StreamWrite{view, EncodePayload(values)});
}

bool RelayClient::LoadScene(const std::string& name) {
    if (!isMaster() || name.empty() || name.size() > kMaxNameBytes) return false;
    room_->scene = name;
    return SendFrame(protocol::LoadScene{name});
}

bool RelayClient::ServiceLogin(const std::string& secret) {
    if (!connected() || secret.size() < kMinServiceSecretBytes ||
        secret.size() > kMaxServiceSecretBytes)
        return false;
    return SendFrame(protocol::ServiceLogin{secret});
}

bool RelayClient::AnnounceBots(const std::string& room, int seconds) {
    if (!connected() || room.empty() || room.size() > kMaxNameBytes) return false;
    // Bounded before the narrowing to 16 bits, where 70000 would turn into 4464; a negative count
    // is sent as 0.
    int bounded = std::clamp(seconds, 0, static_cast<int>(kMaxBotsAnnouncedSeconds));
    return SendFrame(protocol::AnnounceBots{room, static_cast<uint16_t>(bounded)});
}

}  // namespace pendrix::relay
