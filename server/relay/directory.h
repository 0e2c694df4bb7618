// The lobby's directory of rooms: the one thing the relay's shards share.
//
// Each room lives on one shard (its event loop); the directory knows which, keeps room names
// unique across shards, answers random joins, and tells each shard which listed rooms changed
// since it last asked, so that the shard can send its lobby members updates.
//
// Threading: every method locks; the shards call it only on room events (create, join, leave,
// flags) and once per tick, never per message.
#pragma once

#include <cstdint>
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
};

class Directory {
  public:
    Directory(size_t maxRooms, int shards);

    enum class AddResult { Added, NameTaken, TooManyRooms };
    AddResult Add(const Listing& listing, int shard);
    // The room's count or flags changed.
    void Update(const Listing& listing);
    void Remove(const std::string& name);
    std::optional<int> ShardOf(const std::string& name) const;
    // The oldest room that is open, visible and not full.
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
    // clock, from connection `by`. `at` 0 withdraws. Only a visible open room takes one; an
    // announcement goes when the room stops being visible or open, or when `by` goes.
    enum class AnnounceResult { Done, NoSuchRoom, NotOpen };
    AnnounceResult AnnounceBots(const std::string& name, double at, uint64_t by);
    void WithdrawBotsOf(uint64_t by);
    double BotsAt(const std::string& name) const;  // 0: none announced
    // The rooms of `shard` whose announcement changed since it last asked, with when their bots
    // come now (0: none), so that the shard tells their players.
    std::vector<std::pair<std::string, double>> TakeAnnouncements(int shard);

    size_t rooms() const;
    int shards() const { return static_cast<int>(changed_.size()); }

  private:
    struct Entry {
        Listing listing;
        int shard = 0;
        uint64_t seq = 0;   // creation order
        double botsAt = 0;  // bots announced for then; 0: none
        uint64_t botsBy = 0;
    };
    void MarkChanged(const std::string& name);
    void UpdateJoinable(const Entry& e);
    void SetBots(const std::string& name, Entry& e, double at, uint64_t by);
    std::vector<Listing> TakeChangesLocked(int shard);

    mutable std::mutex mutex_;
    size_t maxRooms_;
    uint64_t nextSeq_ = 1;
    std::unordered_map<std::string, Entry> rooms_;
    std::map<uint64_t, std::string> joinable_;  // by creation order
    // Per shard: rooms changed since it last asked, and the rooms its lobby last saw listed.
    std::vector<std::set<std::string>> changed_;
    std::vector<std::set<std::string>> reported_;
    // Per shard: its rooms whose bot announcement changed since it last asked.
    std::vector<std::set<std::string>> announced_;
};

}  // namespace pendrix::relay
