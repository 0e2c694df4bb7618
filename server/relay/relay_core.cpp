/*
 * Runs one shard of the relay: its sessions, its rooms and the frames that pass between them. The
 * transport opens sessions and feeds bytes to Receive, which charges the rates, decodes the frame
 * and hands it to the voice code or to Handler. Answers go onto the sessions' send queues, and
 * sessions with something to send wait in a dirty list until PopDirty or TakeDirty fetches them. A
 * full queue only marks its session; FlushOverflows closes it once no loop over a room is running.
 * Joins that belong to another shard leave as migrations and enter there through Adopt, and
 * questions to the cluster are answered in PollDirectory.
 */
#include "server/relay/relay_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace pendrix::relay {

using namespace protocol;

namespace {

// The failure reason for what a node of a cluster cannot do without its directory.
constexpr const char* kDirectoryUnavailableText = "Room directory unavailable";
// How long a join ticket of a redirect stays good: enough to connect to another node.
constexpr uint32_t kTicketSeconds = 15;

}  // namespace

// Makes text from clients fit for one log line: a newline in a name becomes \x0a, and a"b becomes
// "a\x22b". Bytes from 0x80 up pass unchanged, so UTF-8 stays readable; without the cast to
// unsigned, a signed char would make them negative and escape them.
std::string QuoteName(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

// The counts are clamped before they are narrowed to a byte; a plain cast would turn 300 into 44.
RoomEntry ToEntry(const Listing& l) {
    RoomEntry e;
    e.name = l.name;
    e.players = static_cast<uint8_t>(std::clamp(l.players, 0, kMaxPlayersPerRoom));
    e.max_players = static_cast<uint8_t>(std::clamp(l.maxPlayers, 1, kMaxPlayersPerRoom));
    e.open = l.open;
    e.visible = l.visible;
    e.removed = l.removed;
    e.properties = l.lobbyProperties;
    return e;
}

// Takes at most kMaxListedRooms listings, beginning at `from`. To send a longer list a caller
// steps `from` by that same constant, as SendLobbyChanges does.
MessagePtr RoomListMessage(bool full, const std::vector<Listing>& listings, size_t from) {
    RoomList list;
    list.full = full;
    for (size_t i = from; i < listings.size() && list.rooms.size() < kMaxListedRooms; ++i)
        list.rooms.push_back(ToEntry(listings[i]));
    return Message::Of(list);
}

// With n ids per actor, actor 2 starts at 2n+1 and may use ids up to 3n-1. Blocks do not overlap,
// and the ids up to n fall to no actor, as actor numbers start at 1.
uint32_t FirstViewOf(int32_t actor) {
    return static_cast<uint32_t>(actor) * kViewIdsPerActor + 1;
}

}  // namespace

// Runs one decoded frame of a ready session.
struct RelayCore::Handler {
    // std::visit in Receive picks the operator() for the frame's type. The object lives for that
    // one frame, and the session it refers to is past its hello.
    RelayCore& core;
    Session& s;
    double now;

    // On null the refusal has been counted already, so callers just return.
    Room* RoomOrRefuse(std::string_view what) {
        if (!s.room) core.Refuse(s, std::string(what) + " outside a room");
        return s.room;
    }
    // Answers for the caller too: after false there is nothing left to do but return.
    bool IsMaster(Room& r, std::string_view what) {
        if (r.master == s.actor) return true;
        core.Refuse(s, std::string(what) + " by actor " + std::to_string(s.actor) +
                           ", who is not the master client");
        return false;
    }
    // The pointer holds only until the room's object list changes.
    NetObject* FindObject(Room& r, uint32_t view) {
        for (auto& o : r.objects)
            if (o.view == view) return &o;
        return nullptr;
    }

