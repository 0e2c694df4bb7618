// The relay without I/O: connections, the lobby, rooms, routing, master election, ownership
// checks and limits. A transport (WebSocket in ws_server, or an in-memory link in tests) feeds
// it whole frames and the time, and moves what it queues.
//
// Threading: one core belongs to one event loop (a shard) and is never called from another
// thread; the Directory is the only thing shared between cores. Time is passed in (seconds of
// any monotonic clock), so tests run it on a simulated clock.
//
// Output: after each call the transport takes the sessions with new output (PopDirty) and
// writes their queues; TakeCloses lists connections to end after their queue is written (the
// Bye frame is queued last); TakeMigrations lists connections that must move to another shard
// because the room they asked for lives there.
//
// Voice rooms (voice_room.h), a second kind of room whose members stream audio frames to each
// other, live beside `rooms_` in a namespace of their own and are reached over connections of
// their own; each lives on the shard its name hashes to, so any shard finds it without the
// Directory. Sessions, limits, queues and both transports serve them unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/codes.h"
#include "protocol/frames.h"
#include "server/relay/directory.h"
#include "server/relay/room.h"
#include "server/relay/send_queue.h"
#include "server/relay/settings.h"
#include "server/relay/slab.h"
#include "server/relay/voice_room.h"

namespace pendrix::relay {

using SessionId = uint64_t;

// `rate` units per second, holding at most `burst`.
class RateBucket {
  public:
    RateBucket(double rate, double burst, double now)
        : rate_(rate), burst_(burst), level_(burst), at_(now) {}
    bool Take(double n, double now) {
        // A transport stamps a turn's frames with the turn's start, which can be a moment
        // before the bucket was made: time never runs back here.
        if (now > at_) {
            level_ = std::min(burst_, level_ + (now - at_) * rate_);
            at_ = now;
        }
        if (level_ < n) return false;
        level_ -= n;
        return true;
    }

  private:
    double rate_, burst_, level_, at_;
};

// Aligned to a cache line, so that the fields every delivery touches (below) take as few lines
// as they can; kept in a pool of their own (slab.h), side by side with the other sessions.
struct alignas(64) Session final : Pooled<Session> {
    Session(SessionId id, const RelaySettings& s, double now)
        : id(id),
          openedAt(now),
          lastHeard(now),
          queue(s.sendQueueBytes, s.skipStaleStreams != 0),
          messages(s.messageRate, s.messageBurst, now),
          bytes(s.byteRate, s.byteBurst, now) {}
    enum class State : uint8_t { AwaitHello, Ready, Closing };
    // What every delivery and every write touch comes first, so that it shares cache lines:
    // a fan-out and a flush visit thousands of sessions.
    SessionId id;
    State state = State::AwaitHello;
    // Left this core for another shard: a Migration holds it now.
    bool moved = false;
    // On the core's list of sessions with new output, at `dirtySlot`: marking and taking cost
    // no lookup, and a session that goes away leaves it in constant time.
    bool dirty = false;
    uint32_t dirtySlot = 0;
    uint32_t allSlot = 0;  // its place in the core's array of all sessions
    // The transport's own handle of the connection (the core never reads it), so that the
    // sessions with output lead straight to their connections.
    void* link = nullptr;
    // Here rather than with the rest: the tick looks at these of every session.
    double openedAt;
    double lastHeard;
    SendQueue queue;
    std::string peer;
    // The address its connection counts against (see RelaySettings::maxConnectionsPerAddress);
    // empty: bound by no per-address limit.
    std::string address;
    std::string userId;
    std::string nickname;
    bool inLobby = false;
    // Presented the relay's service secret: may announce bots for rooms (relay_service.cpp).
    bool service = false;
    Room* room = nullptr;
    int32_t actor = 0;
    RateBucket messages;
    RateBucket bytes;
    int violations = 0;
    VoiceSeat voice;
    // A create or join waits for the cluster's directory (the token of its request); 0: none.
    uint64_t awaiting = 0;
    // The seat that a random join holds in a room of another node, while the redirect there
    // may still be followed: one at a time, given back when the session asks again or goes.
    std::string seatRoom, seat;
    // The join on its way takes back a place left in the room (RejoinRoom); moves with the
    // session to the shard that holds the room.
    std::string rejoinToken = {};
};

// A join that continues on the shard that holds the room.
struct PendingJoin {
    std::string room;
    bool random = false;
    uint8_t voiceOp = 0;  // a voice join (protocol::op_kind) with its pass; 0: a game join
    VoicePass pass = {};
    std::string reservation = {};  // a random join's seat, held by the cluster's directory
};

struct Migration {
    std::unique_ptr<Session> session;
    int shard = 0;
    PendingJoin join;
};

struct CloseRequest {
    SessionId id;
    uint16_t code;
    std::string reason;
};

struct RelayStats {
    uint64_t framesIn = 0;
    uint64_t deliveries = 0;    // messages queued to receivers
    uint64_t refused = 0;       // requests dropped by a trust or limit check
    uint64_t voiceDropped = 0;  // audio frames dropped for a slow receiver or the frame rate
};

// Asks for a session's first three lines: what a push to its queue and a write of it touch.
inline void PrefetchSession(const Session* s) {
    const char* line = reinterpret_cast<const char*>(s);
    __builtin_prefetch(line);
    __builtin_prefetch(line + 64);
    __builtin_prefetch(line + 128);
}

// Asks for a room's first two lines: its receivers and objects, what a frame sent to it reads.
inline void PrefetchRoom(const Room* room) {
    if (!room) return;
    __builtin_prefetch(room);
    __builtin_prefetch(reinterpret_cast<const char*>(room) + 64);
}

class alignas(64) RelayCore {
  public:
    using LogFn = std::function<void(std::string_view line)>;
    RelayCore(const RelaySettings& settings, Directory& directory, int shard = 0, LogFn log = {});
    ~RelayCore();
    RelayCore(const RelayCore&) = delete;
    RelayCore& operator=(const RelayCore&) = delete;

