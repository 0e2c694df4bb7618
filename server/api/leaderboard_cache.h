#pragma once
// The top of the leaderboard, kept as the finished reply text.
//
// The database is the record; this cache answers every GetLeaderboard.
// A score change that can move the top (the account is on it, or now beats
// its last entry, or the top is not full) marks it stale; the next reader
// rebuilds it with one indexed query while later readers wait for it, so a
// player who has just sent a score sees it. It is also rebuilt when older
// than maxAge, for changes made by other service instances on a shared
// database: that rebuild runs on the cache's own thread while the old reply
// is still served, so no reader waits on a database that may not answer.
// While the database fails, the last reply is served, changed or not, and
// the rebuild is tried again on that thread every kRetryAfter; only a reader
// that comes after a change of a database that last answered waits.
//
// Threads: every method may be called from any request thread. A Reader
// belongs to one thread: it keeps the snapshot it last took and checks it
// against a few atomics, so the read of an unchanged cache takes no lock and
// writes no memory that other threads read.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store.h"

namespace pendrix::api {

class LeaderboardCache {
  public:
    using Loader = std::function<std::vector<Account>(int limit)>;
    using Clock = std::chrono::steady_clock;

    LeaderboardCache(Loader load, int size, Clock::duration maxAge);
    ~LeaderboardCache();  // waits for a rebuild in progress on its thread
    LeaderboardCache(const LeaderboardCache&) = delete;
    LeaderboardCache& operator=(const LeaderboardCache&) = delete;

    static constexpr Clock::duration kRetryAfter = std::chrono::seconds(2);

    // The reply body (a RetService envelope). Throws what the loader throws
    // when there is no earlier reply to fall back on.
    std::shared_ptr<const std::string> Reply();
    // The accounts of the same snapshot, best first; the pointer stays the same until the next
    // rebuild, so a reader can keep what it made of it.
    std::shared_ptr<const std::vector<Account>> Top();
    // The reply when it can be given without the database: it is unchanged
    // (when old, a rebuild is started behind it), or the database failed at
    // the last rebuild. Null otherwise.
    std::shared_ptr<const std::string> Cached();

  private:
    struct Snapshot;

  public:
    // What Cached() gives, for one thread that reads it over and over (an event loop).
    class Reader {
      public:
        // Null or the usable reply, which stays valid until the next call.
        const std::shared_ptr<const std::string>& Cached(LeaderboardCache& cache);

      private:
        std::uint64_t published_ = 0;
        std::shared_ptr<const Snapshot> snapshot_;
        std::shared_ptr<const std::string> none_;
    };

    void ScoreChanged(const Account& account);
    void Invalidate();

    // The list that builds the reply, best first.
    static std::string UsersJson(const std::vector<Account>& users);

  private:
    struct Snapshot {
        std::vector<Account> top;
        std::shared_ptr<const std::string> reply;
        Clock::time_point built;
        // The value of wanted_ this snapshot answers: older when a change came since.
        std::uint64_t generation = 0;
    };

    std::shared_ptr<const Snapshot> Current();
    std::shared_ptr<const Snapshot> Usable();  // under mutex_
    bool UsableNow(const Snapshot& snapshot, Clock::time_point now);
    // Under rebuildMutex_: loads and publishes a snapshot; on failure the last one, or throws
    // when there is none.
    std::shared_ptr<const Snapshot> Rebuild();
    void Refresher();

    Loader load_;
    int size_;
    Clock::duration maxAge_;
    std::mutex rebuildMutex_;  // held by the one thread that rebuilds
    std::mutex mutex_;         // guards the fields below; the atomics change only under it
    std::shared_ptr<const Snapshot> snapshot_;
    std::atomic<std::uint64_t> published_{0};  // counts the snapshots set
    std::atomic<std::uint64_t> wanted_{1};
    std::atomic<bool> rebuilding_{false};
    static constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::min();
    std::atomic<Clock::rep> failedAt_{kNever};

    // The thread of the rebuilds no reader waits for.
    std::mutex refreshMutex_;
    std::condition_variable refreshWake_;
    std::atomic<bool> refreshWanted_{false};
    bool stopping_ = false;  // under refreshMutex_
    std::thread refresher_;
};

}  // namespace pendrix::api