    void operator()(const Hello&) {
        // The first hello is taken by Receive while the session is in AwaitHello, so one that
        // arrives here is a repetition.
        core.Close(s.id, close_code::kProtocolError, "hello sent twice", now);
    }
    void operator()(const Ping& f) { core.Send(s, Pong{f.token}); }
    void operator()(const protocol::JoinLobby&) { core.JoinLobby(s); }
    void operator()(const LeaveLobby&) { s.inLobby = false; }
    void operator()(const protocol::CreateRoom& f) { core.CreateRoom(s, f); }
    void operator()(const protocol::ServiceLogin& f) { core.ServiceLogin(s, f, now); }
    void operator()(const protocol::AnnounceBots& f) { core.AnnounceBots(s, f, now); }
    void operator()(const JoinRoom& f) {
        // A token left by an earlier RejoinRoom must not go along with a plain join.
        s.rejoinToken.clear();
        // Has to be the last step: the join may detach the session for another shard, and from
        // then on it is not this shard's to touch.
        core.Join(s, PendingJoin{std::string(f.name), false});
    }
    void operator()(const protocol::RejoinRoom& f) {
        // Tested before the token is stored, so that a refused rejoin does not replace the token
        // of a request still on its way.
        if (s.room || s.awaiting) {
            core.FailOp(s, op_kind::kJoin, op_error::kInvalidOperation,
                        s.room ? "already in a room" : "a request is on its way");
            return;
        }
        s.rejoinToken = f.token;
        core.Join(s, PendingJoin{std::string(f.name), false});
    }
    void operator()(const protocol::RemovePlayer& f) { core.RemovePlayer(s, f.actor); }
    void operator()(const JoinRandom&) {
        s.rejoinToken.clear();
        core.Join(s, PendingJoin{"", true});
    }
    void operator()(const JoinTicket& f) {
        s.rejoinToken.clear();
        core.OnJoinTicket(s, f);
    }
    void operator()(const protocol::LeaveRoom& f) {
        if (!RoomOrRefuse("leave")) return;
        // The leaver is out of the room's receivers before the others are told, so it gets
        // LeftRoom and not its own PlayerLeft.
        core.LeaveRoom(s, f.inactive, now);
        core.Send(s, LeftRoom{});
    }
    void operator()(const SetNickname& f) {
        // Kept outside a room as well, for the next join. In a room the player entry has its own
        // copy, which JoinedMessage shows to later joiners, so both must change.
        s.nickname = f.nickname;
        if (!s.room) return;
        if (auto* p = s.room->Find(s.actor)) p->nickname = s.nickname;
        core.SendToRoom(*s.room, Message::Of(NicknameChanged{s.actor, s.nickname}), s.actor);
    }
    void operator()(const SetRoomFlags& f) {
        Room* r = RoomOrRefuse("room flags");
        if (!r || !IsMaster(*r, "room flags")) return;
        r->visible = f.visible;
        r->open = f.open;
        core.SendToRoom(*r, Message::Of(RoomFlags{f.visible, f.open}), s.actor);
        // The directory lists the room by these flags, so a change has to reach it as well as the
        // players.
        core.PublishListing(*r);
    }
    void operator()(const Instantiate& f) {
        Room* r = RoomOrRefuse("instantiate");
        if (!r) return;
        uint32_t first = FirstViewOf(s.actor);
        // The upper end is exclusive and leaves out the last id of the block, in step with the
        // view_count of kViewIdsPerActor - 1 that JoinedMessage announces. Change one and the
        // other must follow.
        if (f.view < first || f.view >= first + kViewIdsPerActor - 1) {
            core.Refuse(s, "view " + std::to_string(f.view) + " is not in the block of actor " +
                               std::to_string(s.actor));
            return;
        }
        RoomPlayer* p = r->Find(s.actor);
        if (FindObject(*r, f.view) || !p || p->objects >= kMaxObjectsPerActor ||
            r->objects.size() >= kMaxObjectsPerRoom) {
            core.Refuse(s, "instantiate of view " + std::to_string(f.view) +
                               " (taken, or too many objects)");
            return;
        }
        Instantiated out{f.view, s.actor, f.template_name, f.x, f.y, f.z, f.group, f.data};
        // Encoded once and kept with the object: the players present get it now, and JoinLocal
        // replays the same message to later joiners.
        auto m = Message::Of(out);
        r->objects.push_back({f.view, s.actor, m});
        ++p->objects;
        core.SendToRoom(*r, m, s.actor);
    }
    void operator()(const DestroyObject& f) {
        Room* r = RoomOrRefuse("destroy");
        if (!r) return;
        // Scene objects have no owning actor and no entry in r->objects, so the master decides and
        // the relay just passes the word on.
        if (f.view <= kMaxSceneViewId) {
            if (IsMaster(*r, "destroy of a scene object"))
                core.SendToRoom(*r, Message::Of(ObjectDestroyed{f.view}), s.actor);
            return;
        }
        auto it = std::find_if(r->objects.begin(), r->objects.end(),
                               [&](auto& o) { return o.view == f.view; });
        // An unknown view and another actor's view get the same answer.
        if (it == r->objects.end() || it->owner != s.actor) {
            core.Refuse(s, "destroy of view " + std::to_string(f.view) + ", not its own");
            return;
        }
        r->objects.erase(it);
        // This count has to follow the object list: Instantiate bounds it, and DropPlayer reads it
        // to decide whether to announce destroyed objects.
        if (auto* p = r->Find(s.actor)) --p->objects;
        core.SendToRoom(*r, Message::Of(ObjectDestroyed{f.view}), s.actor);
    }
    void operator()(const DestroyActorObjects&) {
        Room* r = RoomOrRefuse("destroy");
        if (!r) return;
        // Owning nothing is no error here; the others are told all the same.
        std::erase_if(r->objects, [&](auto& o) { return o.owner == s.actor; });
        if (auto* p = r->Find(s.actor)) p->objects = 0;
        core.SendToRoom(*r, Message::Of(ActorObjectsDestroyed{s.actor}), s.actor);
    }
    void operator()(const Rpc& f) {
        Room* r = RoomOrRefuse("remote call");
        if (!r) return;
        // The sender is the connection's actor, whatever the call says about itself.
        auto m = Message::Of(RpcCall{s.actor, f.view, f.method, f.args});
        // Target 2 goes to the master alone, even when the master is the caller. Any other value
        // goes to everyone but the caller. An inactive master has no session, and the call is
        // dropped.
        if (f.target == 2) {
            RoomPlayer* master = r->Find(r->master);
            if (master && master->session) core.Send(*master->session, m);
        } else {
            core.SendToRoom(*r, m, s.actor);
        }
    }
    void operator()(const protocol::RpcTo& f) {
        Room* r = RoomOrRefuse("remote call");
        if (!r) return;
        RoomPlayer* to = r->Find(f.actor);
        // An actor who has left or is inactive is no fault of the caller: the call is dropped
        // without counting as a refusal.
        if (to && to->session)
            core.Send(*to->session, Message::Of(RpcCall{s.actor, f.view, f.method, f.args}));
    }
    void operator()(const StreamWrite& f) {
        Room* r = RoomOrRefuse("stream write");
        if (!r) return;
        if (f.view <= kMaxSceneViewId) {
            // The master streams its scene views all game long: the refusal's text is built
            // only for a refusal.
            if (r->master != s.actor &&
                !IsMaster(*r, "stream write of scene view " + std::to_string(f.view)))
                return;
        } else {
            // Views above the scene range must be listed and owned by the sender, so a write that
            // arrives after its object was destroyed is refused.
            NetObject* o = FindObject(*r, f.view);
            if (!o || o->owner != s.actor) {
                core.Refuse(s, "stream write of view " + std::to_string(f.view) + " by actor " +
                                   std::to_string(s.actor) + ", not its owner");
                return;
            }
        }
        core.SendToRoom(*r, Message::Of(StreamData{s.actor, f.view, f.values}), s.actor, f.view);
    }
    void operator()(const LoadScene& f) {
        Room* r = RoomOrRefuse("scene load");
        if (!r || !IsMaster(*r, "scene load")) return;
        // Remembered so that JoinedMessage can send later joiners to the scene being played.
        r->scene = f.name;
        core.SendToRoom(*r, Message::Of(SceneChanged{f.name}), s.actor);
    }
    // Frames of the other direction never get past the decoder.
    template <class F>
    void operator()(const F&) {}
};

// Each shard numbers its sessions from its own billion: shard 0 starts at 1000000001, shard 2 at
// 3000000001. A session keeps its id when it moves, so the ranges must stay apart. The random salt
// goes into the user ids, to tell those of different relay runs apart.
RelayCore::RelayCore(const RelaySettings& settings, Directory& directory, int shard, LogFn log)
    : settings_(settings.Resolved()),
      directory_(directory),
      shard_(shard),
      log_(std::move(log)),
      nextSession_((static_cast<uint64_t>(shard) + 1) * 1000000000ull + 1),
      userSalt_(std::random_device{}()) {}

RelayCore::~RelayCore() = default;

void RelayCore::Log(std::string line) {
    if (log_) log_(line);
}

// Null for a session that is gone or has moved to another shard. Code that keeps a session across
// turns should keep its id and ask here again.
Session* RelayCore::Find(SessionId id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second.get();
}

SendQueue* RelayCore::queue(SessionId id) {
    Session* s = Find(id);
    return s ? &s->queue : nullptr;
}

// Puts a session at the end of the list of those with something to send, once however often it is
// called.
void RelayCore::MarkDirty(Session& s) {
    if (s.dirty) return;
    // Places left behind by sessions that went away are taken back before the array grows.
    if (dirty_.size() == dirty_.capacity() && dirty_.size() - dirtyFront_ > 2 * dirtyCount_) {
        // Closes the gaps in place, keeping the order. With 8 places, all used, the front at 2 and
        // 2 sessions waiting, 6 remaining places are more than 2 * 2, so the two move to places 0
        // and 1 and no memory is allocated. Each session learns its new place, which Unlink relies
        // on.
        size_t n = 0;
        for (size_t i = dirtyFront_; i < dirty_.size(); ++i)
            if (Session* d = dirty_[i]) {
                d->dirtySlot = static_cast<uint32_t>(n);
                dirty_[n++] = d;
            }
        dirty_.resize(n);
        dirtyFront_ = 0;
    }
    // The transport's handle will be written to at the end of the turn: asked for now, it has
    // the rest of the turn to arrive, where a flush of a few sessions has nothing to hide it
    // behind.
    __builtin_prefetch(s.link);
    s.dirty = true;
    s.dirtySlot = static_cast<uint32_t>(dirty_.size());
    dirty_.push_back(&s);
    ++dirtyCount_;
}