    SessionId Open(double now, std::string peer);
    std::string BoundAddress(const std::string& peer) const;
    // One whole frame from the connection. With `bytesCharged`, the transport has already
    // charged its bytes (as they arrived, see Charge).
    void Receive(SessionId id, protocol::Bytes frame, double now, bool bytesCharged = false);
    // Bytes that arrived, whole messages or not: a transport charges them as they come, so a
    // message that never ends still pays. False when that closed the connection.
    bool Charge(SessionId id, size_t bytes, double now);
    // A WebSocket ping: counts like a frame; its pong replaces one that has not gone out yet.
    void ReceivePing(SessionId id, protocol::Bytes payload, double now);
    // The same for a transport that keeps the session at hand (see session()): no lookup. The
    // session stays valid until Lost(), or until it has `moved` and its Migration is taken.
    void Receive(Session& s, protocol::Bytes frame, double now, bool bytesCharged = false);
    bool Charge(Session& s, size_t bytes, double now);
    void ReceivePing(Session& s, protocol::Bytes payload, double now);
    Session* session(SessionId id) { return Find(id); }
    // The connection is gone (closed by the peer, by the network, or after a CloseRequest).
    void Lost(SessionId id, std::string_view why, double now);
    // Ends a connection with a reason: the Bye frame goes out, then the transport closes it.
    void Close(SessionId id, uint16_t code, std::string reason, double now);
    // Timeouts, inactive players and lobby list updates; call every tick-interval.
    void Tick(double now);
    // Handles what the cluster's directory answered; call when the directory wakes the shard
    // (Tick does it too).
    void PollDirectory(double now);
    // A connection that moved here from another shard, with the join it asked for.
    void Adopt(std::unique_ptr<Session> session, const PendingJoin& join, double now);

    SendQueue* queue(SessionId id);
    // The next session with new output, taken off the list; nullptr when there is none.
    Session* PopDirty();
    // A session PopDirty may return later, `ahead` places down the list (nullptr: none, or one
    // that has left it), so that a transport can ask for its lines early.
    const Session* PeekDirty(size_t ahead = 0) const {
        size_t i = dirtyFront_ + ahead;
        return i < dirty_.size() ? dirty_[i] : nullptr;
    }
    // Every session with new output, taken off the list.
    std::vector<SessionId> TakeDirty();
    // Something waits to be written or closed.
    bool hasOutput() const { return dirtyCount_ != 0 || !closes_.empty(); }
    std::vector<CloseRequest> TakeCloses();
    std::vector<Migration> TakeMigrations();

