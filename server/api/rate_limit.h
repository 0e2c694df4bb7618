#pragma once
// A token bucket per key (a client address): `burst` tokens at most, one
// more every `interval`. Bounded: when the table is full, keys whose bucket
// has refilled are dropped first, and if none has, the table starts over
// (which lets a flood through for a moment rather than grow without end).
//
// Threads: Take may be called from any number of threads at once.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pendrix::api {

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(int burst, Clock::duration interval, std::size_t maxKeys = 100000);

    // Takes a token of `key`'s bucket; false when it is empty.
    bool Take(const std::string& key);

  private:
    double Refilled(const std::string& key, Clock::time_point now);

    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    int burst_;
    Clock::duration interval_;
    std::size_t maxKeys_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace pendrix::api