// Empties the session's place instead of erasing it, so the places noted in other sessions stay
// right; PopDirty skips the hole. It must run before a session leaves the shard, or the list would
// keep a pointer to it.
void RelayCore::Unlink(Session& s) {
    if (!s.dirty) return;
    dirty_[s.dirtySlot] = nullptr;
    s.dirty = false;
    LeftDirty();
}

void RelayCore::LeftDirty() {
    // The last one gone: the array starts again from its first place.
    if (--dirtyCount_ == 0) {
        dirty_.clear();
        dirtyFront_ = 0;
    }
}

// Gives the session that has waited longest, or null. The flag is cleared first, so a message sent
// to the session afterwards queues it again.
Session* RelayCore::PopDirty() {
    while (dirtyFront_ < dirty_.size()) {
        Session* s = dirty_[dirtyFront_++];
        if (!s) continue;
        s->dirty = false;
        LeftDirty();
        return s;
    }
    return nullptr;
}

// Returns ids instead of pointers, so the caller can hold them while sessions come and go.
std::vector<SessionId> RelayCore::TakeDirty() {
    std::vector<SessionId> out;
    while (Session* s = PopDirty())
        out.push_back(s->id);
    return out;
}

// sessions_ owns the session, while all_ has a plain pointer for fast walks. The object stays
// where it is on the heap, so pointers to it in rooms and lists survive a growing map.
void RelayCore::AddSession(std::unique_ptr<Session> s) {
    s->allSlot = static_cast<uint32_t>(all_.size());
    all_.push_back(s.get());
    SessionId id = s->id;
    sessions_[id] = std::move(s);
}

// Fills the gap with the last entry, so removal costs the same at any size but changes the order.
// It also works when the session is itself the last one.
void RelayCore::RemoveSlot(Session& s) {
    Session* last = all_.back();
    all_[s.allSlot] = last;
    last->allSlot = s.allSlot;
    all_.pop_back();
}

// Takes a session out for another shard. The id must exist here, and the session must not be in a
// room, whose players would still point to it. Its address stays counted in the directory, as the
// connection lives on.
std::unique_ptr<Session> RelayCore::Detach(SessionId id) {
    auto it = sessions_.find(id);
    std::unique_ptr<Session> s = std::move(it->second);
    sessions_.erase(it);
    RemoveSlot(*s);
    Unlink(*s);
    s->moved = true;
    return s;
}

// The swap leaves an empty list behind, so closes that arise while the caller works through these
// wait for the next call.
std::vector<CloseRequest> RelayCore::TakeCloses() {
    std::vector<CloseRequest> out;
    out.swap(closes_);
    return out;
}

// Each entry owns its session, which belongs to no shard until Adopt takes it in.
std::vector<Migration> RelayCore::TakeMigrations() {
    std::vector<Migration> out;
    out.swap(migrations_);
    return out;
}

// The host of "HOST:PORT" when the per-address bounds hold for it: an IP address (a peer
// without one is an in-memory link of a test), and not loopback when that is exempt.
std::string RelayCore::BoundAddress(const std::string& peer) const {
    auto colon = peer.rfind(':');
    if (colon == std::string::npos) return "";
    std::string host = peer.substr(0, colon);
    in_addr v4{};
    in6_addr v6{};
    bool loopback = false;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        loopback = (ntohl(v4.s_addr) >> 24) == 127;
    else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        loopback =
            IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    else
        return "";
    return loopback && settings_.exemptLoopback ? "" : host;
}

SessionId RelayCore::Open(double now, std::string peer) {
    SessionId id = nextSession_++;
    auto s = std::make_unique<Session>(id, settings_, now);
    s->peer = std::move(peer);
    Session& ref = *s;
    // Added before the limits are tested, because Close finds the session by its id and queues a
    // Bye for it. The count below therefore includes the new session: with a limit of 100, the
    // 101st is turned away.
    AddSession(std::move(s));
    Log("session " + std::to_string(id) + " opened from " + ref.peer);
    std::string address = BoundAddress(ref.peer);
    if (sessions_.size() > settings_.maxConnections) {
        Close(id, close_code::kServerFull, "the relay is full", now);
    } else if (!directory_.AddPeer(address, settings_.maxConnectionsPerAddress)) {
        Close(id, close_code::kServerFull,
              "too many connections from one address (" +
                  ShowRelaySetting(settings_, "max-connections-per-address") + ")",
              now);
    } else {
        // Stored only after the directory has counted it. Lost hands this address to RemovePeer,
        // and a refused connection must not lower the count of the accepted ones.
        ref.address = std::move(address);
    }
    return id;
}

// On false the session has been closed, and the caller has only to return. The object itself stays
// until Lost, so references to it still hold.
bool RelayCore::TakeMessage(Session& s, double now) {
    if (s.messages.Take(1, now)) return true;
    Close(s.id, close_code::kRateLimit,
          "message rate exceeded (" + ShowRelaySetting(settings_, "message-rate") + " per second)",
          now);
    return false;
}

bool RelayCore::TakeBytes(Session& s, size_t bytes, double now) {
    if (s.bytes.Take(static_cast<double>(bytes), now)) return true;
    Close(s.id, close_code::kRateLimit,
          "byte rate exceeded (" + ShowRelaySetting(settings_, "byte-rate") + " per second)", now);
    return false;
}

bool RelayCore::Charge(SessionId id, size_t bytes, double now) {
    Session* s = Find(id);
    return s && Charge(*s, bytes, now);
}

// Lets the transport pay for bytes as they arrive. Receive must then be told so by `bytesCharged`,
// or the same bytes would be paid for twice.
bool RelayCore::Charge(Session& s, size_t bytes, double now) {
    if (s.state == Session::State::Closing) return false;
    // The frames these bytes hold go to the sender's room, mostly: its lines load while the
    // transport unmasks and splits them.
    PrefetchRoom(s.room);
    return TakeBytes(s, bytes, now);
}

void RelayCore::ReceivePing(SessionId id, Bytes payload, double now) {
    if (Session* s = Find(id)) ReceivePing(*s, payload, now);
}

// A WebSocket ping proves that the peer is alive and costs one message of its rate, so pings
// cannot get round the limit.
void RelayCore::ReceivePing(Session& s, Bytes payload, double now) {
    if (s.state == Session::State::Closing) return;
    now_ = now;
    s.lastHeard = now;
    if (!TakeMessage(s, now)) return;
    Send(s, Message::Control(WsOpcode::Pong, payload), SendQueue::kPongKey);
    FlushOverflows(now);
}

void RelayCore::Receive(SessionId id, Bytes frame, double now, bool bytesCharged) {
    if (Session* s = Find(id)) Receive(*s, frame, now, bytesCharged);
}