    size_t sessions() const { return sessions_.size(); }
    size_t rooms() const { return rooms_.size(); }
    size_t voiceRooms() const { return voiceRooms_.size(); }
    struct Occupancy {
        size_t gamesRunning = 0;  // rooms hidden from the lobby: the game hides a started one
        size_t voiceSeats = 0;
    };
    // Walks every room: for the operators' figures, not for every turn.
    Occupancy occupancy() const;
    // The clock of voice passes (seconds); unset: the time passed in. Relays that share
    // passes need one clock: the transport of real relays sets the system clock.
    void SetPassClock(std::function<double()> clock) { passClock_ = std::move(clock); }
    const RelayStats& stats() const { return stats_; }
    const RelaySettings& settings() const { return settings_; }

  private:
    struct Handler;
    friend struct Handler;

    Session* Find(SessionId id);
    void MarkDirty(Session& s);
    void AddSession(std::unique_ptr<Session> s);
    // Takes the session out of the array of all sessions (not out of sessions_).
    void RemoveSlot(Session& s);
    // Calls fn for every session, asking for the line of `Field` in each session a few places
    // ahead as well as its first: the tick's walks visit thousands of cold sessions.
    template <auto Field, class Fn>
    void ForEachSession(Fn fn) {
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < all_.size(); ++i) {
            if (i + kAhead < all_.size()) {
                const Session* ahead = all_[i + kAhead];
                __builtin_prefetch(ahead);
                __builtin_prefetch(&(ahead->*Field));
            }
            fn(*all_[i]);
        }
    }
    void Unlink(Session& s);
    // One session fewer on the list of sessions with output.
    void LeftDirty();
    // Takes the session out of this core, for a Migration.
    std::unique_ptr<Session> Detach(SessionId id);
    void Send(Session& s, MessagePtr m, uint32_t streamKey = 0);
    template <class F>
    void Send(Session& s, const F& frame) {
        Send(s, Message::Of(frame));
    }
    // To every active player of the room except `except` (0: nobody is left out).
    void SendToRoom(Room& room, const MessagePtr& m, int32_t except, uint32_t streamKey = 0);
    void Refuse(Session& s, std::string_view what);
    // Counts one frame against the message rate; false (and closes) past it.
    bool TakeMessage(Session& s, double now);
    bool TakeBytes(Session& s, size_t bytes, double now);
    // Moves every silence clock past a stretch in which the relay itself did not run.
    void ForgiveStall(double seconds);
    void Log(std::string line);

    void OnHello(Session& s, const protocol::Hello& f, double now);
    void JoinLobby(Session& s);
    void CreateRoom(Session& s, const protocol::CreateRoom& f);
    void FinishCreate(Session& s, std::unique_ptr<Room> room);
    void Join(Session& s, const PendingJoin& join);
    // Joins a room of this node: here, or after moving to the shard that holds it.
    void JoinOnNode(Session& s, const std::string& name, int shard, bool random,
                    const std::string& reservation);
    void JoinLocal(Session& s, Room& room, bool random, const std::string& reservation = {});
    void OnJoinTicket(Session& s, const protocol::JoinTicket& f);
    void AskDirectory(Session& s, ClusterRequest::Kind kind, uint8_t op, Listing listing,
                      std::unique_ptr<Room> room);
    void OnDirectoryReply(const ClusterReply& reply);
    void LeaveRoom(Session& s, bool inactive, double now);
    void FlushOverflows(double now);
    // keepPlace: the player may take its place back with its token (relay_rejoin.cpp).
    void DropPlayer(Room& room, int32_t actor, bool keepPlace = true);
    void ElectMaster(Room& room);
    void FailOp(Session& s, uint8_t op, int32_t code, std::string message);
    void PublishListing(const Room& room, const std::string& consumed = {});
    void SendLobbyChanges(const std::vector<Listing>& changes);

