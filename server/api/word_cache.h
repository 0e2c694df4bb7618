#pragma once
// The word lists in memory, each word already in its reply form.
//
// Random picks spread the words over the categories as evenly as the lists
// allow (40 words: every category two or three), because the game offers an
// artist one word from each of four random categories and an empty category
// list would leave a button blank. Reloaded when older than maxAge, so words
// imported by another process appear without a restart; while the database
// fails, the lists already read serve on (a failed reload is tried again
// after kRetryAfter).
//
// Threads: every method may be called from any request thread.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "store.h"
#include "words.h"

namespace pendrix::api {

class WordCache {
  public:
    using Loader = std::function<std::vector<StoredWord>()>;
    using Clock = std::chrono::steady_clock;

    WordCache(Loader load, Clock::duration maxAge);

    static constexpr Clock::duration kRetryAfter = std::chrono::seconds(2);

    // The reply envelope whose RetMsg is a JSON list of `count` different
    // words (fewer if the lists hold fewer), in random order. Throws what the
    // loader throws when no lists were read before.
    std::string RandomWordsReply(int count, std::mt19937_64& rng);
    // The same when it can be given without the database; nullopt otherwise.
    std::optional<std::string> CachedRandomWordsReply(int count, std::mt19937_64& rng);
    void Invalidate();

    // One word in its reply form.
    static std::string WordJson(const StoredWord& w);

  private:
    struct Snapshot {
        // Each word's JSON object already escaped as the content of a JSON
        // string, so that a reply is put together without a serializer.
        std::array<std::vector<std::string>, kCategoryNames.size()> byCategory;
        Clock::time_point built;
    };
    std::shared_ptr<const Snapshot> Current();
    std::shared_ptr<const Snapshot> Usable();  // under mutex_
    static std::string Reply(const Snapshot& snap, int count, std::mt19937_64& rng);

    Loader load_;
    Clock::duration maxAge_;
    std::mutex rebuildMutex_;
    std::mutex mutex_;
    std::shared_ptr<const Snapshot> snapshot_;
    bool stale_ = true;
    std::optional<Clock::time_point> failedAt_;
};

}  // namespace pendrix::api