void RelayCore::Receive(Session& session, Bytes frame, double now, bool bytesCharged) {
    Session* s = &session;
    SessionId id = s->id;
    if (s->state == Session::State::Closing) return;
    now_ = now;
    ++stats_.framesIn;
    s->lastHeard = now;
    // Rates are charged before decoding, so a frame over the limit costs no decoding work.
    if (!TakeMessage(*s, now)) return;
    if (!bytesCharged && !TakeBytes(*s, frame.size(), now)) return;
    // Most frames go to the sender's room: its lines load while the frame is decoded.
    PrefetchRoom(s->room);
    AnyFrame decoded;
    DecodeError error = Decode(frame, Direction::ToRelay, decoded);
    if (error != DecodeError::None) {
        // The first byte of a frame is its kind; an empty frame has none and is reported as 0.
        Close(id, close_code::kBadFrame,
              std::string(DecodeErrorText(error)) + " (kind " +
                  std::to_string(frame.empty() ? 0 : frame[0]) + ")",
              now);
        return;
    }
    // By now the room's lines are in: a stream write looks through its objects, and most
    // frames go on to the players' sessions.
    if (const Room* room = s->room) {
        if (!room->objects.empty()) __builtin_prefetch(room->objects.data());
        for (size_t i = 0; i < room->receiverCount; ++i)
            PrefetchSession(room->receivers[i].session);
    }
    // Until the hello is accepted no other frame is served, so the handlers can count on a user id
    // and a nickname.
    if (s->state == Session::State::AwaitHello) {
        if (auto* hello = std::get_if<Hello>(&decoded))
            OnHello(*s, *hello, now);
        else
            Close(id, close_code::kProtocolError, "the first frame must be a hello", now);
        return;
    }
    // The voice code looks first, and Handler runs only for what it did not take. The session may
    // have been detached by then, so nothing below may use it.
    if (!OnVoiceFrame(*s, decoded, now)) std::visit(Handler{*this, *s, now}, decoded);
    FlushOverflows(now);
}

// Tests the protocol, the application and the game version in this order, and the first mismatch
// is the one the client is told. A session that passes gets its user id and becomes Ready.
void RelayCore::OnHello(Session& s, const Hello& f, double now) {
    if (f.protocol != kProtocolVersion) {
        Close(s.id, close_code::kVersionMismatch,
              "protocol version " + std::to_string(f.protocol) +
                  " is not served (the relay speaks " + std::to_string(kProtocolVersion) + ")",
              now);
        return;
    }
    if (f.app_id != settings_.appId) {
        Close(s.id, close_code::kVersionMismatch,
              "application id " + QuoteName(f.app_id) + " is not served here", now);
        return;
    }
    if (f.game_version != settings_.gameVersion) {
        Close(s.id, close_code::kVersionMismatch,
              "game version " + QuoteName(f.game_version) + " does not match the relay's " +
                  QuoteName(settings_.gameVersion),
              now);
        return;
    }
    char id[40];
    // Salt, shard and counter in hex: salt 0x1a2b, shard 3 and user 5 give 00001a2b0300000005.
    // Even a counter of 16 digits makes 26 characters, which fit the buffer.
    std::snprintf(id, sizeof id, "%08x%02x%08llx", userSalt_, shard_ & 0xFF,
                  static_cast<unsigned long long>(nextUser_++));
    s.userId = id;
    s.nickname = f.nickname;
    s.state = Session::State::Ready;
    Send(s, Welcome{s.userId, settings_.region, static_cast<uint32_t>(kMaxMessageBytes)});
    Log("session " + std::to_string(s.id) + " ready: user " + s.userId + ", nickname " +
        QuoteName(s.nickname));
}

// Queues a message for the next flush; a closing session gets nothing more. Entry points whose
// sends may overflow a queue end with FlushOverflows, as the session would otherwise stay marked
// without being told why.
void RelayCore::Send(Session& s, MessagePtr m, uint32_t streamKey) {
    if (s.state == Session::State::Closing) return;
    if (!s.queue.Push(std::move(m), streamKey)) {
        // Not closed from here: Send runs inside fan-out loops over the room's players.
        s.state = Session::State::Closing;
        overflowed_.push_back(s.id);
        return;
    }
    ++stats_.deliveries;
    MarkDirty(s);
}

void RelayCore::SendToRoom(Room& room, const MessagePtr& m, int32_t except, uint32_t streamKey) {
    // In this case the compact receiver array is not used and the player list is walked instead,
    // skipping inactive players, who have no session. Passing 0 as `except` leaves nobody out, as
    // actor numbers start at 1.
    if (room.receiversSpill) {
        for (auto& p : room.players)
            if (p.session && p.actor != except) Send(*p.session, m, streamKey);
        return;
    }
    // The players' sessions are far apart in memory: their loads overlap this way. A push
    // touches a session's first three lines (its state, and its queue's fields and first
    // entries).
    const Room::Receiver* r = room.receivers.data();
    size_t n = room.receiverCount;
    for (size_t i = 0; i < n; ++i)
        PrefetchSession(r[i].session);
    // Then the entries the pushes fill, which only the queues' fields lead to, and the
    // connections that the flush will write (see MarkDirty): asked for here, the receivers'
    // waits overlap instead of following each other.
    for (size_t i = 0; i < n; ++i) {
        r[i].session->queue.PrefetchBack();
        __builtin_prefetch(r[i].session->link);
    }
    for (size_t i = 0; i < n; ++i)
        if (r[i].actor != except) Send(*r[i].session, m, streamKey);
}

// Turns down one frame and keeps the session open. Every refusal is counted, but with
// violationLogLines at 3 only the first three of a session are logged, so that a misbehaving
// client cannot flood the log.
void RelayCore::Refuse(Session& s, std::string_view what) {
    ++stats_.refused;
    if (s.violations++ < settings_.violationLogLines)
        Log("session " + std::to_string(s.id) + " (user " + s.userId + "): refused " +
            std::string(what));
}

void RelayCore::FailOp(Session& s, uint8_t op, int32_t code, std::string message) {
    Log("session " + std::to_string(s.id) + ": " +
        (op == op_kind::kCreate ? "create"
         : op == op_kind::kJoin ? "join"
                                : "join random") +
        " failed: " + message);
    Send(s, OpFailed{op, code, message});
}

void RelayCore::JoinLobby(Session& s) {
    if (s.room) {
        Refuse(s, "lobby join while in a room");
        return;
    }
    std::vector<Listing> changes, snapshot;
    // Changes and snapshot are taken in one step. The changes go to those already in the lobby,
    // who would otherwise miss them now that they are taken out; the newcomer is flagged only
    // afterwards, as its snapshot contains them.
    directory_.TakeChangesAndSnapshot(shard_, changes, snapshot);
    SendLobbyChanges(changes);
    s.inLobby = true;
    Send(s, LobbyJoined{});
    Send(s, RoomListMessage(true, snapshot, 0));
}

// Each slice is encoded once and shared by all lobby sessions. With 2.5 times kMaxListedRooms
// changes there are three messages; with none, nothing is sent.
void RelayCore::SendLobbyChanges(const std::vector<Listing>& changes) {
    for (size_t from = 0; from < changes.size(); from += kMaxListedRooms) {
        auto m = RoomListMessage(false, changes, from);
        ForEachSession<&Session::inLobby>([&](Session& s) {
            if (s.inLobby) Send(s, m);
        });
    }
}

// `consumed` is the reservation a join has just used, passed together with the new player count so
// that the directory can settle both in one update.
void RelayCore::PublishListing(const Room& room, const std::string& consumed) {
    directory_.Update(room.listing(), consumed);
}

