// The lobby's directory of rooms: the one thing the relay's shards share.
//
// Each room lives on one shard (its event loop); the directory knows which, keeps room names
// unique across shards, answers random joins, and tells each shard which listed rooms changed
// since it last asked, so that the shard can send its lobby members updates.
//
// A node of a cluster also holds the other nodes' rooms (shard -1), as its store last reported
// them, so that its lobby lists the whole cluster with the same change tracking. What needs the
// cluster itself (claiming a name, finding a room elsewhere, a random seat anywhere) goes to
// the ClusterStore as a request; the reply comes back through TakeReplies on the shard that
// asked, which the store wakes. No shard ever waits for the store.
//
// Threading: every method locks; the shards call it only on room events (create, join, leave,
// flags) and once per tick, never per message. The store calls ApplyRemote, ClearRemote and
// PushReply from its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace pendrix::relay {

// What the lobby shows of a room.
struct Listing {
    std::string name;
    int players = 0;
    int maxPlayers = 0;
    bool open = true;
    bool visible = true;
    std::vector<uint8_t> lobbyProperties;  // encoded table
    bool removed = false;                  // only in change lists
    // Listed rooms are the visible and open ones that are not full.
    bool listed() const { return visible && open && players < maxPlayers; }
    bool SameAs(const Listing& o) const {
        return players == o.players && maxPlayers == o.maxPlayers && open == o.open &&
               visible == o.visible && lobbyProperties == o.lobbyProperties;
    }
};

// A request of a shard to the cluster's store.
struct ClusterRequest {
    // Unreserve: a random join's seat (consumed[0]) in a room (listing.name) is given back.
    enum class Kind { Claim, Update, Release, Lookup, Pick, Unreserve };
    Kind kind = Kind::Lookup;
    int shard = 0;
    uint64_t token = 0;  // Claim, Lookup, Pick: answered with a ClusterReply of this token
    Listing listing;     // Claim, Update; only the name for Release and Lookup
    std::vector<std::string> consumed;  // Update: seats of random joins that arrived
};

struct ClusterReply {
    enum class Result { Ok, Taken, NotFound, Unavailable };
    uint64_t token = 0;
    Result result = Result::Unavailable;
    std::string room;
    std::string address;      // Lookup, Pick: the node that holds the room
    bool here = false;        // that node is this one
    std::string reservation;  // Pick: the seat held for the joiner
};

// The cluster's shared directory (Redis): requests never block and are answered later.
class ClusterStore {
  public:
    virtual ~ClusterStore() = default;
    virtual void Submit(ClusterRequest request) = 0;
};

class Directory {
  public:
    Directory(size_t maxRooms, int shards);

    enum class AddResult { Added, NameTaken, TooManyRooms, TooManyOfOwner, OwnerTooFast };
    // Who creates a room: its address, and what one address may hold and create in a minute.
    // An empty address is bound by neither.
    struct Owner {
        std::string address;
        double now = 0;
        size_t maxRooms = 0;
        size_t perMinute = 0;
    };
    // `pending`: the name is held here while the cluster is asked for it; the room is neither
    // listed nor found until Confirm.
    AddResult Add(const Listing& listing, int shard, bool pending, const Owner& owner);
    AddResult Add(const Listing& listing, int shard, bool pending = false) {
        return Add(listing, shard, pending, Owner{});
    }
    void Confirm(const std::string& name);
    // The room's count or flags changed; `consumed`: a random join's seat that it used.
    void Update(const Listing& listing, const std::string& consumed = {});
    // `release`: tell the cluster the name is free (not for a claim the cluster refused).
    void Remove(const std::string& name, bool release = true);
    // The cluster gave the name of this node's room to another node's room (this node stood
    // still past its lease): the room plays on for its players, but is neither listed nor
    // found by its name here any more, so that joins by that name go where the cluster says.
    void Displace(const std::string& name);
    // The shard of a room of this node.
    std::optional<int> ShardOf(const std::string& name) const;
    // The oldest room of this node that is open, visible and not full.
    struct Pick {
        std::string name;
        int shard;
    };
    std::optional<Pick> PickRandom() const;

    // Listed rooms that changed (or stopped being listed: removed) since the shard last asked.
    std::vector<Listing> TakeChanges(int shard);
    // For a lobby join on `shard`: the pending changes (for the members already there) and the
    // full list after them, taken together so that nothing is reported twice or missed.
    void TakeChangesAndSnapshot(int shard, std::vector<Listing>& changes,
                                std::vector<Listing>& snapshot);

    // Bots that a service (the room filler) announced for a room: when they come, in the relay's
    // clock, from connection `by`. `at` 0 withdraws. Only a visible open room of this node takes
    // one; an announcement goes when the room stops being visible or open, or when `by` goes.
    enum class AnnounceResult { Done, NoSuchRoom, NotOpen };
    AnnounceResult AnnounceBots(const std::string& name, double at, uint64_t by);
    void WithdrawBotsOf(uint64_t by);
    double BotsAt(const std::string& name) const;  // 0: none announced
    // The rooms of `shard` whose announcement changed since it last asked, with when their bots
    // come now (0: none), so that the shard tells their players.
    std::vector<std::pair<std::string, double>> TakeAnnouncements(int shard);

