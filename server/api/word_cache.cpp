/*
 * Holds the word lists as ready-escaped text and assembles random replies from them by plain
 * concatenation. Current takes the snapshot that Usable accepts, or builds a new one from the
 * loader. mutex_ is held just long enough to read or swap the pointer and flags, while
 * rebuildMutex_ lets one thread at a time load. A published snapshot is never changed, so Reply
 * reads it without a lock even while a newer one replaces it.
 */
#include "word_cache.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace pendrix::api {

WordCache::WordCache(Loader load, Clock::duration maxAge)
    : load_(std::move(load)), maxAge_(maxAge) {}

std::string WordCache::WordJson(const StoredWord& w) {
    // The at() throws for a category outside 1..17; Current drops such words before calling this.
    nlohmann::ordered_json j = {
        {"WIDt", w.id},
        {"WWordt", w.word},
        {"WCatIDt", w.categoryId},
        {"WDifficultyt", std::string(DifficultyName(w.difficulty))},
        {"catdesc", std::string(kCategoryNames.at(w.categoryId - 1))},
        {"WMultuplier", "x" + std::to_string(w.difficulty)},
    };
    // With the replace handler, invalid UTF-8 in a word becomes U+FFFD instead of an exception
    // that would fail the whole reload.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void WordCache::Invalidate() {
    std::lock_guard lock(mutex_);
    stale_ = true;
}

std::shared_ptr<const WordCache::Snapshot> WordCache::Usable() {
    if (!snapshot_) return nullptr;
    const Clock::time_point now = Clock::now();
    if (!stale_ && now - snapshot_->built < maxAge_) return snapshot_;
    // For two seconds after a failed load the old lists are served even when stale, so a failing
    // database is not asked on each request. With no snapshot there is no such pause.
    if (failedAt_ && now - *failedAt_ < kRetryAfter) return snapshot_;
    return nullptr;
}

std::shared_ptr<const WordCache::Snapshot> WordCache::Current() {
    {
        std::lock_guard lock(mutex_);
        if (auto snap = Usable()) return snap;
    }
    std::lock_guard rebuild(rebuildMutex_);
    {
        std::lock_guard lock(mutex_);
        // A thread that waited for rebuildMutex_ looks again, since the previous holder may have
        // just built the lists.
        if (auto snap = Usable()) return snap;
        // Cleared before the load, so that an Invalidate arriving while it runs sets it again and
        // the next call reloads.
        stale_ = false;
    }
    auto next = std::make_shared<Snapshot>();
    try {
        for (const StoredWord& w : load_()) {
            if (w.categoryId < 1 || w.categoryId > static_cast<int>(kCategoryNames.size()))
                continue;
            // Serializing the text a second time escapes it as a JSON string: {"WIDt":5 becomes
            // "{\"WIDt\":5. The substr below takes off the outer quotes.
            std::string quoted =
                nlohmann::json(WordJson(w))
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            next->byCategory[w.categoryId - 1].push_back(quoted.substr(1, quoted.size() - 2));
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        stale_ = true;
        failedAt_ = Clock::now();
        if (snapshot_) return snapshot_;
        throw;
    }
    next->built = Clock::now();
    std::lock_guard lock(mutex_);
    snapshot_ = next;
    failedAt_.reset();
    return next;
}

std::string WordCache::RandomWordsReply(int count, std::mt19937_64& rng) {
    return Reply(*Current(), count, rng);
}

std::optional<std::string> WordCache::CachedRandomWordsReply(int count, std::mt19937_64& rng) {
    std::shared_ptr<const Snapshot> snap;
    {
        std::lock_guard lock(mutex_);
        snap = Usable();
    }
    if (!snap) return std::nullopt;
    return Reply(*snap, count, rng);
}

std::string WordCache::Reply(const Snapshot& snap, int count, std::mt19937_64& rng) {
    const auto& lists = snap.byCategory;

    // How many words each category gives: round by round, one more from
    // every category that still has some, categories in random order.
    std::vector<int> order;
    for (int c = 0; c < static_cast<int>(lists.size()); ++c) {
        if (!lists[c].empty()) order.push_back(c);
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::array<int, kCategoryNames.size()> take{};
    int left = count;
    bool progress = true;
    // For 40 words and 17 well-filled categories, two rounds give 34 and the third gives 6
    // categories one more. A round that adds nothing means the lists are used up.
    while (left > 0 && progress) {
        progress = false;
        for (int c : order) {
            if (left == 0) break;
            if (take[c] < static_cast<int>(lists[c].size())) {
                ++take[c];
                --left;
                progress = true;
            }
        }
    }

    std::vector<const std::string*> picked;
    picked.reserve(count);
    for (int c : order) {
        // Floyd's sampling: take[c] different indices, no copy of the list.
        const int n = static_cast<int>(lists[c].size());
        std::unordered_set<int> chosen;
        // With n = 5 and two to take, j runs over 3 and 4. If both draws give 3, the second pick
        // becomes 4, which cannot be taken yet because earlier picks are below j.
        for (int j = n - take[c]; j < n; ++j) {
            int t = std::uniform_int_distribution<int>(0, j)(rng);
            int pick = chosen.insert(t).second ? t : (chosen.insert(j), j);
            picked.push_back(&lists[c][pick]);
        }
    }
    std::shuffle(picked.begin(), picked.end(), rng);

    // The envelope of envelope.h, written out: {"WithError":"False","RetMsg":"[...]"}.
    std::size_t size = 48;
    for (const std::string* w : picked)
        size += w->size() + 1;
    std::string out;
    out.reserve(size);
    out += R"({"WithError":"False","RetMsg":"[)";
    for (std::size_t i = 0; i < picked.size(); ++i) {
        if (i) out += ',';
        out += *picked[i];
    }
    out += R"(]"})";
    return out;
}

}  // namespace pendrix::api