namespace {

// Reads the session's actor number and the room's player list, so both must be up to date before
// the call: the joiner finds itself among the players.
MessagePtr JoinedMessage(const Room& room, const Session& s, bool created) {
    JoinedRoom j;
    j.name = room.name;
    j.created = created;
    j.actor = s.actor;
    j.master = room.master;
    j.max_players = static_cast<uint8_t>(room.maxPlayers);
    j.visible = room.visible;
    j.open = room.open;
    j.player_ttl_ms = room.playerTtlMs;
    j.scene = room.scene;
    j.view_first = FirstViewOf(s.actor);
    j.view_count = kViewIdsPerActor - 1;
    j.properties = room.properties;
    for (const auto& k : room.lobbyKeys)
        j.lobby_keys.push_back(k);
    for (const auto& p : room.players)
        j.players.push_back(PlayerInfo{p.actor, p.nickname, p.userId, p.inactive});
    return Message::Of(j);
}

}  // namespace

// Builds the whole room first and asks for its name afterwards. Until FinishCreate nothing but the
// unique_ptr holds it, so returning early on a failure simply discards it.
void RelayCore::CreateRoom(Session& s, const protocol::CreateRoom& f) {
    if (s.room) {
        FailOp(s, op_kind::kCreate, op_error::kInvalidOperation, "already in a room");
        return;
    }
    auto room = std::make_unique<Room>();
    room->name = f.name;
    room->epoch = epochs_();
    // 0 means that the client names no limit and gets the largest; a number above the largest is
    // lowered to it.
    room->maxPlayers = (f.max_players == 0 || f.max_players > kMaxPlayersPerRoom)
                           ? kMaxPlayersPerRoom
                           : f.max_players;
    room->visible = f.visible;
    room->open = f.open;
    room->playerTtlMs = f.player_ttl_ms;
    room->properties.assign(f.properties.begin(), f.properties.end());
    auto entries = SplitProperties(f.properties);
    std::vector<PropertyView> listed;
    // A repeated key counts once, or its property would be listed twice. A key without a property
    // stays in lobbyKeys but adds nothing to the listing.
    for (auto key : f.lobby_keys) {
        if (std::find(room->lobbyKeys.begin(), room->lobbyKeys.end(), key) != room->lobbyKeys.end())
            continue;
        room->lobbyKeys.emplace_back(key);
        for (const auto& e : entries)
            if (e.key == key) listed.push_back(e);
    }
    room->lobbyProperties = JoinProperties(listed);
    if (room->lobbyProperties.size() > kMaxLobbyPropertiesBytes) {
        FailOp(s, op_kind::kCreate, op_error::kBadOptions,
               "lobby-listed properties exceed " + std::to_string(kMaxLobbyPropertiesBytes) +
                   " bytes");
        return;
    }
    // The + 1 is the creator's own place: a room for 4 takes at most 3 expected users. The
    // creator, duplicates and names beyond that are left out without an error.
    for (auto user : f.expected_users)
        if (user != s.userId && room->expectedUsers.size() + 1 < size_t(room->maxPlayers) &&
            std::find(room->expectedUsers.begin(), room->expectedUsers.end(), user) ==
                room->expectedUsers.end())
            room->expectedUsers.emplace_back(user);
    room->players.push_back(RoomPlayer{1, &s, s.nickname, s.userId});
    room->SyncReceivers();
    room->master = 1;
    room->nextActor = 2;
    // The two tests that follow stand before directory_.Add, because a failure after it would have
    // to take the name out again.
    bool clustered = directory_.clustered();
    if (s.awaiting) {
        FailOp(s, op_kind::kCreate, op_error::kInvalidOperation, "a request is on its way");
        return;
    }
    // Without the directory no node can tell whether another holds the name.
    if (clustered && !directory_.available()) {
        FailOp(s, op_kind::kCreate, op_error::kDirectoryUnavailable, kDirectoryUnavailableText);
        return;
    }
    Directory::Owner owner{s.address, now_, settings_.maxRoomsPerAddress,
                           settings_.roomsPerMinutePerAddress};
    // Add settles the name among the shards of this node. In a cluster the entry is provisional
    // until OnDirectoryReply confirms or removes it.
    switch (directory_.Add(room->listing(), shard_, clustered, owner)) {
        case Directory::AddResult::NameTaken:
            FailOp(s, op_kind::kCreate, op_error::kNameTaken,
                   "a room named " + QuoteName(f.name) + " exists");
            return;
        case Directory::AddResult::TooManyRooms:
            FailOp(s, op_kind::kCreate, op_error::kTooManyRooms, "the relay holds too many rooms");
            return;
        case Directory::AddResult::TooManyOfOwner:
            FailOp(s, op_kind::kCreate, op_error::kTooManyRooms,
                   "the players of this address hold too many rooms (" +
                       ShowRelaySetting(settings_, "max-rooms-per-address") + ")");
            return;
        case Directory::AddResult::OwnerTooFast:
            FailOp(s, op_kind::kCreate, op_error::kTooManyRooms,
                   "rooms are created too fast from this address (" +
                       ShowRelaySetting(settings_, "rooms-per-minute-per-address") + " a minute)");
            return;
        case Directory::AddResult::Added:
            break;
    }
    if (clustered) {
        // Copied out first: within one call the room might be moved away before listing() is read.
        Listing listing = room->listing();
        AskDirectory(s, ClusterRequest::Kind::Claim, op_kind::kCreate, std::move(listing),
                     std::move(room));
        return;
    }
    FinishCreate(s, std::move(room));
}

// Also runs when the cluster has granted the name, so it relies on its callers having checked that
// the session is free. The session's pointer is taken before the room goes into the map, which
// does not move the object.
void RelayCore::FinishCreate(Session& s, std::unique_ptr<Room> room) {
    s.inLobby = false;
    s.room = room.get();
    s.actor = 1;
    Room& r = *room;
    directory_.AddMember(VoiceKey(r.name, r.epoch), 1);
    rooms_[r.name] = std::move(room);
    Log("room " + QuoteName(r.name) + " created by user " + s.userId + " (max " +
        std::to_string(r.maxPlayers) + ")");
    Send(s, JoinedMessage(r, s, true));
    SendVoicePass(s);
    HandOutRejoinPass(s, r);
}

