/*
 * Limits how often a key may act by counting tokens that are refilled only when the key is next
 * seen: Take locks, has Refilled bring the bucket up to date, then spends one.
 */
#include "rate_limit.h"

#include <algorithm>

namespace pendrix::api {

RateLimiter::RateLimiter(int burst, Clock::duration interval, std::size_t maxKeys)
    : burst_(burst), interval_(interval), maxKeys_(maxKeys) {}

// The caller must hold mutex_; afterwards the key is in buckets_.
double RateLimiter::Refilled(const std::string& key, Clock::time_point now) {
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxKeys_) {
            std::erase_if(buckets_, [&](const auto& kv) {
                return kv.second.tokens + (now - kv.second.at) / interval_ >= burst_;
            });
            if (buckets_.size() >= maxKeys_) buckets_.clear();
        }
        it = buckets_.emplace(key, Bucket{static_cast<double>(burst_), now}).first;
    }
    Bucket& b = it->second;
    double gained =
        std::chrono::duration<double>(now - b.at) / std::chrono::duration<double>(interval_);
    // With burst 10 and interval 6 s, 4 tokens after 9 s become 5.5.
    b.tokens = std::min<double>(burst_, b.tokens + gained);
    b.at = now;
    return b.tokens;
}

bool RateLimiter::Take(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (Refilled(key, Clock::now()) < 1) return false;
    buckets_[key].tokens -= 1;
    return true;
}

}  // namespace pendrix::api
