#pragma once
// The leaderboard as web pages, beside the game's JSON calls:
//   GET /Pendrix/leaderboard[?page=N]   the top of the leaderboard, 25 places a page
//   GET /Pendrix/players/NAME           one player's place, lifetime score and picture
//   GET /Pendrix/img/N.png              the profile pictures the pages show
// Rendered on the server with no script, readable on a phone and a desktop. Every text a player
// wrote is escaped, and a page holds nothing but a name, a picture number, a place and a score.
//
// Caching: the leaderboard pages are made from the leaderboard cache's snapshot and kept until
// the next rebuild, so a page costs what the JSON reply costs. A player's page is looked up in
// the database and kept (a bounded number of them) until an account changes through this
// service or another instance announces a change, and for at most `playerMaxAge`, the bound
// for changes of other instances that are not announced (those far below the top).
//
// Threads: Get may be called from any number of threads at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "leaderboard_cache.h"
#include "store.h"

namespace pendrix::api {

inline constexpr const char* kPagesPrefix = "/Pendrix";
inline constexpr int kPlacesPerPage = 25;

struct WebReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Why a request was refused, for its log line.
    std::string note;
};

class WebPages {
  public:
    using Clock = std::chrono::steady_clock;

    WebPages(Store& store, LeaderboardCache& leaderboard,
             Clock::duration playerMaxAge = std::chrono::seconds(10));

    // True for the paths these pages answer (the rest of /Pendrix is the JSON API's).
    static bool Serves(std::string_view path);
    // target: the request target, path and query as sent.
    WebReply Get(std::string_view target);
    // An account changed: a name, a picture or a score, which can move every other player's
    // place. The players' pages made before it are not served again.
    void AccountsChanged() { changes_.fetch_add(1); }

  private:
    struct CachedPlayer {
        std::string html;
        Clock::time_point made;
        std::uint64_t changes = 0;  // the value of changes_ before the page was read
    };

    WebReply Leaderboard(std::string_view query);
    WebReply Player(std::string_view encodedName);
    static WebReply Picture(std::string_view file);

    Store& store_;
    LeaderboardCache& leaderboard_;
    Clock::duration playerMaxAge_;

    std::atomic<std::uint64_t> changes_{0};
    std::mutex mutex_;  // guards the fields below
    std::shared_ptr<const std::vector<Account>> pagesTop_;
    std::vector<std::string> pages_;  // one per page of pagesTop_, made when first asked
    std::unordered_map<std::string, CachedPlayer> players_;
};

// Exposed for tests.
std::string HtmlEscape(std::string_view text);
// Strict percent-decoding of one path segment: false for a malformed escape.
bool PercentDecode(std::string_view in, std::string* out);
std::string PercentEncode(std::string_view in);

}  // namespace pendrix::api