// Finds where the wanted room is: on this shard, on another one, or on another node, which the
// cluster's directory has to tell. Afterwards the session may have left this shard, so callers
// must not use it again.
void RelayCore::Join(Session& s, const PendingJoin& join) {
    uint8_t op = join.random ? op_kind::kJoinRandom : op_kind::kJoin;
    if (s.room) {
        FailOp(s, op, op_error::kInvalidOperation, "already in a room");
        return;
    }
    if (s.awaiting) {
        FailOp(s, op, op_error::kInvalidOperation, "a request is on its way");
        return;
    }
    if (join.random) {
        // Any node's room, with a seat held for this joiner. Without the directory the rooms
        // of this node still take random joiners.
        GiveBackSeat(s);
        if (directory_.clustered() && directory_.available()) {
            AskDirectory(s, ClusterRequest::Kind::Pick, op, {}, nullptr);
            return;
        }
        auto pick = directory_.PickRandom();
        if (!pick) {
            FailOp(s, op, op_error::kNoRandomMatch, "no open room to join");
            return;
        }
        JoinOnNode(s, pick->name, pick->shard, true, "");
        return;
    }
    // Rooms of this node are found without asking the cluster, so joining them works while Redis
    // is away.
    if (auto where = directory_.ShardOf(join.room)) {
        JoinOnNode(s, join.room, *where, false, join.reservation);
        return;
    }
    if (directory_.clustered()) {
        if (!directory_.available()) {
            FailOp(s, op, op_error::kDirectoryUnavailable, kDirectoryUnavailableText);
            return;
        }
        Listing wanted;
        wanted.name = join.room;
        // No room goes along; that is how OnDirectoryReply tells a join from a create.
        AskDirectory(s, ClusterRequest::Kind::Lookup, op, std::move(wanted), nullptr);
        return;
    }
    FailOp(s, op, op_error::kNoSuchRoom, "no room named " + QuoteName(join.room));
}

void RelayCore::JoinOnNode(Session& s, const std::string& name, int shard, bool random,
                           const std::string& reservation) {
    uint8_t op = random ? op_kind::kJoinRandom : op_kind::kJoin;
    if (shard != shard_) {
        Log("session " + std::to_string(s.id) + " moves to shard " + std::to_string(shard) +
            " for room " + QuoteName(name));
        PendingJoin join{name, random};
        join.reservation = reservation;
        // Detach makes the Migration the session's owner; `s` must not be touched from here on.
        migrations_.push_back(Migration{Detach(s.id), shard, std::move(join)});
        return;
    }
    auto rit = rooms_.find(name);
    // The directory named this shard, but the room need not be open here any more. A random joiner
    // is then told that nothing matched, as it asked for no particular name.
    if (rit == rooms_.end()) {
        FailOp(s, op, random ? op_error::kNoRandomMatch : op_error::kNoSuchRoom,
               "no room named " + QuoteName(name));
        return;
    }
    JoinLocal(s, *rit->second, random, reservation);
}

// Links the question to its answer by a token. The record keeps the session's id, since the
// session may go before the reply comes, and owns a room being created. While `awaiting` is set,
// further joins and creates are refused.
void RelayCore::AskDirectory(Session& s, ClusterRequest::Kind kind, uint8_t op, Listing listing,
                             std::unique_ptr<Room> room) {
    uint64_t token = nextAsk_++;
    s.awaiting = token;
    asks_[token] = DirectoryAsk{s.id, op, std::move(room)};
    directory_.Submit(ClusterRequest{kind, shard_, token, std::move(listing), {}});
}

void RelayCore::PollDirectory(double now) {
    now_ = now;
    // Stands before the cluster test, because voice seats of departed players have to end on a
    // single node too.
    EndSeatsOfDeparted();
    if (!directory_.clustered()) return;
    for (const auto& reply : directory_.TakeReplies(shard_))
        OnDirectoryReply(reply);
    FlushOverflows(now);
}

void RelayCore::OnDirectoryReply(const ClusterReply& r) {
    auto it = asks_.find(r.token);
    if (it == asks_.end()) return;
    DirectoryAsk ask = std::move(it->second);
    asks_.erase(it);
    Session* s = Find(ask.session);
    // The asker may have left, been closed or got into a room since. The token comparison also
    // rules out an answer to an older question of the same session.
    bool alive = s && s->awaiting == r.token && s->state == Session::State::Ready && !s->room;
    if (s && s->awaiting == r.token) s->awaiting = 0;
    using Result = ClusterReply::Result;
    if (ask.room) {
        std::string name = ask.room->name;
        if (r.result == Result::Ok && alive) {
            directory_.Confirm(name);
            FinishCreate(*s, std::move(ask.room));
            return;
        }
        // A name claimed for a creator who has gone is given back at once.
        directory_.Remove(name, r.result == Result::Ok);
        if (!alive) return;
        if (r.result == Result::Taken)
            FailOp(*s, op_kind::kCreate, op_error::kNameTaken,
                   "a room named " + QuoteName(name) + " exists");
        else
            FailOp(*s, op_kind::kCreate, op_error::kDirectoryUnavailable,
                   kDirectoryUnavailableText);
        return;
    }
    if (!alive) return;
    bool random = ask.op == op_kind::kJoinRandom;
    if (r.result == Result::Unavailable) {
        // A random joiner is content with a room of this node when the cluster cannot answer. A
        // named room might be on any node, so that join has to fail.
        if (random) {
            if (auto pick = directory_.PickRandom()) {
                JoinOnNode(*s, pick->name, pick->shard, true, "");
                return;
            }
        }
        FailOp(*s, ask.op, op_error::kDirectoryUnavailable, kDirectoryUnavailableText);
        return;
    }
    if (r.result != Result::Ok) {
        if (random)
            FailOp(*s, ask.op, op_error::kNoRandomMatch, "no open room to join");
        else
            FailOp(*s, ask.op, op_error::kNoSuchRoom, "no room named " + QuoteName(r.room));
        return;
    }
    if (r.here) {
        auto where = directory_.ShardOf(r.room);
        // A room of this node that is not open here yet (its claim is still on its way back)
        // or has just closed: another of the node's rooms serves a random joiner as well.
        if (!where && random) {
            if (auto pick = directory_.PickRandom()) {
                JoinOnNode(*s, pick->name, pick->shard, true, "");
                return;
            }
        }
        if (!where) {
            FailOp(*s, ask.op, random ? op_error::kNoRandomMatch : op_error::kNoSuchRoom,
                   "no room named " + QuoteName(r.room));
            return;
        }
        JoinOnNode(*s, r.room, *where, random, r.reservation);
        return;
    }
    // Remembered so that GiveBackSeat can release the seat when the player asks for another random
    // room or disconnects.
    if (random && !r.reservation.empty()) {
        GiveBackSeat(*s);
        s->seatRoom = r.room;
        s->seat = r.reservation;
    }
    // The signature covers room, random flag, reservation and expiry. The same values go to the
    // client, because the other node rebuilds the ticket from the client's frame and compares. At
    // second 1000 the expiry is 1015.
    JoinTicketData ticket{r.room, random, r.reservation,
                          static_cast<uint32_t>(PassNow(now_)) + kTicketSeconds};
    Log("session " + std::to_string(s->id) + ": room " + QuoteName(r.room) + " is on " + r.address +
        "; handed over");
    Send(*s, Redirect{ask.op, r.address, r.room, r.reservation, ticket.expires,
                      SignJoinTicket(settings_.ticketSecret, ticket)});
}

// Does nothing when no seat is held. The request carries token 0, as no answer is awaited, and the
// strings are cleared by hand because a moved-from string has no guaranteed content.
void RelayCore::GiveBackSeat(Session& s) {
    if (s.seat.empty()) return;
    ClusterRequest r{ClusterRequest::Kind::Unreserve, shard_, 0, {}, {std::move(s.seat)}};
    r.listing.name = std::move(s.seatRoom);
    s.seat.clear();
    s.seatRoom.clear();
    directory_.Submit(std::move(r));
}