    size_t rooms() const;  // of this node
    int shards() const { return static_cast<int>(changed_.size()); }

    // ---- the cluster

    // Set before the shards start; without a store the node stands alone.
    void SetStore(ClusterStore* store) { store_ = store; }
    bool clustered() const { return store_ != nullptr; }
    // The store reaches the cluster (always true without one).
    bool available() const { return !store_ || available_.load(); }
    void Submit(ClusterRequest request);
    // Called on the store's thread when a reply for `shard` is queued.
    void SetWaker(int shard, std::function<void()> wake);

    std::vector<ClusterReply> TakeReplies(int shard);
    void PushReply(int shard, ClusterReply reply);
    // The rooms of another node as the store now sees them (replaces what it reported of that
    // node before); DropRemote: the node is gone. Each costs as much as that node's rooms, so
    // the store calls them only for nodes that changed.
    void ApplyRemote(const std::string& node, const std::vector<Listing>& rooms);
    void DropRemote(const std::string& node);
    // The store lost the cluster: only this node's rooms remain.
    void ClearRemote();
    void SetAvailable(bool on) { available_ = on; }
    // This node's confirmed rooms, for registering them again.
    std::vector<Listing> LocalListings() const;

    // ---- connections of one address, across the shards; an empty address counts nothing.
    // False when it holds `max` already (nothing is counted then).
    bool AddPeer(const std::string& address, size_t max);
    void RemovePeer(const std::string& address);

    // ---- voice seats
    // A voice seat belongs to a member of the game room, and only while it is one: the shards
    // of this node's game rooms tell who is a member, by voice key (see VoiceKey), and the
    // voice room's shard acts on departures. A key this node does not hold (a game room of
    // another node, a voice relay of its own) is Unknown: the pass alone admits, until it ends.
    enum class Membership { Member, NotMember, Unknown };
    void AddMember(const std::string& key, int32_t actor);
    void RemoveMember(const std::string& key, int32_t actor, int voiceShard);
    // `room`: the game room's name, which tells a later room of the name from one never here.
    Membership MemberOf(const std::string& key, const std::string& room, int32_t actor) const;
    // Members who left game rooms whose voice room is on `shard`, since it last asked.
    std::vector<std::pair<std::string, int32_t>> TakeDepartures(int shard);

  private:
    struct Entry {
        Listing listing;
        int shard = 0;     // -1: on another node
        uint64_t seq = 0;  // creation order (first seen, for other nodes' rooms)
        bool pending = false;
        double botsAt = 0;  // bots announced for then; 0: none
        uint64_t botsBy = 0;
        std::string node;   // another node's room: that node
        std::string owner;  // the creator's address, this node's rooms only
    };
    // Rooms listed or picked first: more players, then each owner's first room before
    // anyone's second, then the oldest. Remote rooms are each their own owner.
    std::vector<const Entry*> Fair(std::vector<const Entry*> entries) const;
    void DropRemoteLocked(const std::string& node, const std::set<std::string>& keep);
    bool Visible(const Entry& e) const { return !e.pending && e.listing.listed(); }
    void ForgetOwned(const std::string& owner);
    void MarkChanged(const std::string& name);
    void UpdateJoinable(const Entry& e);
    void SetBots(const std::string& name, Entry& e, double at, uint64_t by);
    std::vector<Listing> TakeChangesLocked(int shard);

    mutable std::mutex mutex_;
    size_t maxRooms_;
    size_t localRooms_ = 0;
    uint64_t nextSeq_ = 1;
    std::unordered_map<std::string, Entry> rooms_;
    std::unordered_map<std::string, Entry> displaced_;  // see Displace
    std::map<uint64_t, std::string> joinable_;          // this node's, by creation order
    // Per shard: rooms changed since it last asked, and the rooms its lobby last saw listed.
    std::vector<std::set<std::string>> changed_;
    std::vector<std::set<std::string>> reported_;
    // Per shard: its rooms whose bot announcement changed since it last asked.
    std::vector<std::set<std::string>> announced_;
    std::map<std::string, std::set<std::string>> remote_;  // other nodes' rooms, by node

    ClusterStore* store_ = nullptr;
    std::atomic<bool> available_{false};
    std::vector<std::vector<ClusterReply>> replies_;
    std::vector<std::function<void()>> wakers_;
    std::unordered_map<std::string, std::set<int32_t>> members_;
    std::unordered_map<std::string, size_t> peers_;    // connections, by address
    std::unordered_map<std::string, size_t> owned_;    // this node's rooms, by owner
    std::deque<std::pair<double, std::string>> made_;  // creations of the last minute
    std::unordered_map<std::string, size_t> madeBy_;   // ...counted by owner
    mutable uint64_t pickSeed_ = 0x9E3779B97F4A7C15ull;
    std::vector<std::vector<std::pair<std::string, int32_t>>> departures_;
};

}  // namespace pendrix::relay
