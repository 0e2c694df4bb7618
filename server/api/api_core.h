#pragma once
// The service's calls, independent of HTTP: a call name, the request body
// and the device header in; a status, the reply body and a log note out.
//
// Who is who: GetUsername and SetUsername name the device in their body, as
// the game sends them. SetScore names only a username in its body, so the
// game also sends its device identifier in the X-Pendrix-Device header, and
// the score changes only when that device owns the account of that name.
// CheckIfUsernameIsValid uses the header, when present, to let a player keep
// (or re-case) a name it already holds. A body that names another device
// than the header is refused.
//
// SetBot (a call of ours, beyond the game's own) marks the device's named account as a bot's:
// a bot is shown as one and left off the leaderboard. Anyone may say it of their own account
// only, and all it can do is take that account off the board, so claiming it gains nothing.
//
// A lifetime score never goes down: a lower SetScore (a replayed old call,
// or a device that lost a game's points) is acknowledged and ignored, so
// that the device stops resending it. New accounts are rate-limited per
// client address.
//
// Threads: Handle may be called from any number of threads at once.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device_key.h"
#include "leaderboard_cache.h"
#include "rate_limit.h"
#include "store.h"
#include "web_pages.h"
#include "word_cache.h"

namespace pendrix::api {

inline constexpr const char* kDeviceHeader = "X-Pendrix-Device";
inline constexpr int kLeaderboardSize = 100;
inline constexpr int kMinWords = 1;
inline constexpr int kMaxWords = 200;

struct ApiReply {
    int status = 200;
    std::string body;
    // Why a request was refused, for its log line; never holds a secret.
    std::string note;
};

struct CoreOptions {
    std::chrono::steady_clock::duration leaderboardMaxAge = std::chrono::seconds(10);
    std::chrono::steady_clock::duration wordsMaxAge = std::chrono::seconds(60);
    // New accounts per client address: a burst, then one per interval.
    int accountBurst = 10;
    std::chrono::steady_clock::duration accountInterval = std::chrono::seconds(6);
};

class ApiCore {
  public:
    ApiCore(Store& store, DeviceKeyer keyer, CoreOptions options = {});

    // `peer` is the client's address, for the rate of new accounts.
    ApiReply Handle(std::string_view call, std::string_view body, std::string_view device,
                    std::string_view peer = {});
    // The reply when it can be given from memory alone, without waiting on the database:
    // the caller may then answer on a thread that must never block.
    std::optional<ApiReply> FromMemory(std::string_view call, std::string_view body);
    // GetLeaderboard's reply body as memory holds it, when it is usable without the database
    // and `body` is an acceptable request; null otherwise (Handle then answers, refusals
    // included). For a thread that asks often: `reader` is that thread's own.
    const std::shared_ptr<const std::string>& CachedLeaderboard(std::string_view body,
                                                                LeaderboardCache::Reader& reader);

    // The leaderboard's web pages, made from the same cache as GetLeaderboard.
    WebPages& pages() { return pages_; }

    // After words were added through this process.
    void WordsChanged() { words_.Invalidate(); }

    // A change of accounts that another service instance made on the shared database, as the
    // database announced it: "s ID SCORE" for a score alone, anything else for any other change.
    void AccountsChangedElsewhere(std::string_view announcement);
    // After changes of other instances may have gone unheard.
    void OthersMayHaveChanged() {
        leaderboard_.Invalidate();
        pages_.AccountsChanged();
    }

  private:
    ApiReply GetUsername(std::string_view body, std::string_view device);
    ApiReply SetUsername(std::string_view body, std::string_view device, std::string_view peer);
    ApiReply CheckIfUsernameIsValid(std::string_view body, std::string_view device);
    ApiReply SetScore(std::string_view body, std::string_view device);
    ApiReply SetBot(std::string_view body, std::string_view header);
    ApiReply GetLeaderboard(std::string_view body);
    ApiReply GetRandomWords(std::string_view body);

    Store& store_;
    DeviceKeyer keyer_;
    LeaderboardCache leaderboard_;
    WordCache words_;
    WebPages pages_;
    RateLimiter newAccounts_;
};

}  // namespace pendrix::api
