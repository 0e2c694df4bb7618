#pragma once
// The service's calls, independent of HTTP: a call name, the request body
// and the device header in; a status, the reply body and a log note out.
//
// Who is who: GetUsername and SetUsername name the device in their body, as
// the game sends them. SetScore names only a username in its body, so the
// game also sends its device identifier in the X-Pendrix-Device header, and
// the score changes only when that device owns the account of that name.
// CheckIfUsernameIsValid uses the header, when present, to let a player keep
// (or re-case) a name it already holds.
//
// Threads: Handle may be called from any number of threads at once.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "device_key.h"
#include "leaderboard_cache.h"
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
};

class ApiCore {
  public:
    ApiCore(Store& store, DeviceKeyer keyer, CoreOptions options = {});

    ApiReply Handle(std::string_view call, std::string_view body, std::string_view device);

    // The leaderboard's web pages, made from the same cache as GetLeaderboard.
    WebPages& pages() { return pages_; }

    // After words were added through this process.
    void WordsChanged() { words_.Invalidate(); }

  private:
    ApiReply GetUsername(std::string_view body);
    ApiReply SetUsername(std::string_view body);
    ApiReply CheckIfUsernameIsValid(std::string_view body, std::string_view device);
    ApiReply SetScore(std::string_view body, std::string_view device);
    ApiReply GetLeaderboard(std::string_view body);
    ApiReply GetRandomWords(std::string_view body);

    Store& store_;
    DeviceKeyer keyer_;
    LeaderboardCache leaderboard_;
    WordCache words_;
    WebPages pages_;
};

}  // namespace pendrix::api