void RelayCore::OnJoinTicket(Session& s, const protocol::JoinTicket& f) {
    uint8_t op = f.random ? op_kind::kJoinRandom : op_kind::kJoin;
    JoinTicketData ticket{std::string(f.room), f.random, std::string(f.reservation), f.expires};
    double now = PassNow(now_);
    // Checked before any field is relied on: a changed room, flag, reservation or expiry gives
    // another signature. A node without a ticket secret accepts no ticket at all.
    if (settings_.ticketSecret.empty() ||
        !SameMac(f.mac, SignJoinTicket(settings_.ticketSecret, ticket))) {
        Refuse(s, "join ticket with a bad signature");
        FailOp(s, op, op_error::kNotAdmitted, "the join ticket is not valid here");
        return;
    }
    // A ticket that expires at 1015 is still good at 1015.0 and refused at 1015.2. The upper bound
    // turns away tickets that claim to last longer than kMaxTicketSeconds.
    if (f.expires < now || f.expires > now + kMaxTicketSeconds) {
        FailOp(s, op, op_error::kNotAdmitted, "the join ticket has run out");
        return;
    }
    if (s.room || s.awaiting) {
        FailOp(s, op, op_error::kInvalidOperation,
               s.room ? "already in a room" : "a request is on its way");
        return;
    }
    // Looks on this node only. Without a further question to the cluster, a ticket cannot lead to
    // another redirect.
    auto where = directory_.ShardOf(ticket.room);
    if (!where) {
        FailOp(s, op, f.random ? op_error::kNoRandomMatch : op_error::kNoSuchRoom,
               "no room named " + QuoteName(ticket.room));
        return;
    }
    JoinOnNode(s, ticket.room, *where, f.random, ticket.reservation);
}

void RelayCore::JoinLocal(Session& s, Room& room, bool random, const std::string& reservation) {
    uint8_t op = random ? op_kind::kJoinRandom : op_kind::kJoin;
    auto expected = std::find(room.expectedUsers.begin(), room.expectedUsers.end(), s.userId);
    bool isExpected = expected != room.expectedUsers.end();
    if (!room.open) {
        FailOp(s, op, op_error::kRoomClosed, "room " + QuoteName(room.name) + " is closed");
        return;
    }
    // An expected user skips the test for a full room. Actor numbers are not used twice, so a room
    // that has handed out the last one takes no more players.
    if ((!isExpected && room.full()) || room.nextActor > kMaxActorNumber) {
        FailOp(s, op, op_error::kRoomFull, "room " + QuoteName(room.name) + " is full");
        return;
    }
    int32_t former = 0;
    // May refuse, so it runs before anything in the room changes. It must leave expectedUsers
    // alone, as the iterator `expected` is used right after it. What it puts into `former` goes to
    // AnnounceReturn below.
    if (!AdmitJoin(s, room, op, &former)) return;
    // The player now holds a place of its own, so the one kept for it is no longer needed.
    if (isExpected) room.expectedUsers.erase(expected);
    int32_t actor = room.nextActor++;
    room.players.push_back(RoomPlayer{actor, &s, s.nickname, s.userId});
    directory_.AddMember(VoiceKey(room.name, room.epoch), actor);
    room.SyncReceivers();
    s.room = &room;
    s.actor = actor;
    s.inLobby = false;
    // 0 means that only inactive players were left; the first one to come in becomes the master.
    bool noMaster = room.master == 0;
    if (noMaster) room.master = actor;
    Log("user " + s.userId + " joined room " + QuoteName(room.name) + " as actor " +
        std::to_string(actor));
    // The joiner learns the room first and its objects afterwards, and only then do the others
    // hear of it, so their reactions are queued behind the state they build on.
    Send(s, JoinedMessage(room, s, false));
    SendVoicePass(s);
    HandOutRejoinPass(s, room);
    TellAnnouncedBots(s, room, now_);
    for (const auto& o : room.objects)
        Send(s, o.creation);
    SendToRoom(room, Message::Of(PlayerEntered{actor, s.nickname, s.userId}), actor);
    if (noMaster) SendToRoom(room, Message::Of(MasterSwitched{actor}), actor);
    AnnounceReturn(s, room, former);
    PublishListing(room, reservation);
}

// Does nothing outside a room. With `inactive` and a room that allows it, the player keeps its
// entry for a while without a session; otherwise it is dropped at once.
void RelayCore::LeaveRoom(Session& s, bool inactive, double now) {
    Room* room = s.room;
    if (!room) return;
    int32_t actor = s.actor;
    s.room = nullptr;
    s.actor = 0;
    RoomPlayer* p = room->Find(actor);
    if (inactive && room->playerTtlMs > 0 && p) {
        // The receivers are rebuilt before the news is sent, so nothing is sent to the session
        // that left. A playerTtlMs of 30000 sets the expiry to now + 30, after which Tick drops
        // the player.
        p->inactive = true;
        p->session = nullptr;
        room->SyncReceivers();
        p->expires = now + room->playerTtlMs / 1000.0;
        Log("actor " + std::to_string(actor) + " of room " + QuoteName(room->name) +
            " is inactive");
        SendToRoom(*room, Message::Of(PlayerLeft{actor, true}), 0);
        if (room->master == actor) ElectMaster(*room);
        return;
    }
    DropPlayer(*room, actor);
}

// Removes a player, active or not, together with its objects. If it was the last one the room is
// destroyed, so callers must not use `room` afterwards. Inactive players count as present and keep
// the room alive.
void RelayCore::DropPlayer(Room& room, int32_t actor, bool keepPlace) {
    auto it = std::find_if(room.players.begin(), room.players.end(),
                           [&](auto& p) { return p.actor == actor; });
    if (it == room.players.end()) return;
    if (keepPlace) RememberDeparture(room, *it);
    // Read before the erase, which invalidates `it`; the same holds for RememberDeparture.
    bool hadObjects = it->objects > 0;
    room.players.erase(it);
    room.SyncReceivers();
    int voiceShard = VoiceShard(room.name);
    directory_.RemoveMember(VoiceKey(room.name, room.epoch), actor, voiceShard);
    // When this shard runs the room's voice, the seat ends now instead of at the next
    // PollDirectory.
    if (voiceShard == shard_) EndSeatsOfDeparted();
    std::erase_if(room.objects, [&](auto& o) { return o.owner == actor; });
    Log("actor " + std::to_string(actor) + " left room " + QuoteName(room.name));
    if (room.players.empty()) {
        directory_.Remove(room.name);
        Log("room " + QuoteName(room.name) + " closed");
        rooms_.erase(room.name);
        return;
    }
    // Objects go before the player: what reacts to the departure sees them gone.
    if (hadObjects) SendToRoom(room, Message::Of(ActorObjectsDestroyed{actor}), 0);
    SendToRoom(room, Message::Of(PlayerLeft{actor, false}), 0);
    if (room.master == actor) ElectMaster(room);
    PublishListing(room);
}

// The lowest active actor number wins. If nobody is active the master becomes 0 and nothing is
// sent, and JoinLocal gives the role to the next joiner.
void RelayCore::ElectMaster(Room& room) {
    room.master = room.LowestActive();
    if (room.master == 0) return;
    Log("room " + QuoteName(room.name) + ": actor " + std::to_string(room.master) +
        " is the master client");
    SendToRoom(room, Message::Of(MasterSwitched{room.master}), 0);
}

