// Services: the client of the game's web service, its result events and the seventeen category
// word lists.
//
// Every call is one exchange: a POST of a small JSON body to `url` + the call's path, and one
// JSON reply whose content goes to the preference store, to a field, or to a result event. A
// call blocks the runtime's thread until its reply has been handled: when it returns, its
// preference writes and its event have happened. A failure (no service, a broken connection,
// an HTTP error status, a reply that is not the expected JSON) writes its message to the log
// and ends the call: no event, nothing else changes, no retry. After a call that ran out of
// time, the calls to the same address in the next five seconds fail at once (and say so in the
// log): a screen that makes a few calls freezes for one time limit, not for each of them.
//
// Every call also sends the device identifier in the X-Pendrix-Device header, so that the
// service changes a score only for the account that this device owns (the SetScore body names
// the account by its username alone). The identifier is a secret: it is masked wherever a body
// is logged.
//
// Every Services object is a complete client with its own state and its own HTTP connection.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/http.h"
#include "webservice/events.h"
#include "webservice/records.h"

namespace pendrix {

using CheckIfUsernameIsValidHandler = Handler<bool>;
using GetUsernameHandler = Handler<const std::string&>;
using GetLeaderboardHandler = Handler<const std::vector<retUser>&>;

inline constexpr const char* kDeviceHeader = "X-Pendrix-Device";
// Preference key: the lifetime score last sent with SetScore while the service has not yet
// acknowledged it (0: none).
inline constexpr const char* kPendingScoreKey = "PendingScore";

class Services : public Component {
  public:
    Event<CheckIfUsernameIsValidHandler> CheckUsernameResult;
    Event<GetUsernameHandler> GetUsernameResult;
    Event<GetLeaderboardHandler> GetLeaderboardResult;

    // Base URL of the web service, without a trailing slash. Empty until first used (or until
    // Awake): then the runtime's "api" setting (default http://{api-host}:93/Pendrix/api).
    std::string url;

    std::vector<wordInfo> wordsFruits;
    std::vector<wordInfo> wordsFood;
    std::vector<wordInfo> wordsHome;
    std::vector<wordInfo> wordsSports;
    std::vector<wordInfo> wordsToys;
    std::vector<wordInfo> wordsClothes;
    std::vector<wordInfo> wordsCountries;
    std::vector<wordInfo> wordsAnimals;
    std::vector<wordInfo> wordsVehicules;
    std::vector<wordInfo> wordsMusic;
    std::vector<wordInfo> wordsFeelings;
    std::vector<wordInfo> wordsFamousPeople;
    std::vector<wordInfo> wordsCharacters;
    std::vector<wordInfo> wordsPeople;
    std::vector<wordInfo> wordsRandom;
    std::vector<wordInfo> wordsNature;
    std::vector<wordInfo> wordsBrands;

    void Awake() override;

    // "/GetRandomWords": appends the words to the category lists; no event.
    void GetWords(int nbrOfWords);
    // "/GetUsername": stores "Username", "Score", "ProfileImageID"; raises GetUsernameResult.
    // A pending score higher than the service's is kept as "Score" and sent again.
    void GetUsername();
    // "/SetUsername": sends the stored "Username" and "ProfileImageID".
    void SetUsername();
    // "/CheckIfUsernameIsValid": raises CheckUsernameResult.
    void CheckIfUsernameIsValid(const std::string& username);
    // "/SetScore": sends the stored "Username" and "Score", which stays pending until the
    // service acknowledges it.
    void SetScore();
    // "/SetBot" (beyond the game's own calls): tells the service that this device's named
    // account is a bot's, which the leaderboard leaves out. True once the service has it.
    bool SetBot();
    // "/GetLeaderboard": stores "Rank" when the player is on the list; raises
    // GetLeaderboardResult.
    void GetLeaderboard();

    // The picture codecs lent to the drawing transfer (no network): Base64 text of some bytes
    // to Base64 text of their LZF compression, and back. "" when the text cannot be decoded.
    std::string Compress(const std::string& compressedImg);
    std::string Decompress(const std::string& compressedImg);

    // The list of a category by its exact name ("Vehicules", "Food + Drinks", ...), or nullptr.
    std::vector<wordInfo>* CategoryList(std::string_view name);

    // The HTTP client to use from now on (the platform's libcurl client by default).
    void SetHttpClient(std::unique_ptr<HttpClient> client) { http_ = std::move(client); }

  private:
    const std::string& BaseUrl();
    // The reply text, or nullopt after logging the failure.
    std::optional<std::string> Exchange(std::string_view path, const std::string& body);
    // The envelope's RetMsg, or nullopt after logging why the reply is not one.
    std::optional<std::string> RetMsgOf(std::string_view call, const std::string& reply);
    void Log(std::string_view line);
    void WarnIfClearText(const std::string& requestUrl);

    std::unique_ptr<HttpClient> http_;
    // After a call that ran out of time, calls to that address fail at once until then.
    std::chrono::steady_clock::time_point quietUntil_{};
    std::string quietUrl_;
};

// The seventeen categories in their declared order (the word choice's draw numbers), each with
// its name as the web service writes it in catdesc and its list in Services.
struct WordCategory {
    std::string_view name;
    std::vector<wordInfo> Services::*list;
};
inline constexpr int kCategoryCount = 17;
extern const std::array<WordCategory, kCategoryCount> kWordCategories;

}  // namespace pendrix