    // Places taken back and players taken out (relay_rejoin.cpp). AdmitJoin is false when
    // the join must not go on (it failed, with its reply sent); *former receives the actor whose
    // place the joiner takes back, 0 for a plain join.
    bool AdmitJoin(Session& s, Room& room, uint8_t op, int32_t* former);
    void HandOutRejoinPass(Session& s, Room& room);
    // Tells the room (the joiner too) whose place the joiner took back; nothing for 0.
    void AnnounceReturn(Session& s, Room& room, int32_t former);
    void RememberDeparture(Room& room, const RoomPlayer& p);
    void RemovePlayer(Session& s, int32_t actor);

    // Services (relay_service.cpp).
    void ServiceLogin(Session& s, const protocol::ServiceLogin& f, double now);
    void AnnounceBots(Session& s, const protocol::AnnounceBots& f, double now);
    // The announcement running for the room, to a player who just joined it.
    void TellAnnouncedBots(Session& s, const Room& room, double now);
    // Announcements that changed, to the players of this shard's rooms.
    void SendAnnouncements(double now);

    // Voice (relay_voice.cpp). OnVoiceFrame is true when it took the frame.
    bool OnVoiceFrame(Session& s, const protocol::AnyFrame& frame, double now);
    void VoiceJoin(Session& s, const PendingJoin& join, double now);
    void VoiceJoinLocal(Session& s, const PendingJoin& join, double now);
    void LeaveVoice(Session& s, const std::string& why);
    void VoiceSend(Session& s, const protocol::VoiceSend& f, double now);
    void SendVoicePass(Session& s);
    void VoiceFail(Session& s, uint8_t op, int32_t code, std::string message);
    void VoiceTick(double now);
    void EndSeatsOfDeparted();
    void GiveBackSeat(Session& s);
    double PassNow(double now) const { return passClock_ ? passClock_() : now; }
    int VoiceShard(std::string_view name) const;

    // What every frame and every delivery touch comes first, on the core's first two lines:
    // the rest spans thousands of bytes (the settings, the generator's state).
    double now_ = 0;  // time of the call being handled
    RelayStats stats_;
    // The sessions with new output in the order they got it, from dirtyFront_ on; a session
    // that left the list leaves a nullptr. An array rather than a linked list: the flush can
    // ask for the lines of sessions several places ahead, where a list makes each one wait for
    // the one before.
    std::vector<Session*> dirty_;
    size_t dirtyFront_ = 0;
    size_t dirtyCount_ = 0;              // sessions on it
    std::vector<SessionId> overflowed_;  // queues that overflowed; closed after the fan-out
    std::vector<CloseRequest> closes_;

    RelaySettings settings_;
    Directory& directory_;
    int shard_;
    LogFn log_;
    uint64_t nextSession_ = 1;
    uint64_t nextUser_ = 1;
    uint32_t userSalt_;
    std::unordered_map<SessionId, std::unique_ptr<Session>> sessions_;
    // The same sessions in an array: the tick walks it, where walking the map would wait for
    // each of its nodes in turn.
    std::vector<Session*> all_;
    std::unordered_map<std::string, std::unique_ptr<Room>> rooms_;
    std::unordered_map<std::string, std::unique_ptr<VoiceRoom>> voiceRooms_;
    std::function<double()> passClock_;
    std::vector<Migration> migrations_;
    // Requests to the cluster's directory on their way, by token.
    struct DirectoryAsk {
        SessionId session = 0;
        uint8_t op = 0;
        std::unique_ptr<Room> room;  // a creation that waits for its name
    };
    std::unordered_map<uint64_t, DirectoryAsk> asks_;
    uint64_t nextAsk_ = 1;
    double lastTick_ = -1;  // when Tick last ran; -1: never
    std::mt19937 epochs_{std::random_device{}()};
};

// A name for a log line: quoted, with control characters, quotes and backslashes escaped, so
// that a hostile name keeps the line one line.
std::string QuoteName(std::string_view text);

}  // namespace pendrix::relay
