#include "leaderboard_cache.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "envelope.h"

namespace pendrix::api {

LeaderboardCache::LeaderboardCache(Loader load, int size, Clock::duration maxAge)
    : load_(std::move(load)), size_(size), maxAge_(maxAge), refresher_([this] { Refresher(); }) {}

LeaderboardCache::~LeaderboardCache() {
    {
        std::lock_guard lock(refreshMutex_);
        stopping_ = true;
    }
    refreshWake_.notify_one();
    refresher_.join();
}

void LeaderboardCache::Refresher() {
    std::unique_lock lock(refreshMutex_);
    for (;;) {
        refreshWake_.wait(lock, [this] { return stopping_ || refreshWanted_.load(); });
        if (stopping_) return;
        lock.unlock();
        {
            std::lock_guard rebuild(rebuildMutex_);
            try {
                Rebuild();
            } catch (...) {
                // Nothing to serve yet: the next reader builds the first reply itself.
            }
        }
        refreshWanted_ = false;
        lock.lock();
    }
}

std::string LeaderboardCache::UsersJson(const std::vector<Account>& users) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Account& a : users) {
        // Never the device identifier or an e-mail address: the game does
        // not read them, and a reply is public.
        list.push_back(
            {{"UserName", a.username}, {"profileImageID", a.profileImage}, {"score", a.score}});
    }
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool LeaderboardCache::UsableNow(const Snapshot& snapshot, Clock::time_point now) {
    const bool changed = snapshot.generation < wanted_.load();
    const Clock::rep failed = failedAt_.load();
    const bool failing = failed != kNever;
    // A change waits for its rebuild while the database answers: a player who has just sent
    // a score sees it. Anything else is served as it is, and renewed behind the reader's back.
    if (changed && !failing) return false;
    const bool due = failing ? now - Clock::time_point(Clock::duration(failed)) >= kRetryAfter
                             : now - snapshot.built >= maxAge_;
    if (due && !refreshWanted_.load(std::memory_order_relaxed) && !refreshWanted_.exchange(true)) {
        { std::lock_guard lock(refreshMutex_); }
        refreshWake_.notify_one();
    }
    return true;
}

std::shared_ptr<const LeaderboardCache::Snapshot> LeaderboardCache::Usable() {
    if (!snapshot_ || !UsableNow(*snapshot_, Clock::now())) return nullptr;
    return snapshot_;
}

std::shared_ptr<const std::string> LeaderboardCache::Cached() {
    std::lock_guard lock(mutex_);
    auto snapshot = Usable();
    return snapshot ? snapshot->reply : nullptr;
}

const std::shared_ptr<const std::string>& LeaderboardCache::Reader::Cached(
    LeaderboardCache& cache) {
    // A snapshot newer than ours is taken under the lock, once per rebuild. Until then ours is
    // judged by its own generation, so a change that came after it makes it unusable even if
    // the newer snapshot was not seen yet.
    if (cache.published_.load() != published_) {
        std::lock_guard lock(cache.mutex_);
        snapshot_ = cache.snapshot_;
        published_ = cache.published_.load();
    }
    if (!snapshot_ || !cache.UsableNow(*snapshot_, Clock::now())) return none_;
    return snapshot_->reply;
}

std::shared_ptr<const std::string> LeaderboardCache::Reply() {
    return Current()->reply;
}

std::shared_ptr<const std::vector<Account>> LeaderboardCache::Top() {
    auto snapshot = Current();
    return {snapshot, &snapshot->top};
}

std::shared_ptr<const LeaderboardCache::Snapshot> LeaderboardCache::Current() {
    {
        std::lock_guard lock(mutex_);
        if (auto snapshot = Usable()) return snapshot;
    }
    std::lock_guard rebuild(rebuildMutex_);
    {
        // Whoever held the rebuild before may have done the work, or failed at it.
        std::lock_guard lock(mutex_);
        if (auto snapshot = Usable()) return snapshot;
    }
    return Rebuild();
}

std::shared_ptr<const LeaderboardCache::Snapshot> LeaderboardCache::Rebuild() {
    auto next = std::make_shared<Snapshot>();
    {
        std::lock_guard lock(mutex_);
        next->generation = wanted_.load();
        rebuilding_ = true;
    }
    try {
        next->top = load_(size_);
    } catch (...) {
        std::lock_guard lock(mutex_);
        rebuilding_ = false;
        failedAt_ = Clock::now().time_since_epoch().count();
        if (snapshot_) return snapshot_;
        throw;
    }
    next->reply = std::make_shared<const std::string>(Envelope(UsersJson(next->top)));
    next->built = Clock::now();
    std::lock_guard lock(mutex_);
    snapshot_ = next;
    ++published_;
    rebuilding_ = false;
    failedAt_ = kNever;
    return next;
}

void LeaderboardCache::ScoreChanged(const Account& account) {
    std::lock_guard lock(mutex_);
    // The database has just told of a change: it answers again.
    failedAt_ = kNever;
    // While a rebuild runs or the top is already stale, the snapshot cannot
    // tell what is relevant: mark it stale again.
    if (!snapshot_ || rebuilding_ || snapshot_->generation < wanted_) {
        ++wanted_;
        return;
    }
    const auto& top = snapshot_->top;
    bool onTop =
        std::any_of(top.begin(), top.end(), [&](const Account& a) { return a.id == account.id; });
    if (onTop || static_cast<int>(top.size()) < size_ || account.score >= top.back().score) {
        ++wanted_;
    }
}

void LeaderboardCache::Invalidate() {
    std::lock_guard lock(mutex_);
    failedAt_ = kNever;
    ++wanted_;
}

}  // namespace pendrix::api