// The connection is gone, so this removes the session for good, whereas Close only announces the
// end and leaves the object in place. A player lost this way keeps its place for as long as
// playerTtlMs allows.
void RelayCore::Lost(SessionId id, std::string_view why, double now) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    Session& s = *it->second;
    if (s.room) LeaveRoom(s, s.room->playerTtlMs > 0, now);
    if (s.service) directory_.WithdrawBotsOf(s.id);
    if (s.voice.room) LeaveVoice(s, "");
    if (s.state != Session::State::Closing)
        Log("session " + std::to_string(id) + " (user " + s.userId + ") lost: " + std::string(why));
    directory_.RemovePeer(s.address);
    GiveBackSeat(s);
    // The dirty list and all_ hold plain pointers, so both let go of the session before the map
    // destroys it.
    Unlink(s);
    RemoveSlot(s);
    sessions_.erase(it);
    FlushOverflows(now);
}

void RelayCore::Close(SessionId id, uint16_t code, std::string reason, double now) {
    Session* s = Find(id);
    if (!s) return;
    // Send marks an overflowed session as Closing without any farewell, so that one must still get
    // through here. Any other closing session has been dealt with, which makes a second Close
    // harmless.
    bool overflowed = s->state == Session::State::Closing &&
                      std::find(overflowed_.begin(), overflowed_.end(), id) != overflowed_.end();
    if (s->state == Session::State::Closing && !overflowed) return;
    // Unlike Lost, this does not leave the player behind as inactive: a session that the relay
    // closes gives up its place.
    if (s->room) LeaveRoom(*s, false, now);
    if (s->voice.room) LeaveVoice(*s, "");
    s->inLobby = false;
    if (s->service) directory_.WithdrawBotsOf(s->id);
    s->state = Session::State::Closing;
    // A slow receiver's backlog is dropped so that the Bye does not wait behind it. PushAlways is
    // needed because Send ignores a session that is closing.
    if (code == close_code::kSlowReceiver) s->queue.DropUnsent();
    s->queue.PushAlways(Message::Of(Bye{code, reason}));
    MarkDirty(*s);
    Log("session " + std::to_string(id) + " (user " + s->userId + ") closed: " + reason);
    closes_.push_back(CloseRequest{id, code, std::move(reason)});
}

// Closing one player tells the others of its room, which may overflow more queues, so this runs
// until none is left.
void RelayCore::FlushOverflows(double now) {
    while (!overflowed_.empty()) {
        SessionId id = overflowed_.back();
        Session* s = Find(id);
        if (s)
            Close(id, close_code::kSlowReceiver,
                  "receiver too slow: more than " + std::to_string(settings_.sendQueueBytes) +
                      " bytes waiting",
                  now);
        // Removed only now, because Close looks the id up in this list. It is searched for, not
        // popped, as Close may have added others behind it.
        overflowed_.erase(std::find(overflowed_.begin(), overflowed_.end(), id));
    }
}

void RelayCore::ForgiveStall(double seconds) {
    ForEachSession<&Session::lastHeard>([&](Session& s) {
        s.lastHeard += seconds;
        s.openedAt += seconds;
    });
    for (auto& [name, room] : rooms_)
        for (auto& p : room->players)
            if (p.inactive) p.expires += seconds;
}

void RelayCore::Tick(double now) {
    // A relay that did not run (stopped, swapped out, a frozen machine) heard nothing because
    // it did not listen: silence counts only while the relay itself makes progress.
    double allowed = std::max(1.0, 10 * settings_.tickInterval);
    // With a tick interval of 0.05 s, gaps up to max(1, 0.5) = 1 s are normal; one of 30 s counts
    // as a stall of 29.95 s. A negative lastTick_ means that there was no tick yet.
    if (lastTick_ >= 0 && now - lastTick_ > allowed) {
        double stall = now - lastTick_ - settings_.tickInterval;
        Log("the relay did not run for " + std::to_string(static_cast<int>(stall)) +
            " s; silence clocks move on by as much");
        ForgiveStall(stall);
    }
    lastTick_ = now;
    PollDirectory(now);
    now_ = now;
    // Collected first and closed after the walk, since closing changes rooms and sends messages.
    std::vector<std::pair<SessionId, std::string>> expired;
    ForEachSession<&Session::lastHeard>([&](Session& s) {
        if (s.state == Session::State::AwaitHello && now - s.openedAt > settings_.handshakeTimeout)
            expired.emplace_back(
                s.id, "no hello within " + ShowRelaySetting(settings_, "handshake-timeout") + " s");
        else if (s.state == Session::State::Ready && now - s.lastHeard > settings_.idleTimeout)
            expired.emplace_back(
                s.id, "nothing heard for " + ShowRelaySetting(settings_, "idle-timeout") + " s");
    });
    for (auto& [id, why] : expired)
        Close(id, close_code::kTimeout, why, now);

    // Noted by name and number, not by pointer: dropping a player changes the list being walked
    // and may destroy the room. That is also why each room is looked up again below.
    std::vector<std::pair<std::string, int32_t>> gone;
    for (auto& [name, room] : rooms_)
        for (auto& p : room->players)
            if (p.inactive && now >= p.expires) gone.emplace_back(name, p.actor);
    for (auto& [name, actor] : gone) {
        auto it = rooms_.find(name);
        if (it != rooms_.end()) DropPlayer(*it->second, actor);
    }
    // Follows the closes and drops above, so the lobby hears of them in the same tick.
    SendLobbyChanges(directory_.TakeChanges(shard_));
    SendAnnouncements(now);
    VoiceTick(now);
    FlushOverflows(now);
}

// Takes in a session that another shard detached, and finishes the join it was moved for.
void RelayCore::Adopt(std::unique_ptr<Session> session, const PendingJoin& join, double now) {
    now_ = now;
    Session& s = *session;
    AddSession(std::move(session));
    s.moved = false;
    s.link = nullptr;
    // Detach took the session off the other shard's dirty list, so messages still queued would
    // wait for the next send if it were not listed here again.
    if (!s.queue.empty()) MarkDirty(s);
    if (join.voiceOp != 0) {
        VoiceJoinLocal(s, join, now);
        FlushOverflows(now);
        return;
    }
    uint8_t op = join.random ? op_kind::kJoinRandom : op_kind::kJoin;
    // The room may have closed while the session was on its way.
    auto it = rooms_.find(join.room);
    if (it == rooms_.end())
        FailOp(s, op, join.random ? op_error::kNoRandomMatch : op_error::kNoSuchRoom,
               "no room named " + QuoteName(join.room));
    else
        JoinLocal(s, *it->second, join.random, join.reservation);
    FlushOverflows(now);
}

// Counts afresh on every call by walking all rooms of this shard. A room counts as a running game
// when it is not visible.
RelayCore::Occupancy RelayCore::occupancy() const {
    Occupancy o;
    for (const auto& [name, room] : rooms_)
        if (!room->visible) ++o.gamesRunning;
    for (const auto& [key, room] : voiceRooms_)
        o.voiceSeats += room->members.size();
    return o;
}

}  // namespace pendrix::relay
