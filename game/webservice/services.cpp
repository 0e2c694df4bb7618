/*
 * Builds each request body by hand, posts it through Exchange, and unwraps the reply with
 * RetMsgOf. What comes out is either compared with the word "True" or parsed a second time, as a
 * user, a list of users or a list of words. Results go to the preferences first and to the event
 * afterwards, so handlers read fresh values. GetUsername and SetScore share the pending score in
 * the preferences: SetScore sets it before sending, and GetUsername decides whether it must be
 * sent again. Exchange also keeps the state that makes calls fail fast after a timeout.
 */
#include "webservice/services.h"

#include <chrono>

#include "drawing/canvas_size.h"
#include "drawing/picture_text.h"

#include <mutex>
#include <set>

namespace pendrix {
namespace {

constexpr const char* kContentType = "application/json; charset=utf-8";
// Every call holds the game's thread until it ends, so a service that cannot be reached may
// freeze the screen only briefly: the connection has 1.5 s, the whole exchange 4 s.
const HttpLimits kLimits{1500, 4000, 1 << 20, {}};
constexpr std::chrono::seconds kQuietAfterTimeout{5};
// Shown in the log in place of the device identifier.
constexpr const char* kMasked = "********";

// Bodies are joined from text, so each value must pass through here: an unescaped quote in a
// username would end its JSON string early. Numbers are sent as strings too, 20 as "20".
std::string Quoted(std::string_view value) {
    return "\"" + JsonEscape(value) + "\"";
}

// Only ASCII letters are lowered, so "X3" gives 3. The match is on the whole text: "x5", "3" or
// "x3 " with a trailing space give 0.
int Multiplier(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (text == "x1") return 1;
    if (text == "x2") return 2;
    if (text == "x3") return 3;
    if (text == "x4") return 4;
    return 0;
}

// "host" of an http:// URL whose host is not this machine; empty otherwise.
std::string ClearTextHost(std::string_view url) {
    constexpr std::string_view kHttp = "http://";
    if (url.substr(0, kHttp.size()) != kHttp) return {};
    std::string_view rest = url.substr(kHttp.size());
    // The host ends at the first slash, question mark or hash, or at the end of the URL when there
    // is none.
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (!host.empty() && host.front() == '[') {
        // A bracketed IPv6 address has colons of its own, so it is cut after the bracket:
        // "[::1]:93" becomes "[::1]".
        host = host.substr(0, host.find(']') + 1);
    } else {
        // Drops the port: "example:93" becomes "example". Without a colon rfind gives npos and the
        // host stays whole.
        host = host.substr(0, host.rfind(':'));
    }
    if (host == "localhost" || host == "[::1]" || host.substr(0, 4) == "127.") return {};
    return std::string(host);
}

// Applied to a category name before the lookup, which is exact: a single line feed left in it
// would make CategoryList return nullptr and the word would be dropped.
std::string WithoutLineFeeds(std::string text) {
    std::erase(text, '\n');
    return text;
}

}  // namespace

// Resolves the address early. A url assigned before this is kept, because BaseUrl reads the
// setting only while url is empty.
void Services::Awake() {
    BaseUrl();
}

void Services::WarnIfClearText(const std::string& requestUrl) {
    std::string host = ClearTextHost(requestUrl);
    if (host.empty()) return;
    // Once per host and process: the warning matters, its repetition does not.
    static std::mutex mutex;
    // Shared by every Services object of the process, hence the mutex. Ports are not part of the
    // key, so two ports of one host give one warning.
    static std::set<std::string> warned;
    std::lock_guard lock(mutex);
    if (!warned.insert(host).second) return;
    Log("warning: the web service at " + host +
        " is reached in clear text (http://); the device identifier travels unencrypted");
}

void Services::Log(std::string_view line) {
    runtime().log().Line(line);
}

const std::string& Services::BaseUrl() {
    if (url.empty()) url = runtime().settings().Get("api");
    return url;
}

// The names are compared byte for byte with the service's catdesc, so their spelling, "Vehicules"
// included, must not be tidied up. Moving a row changes its number for code that picks a category
// by index.
const std::array<WordCategory, kCategoryCount> kWordCategories{{
    {"Food + Drinks", &Services::wordsFood},
    {"Home + Furniture", &Services::wordsHome},
    {"Sports", &Services::wordsSports},
    {"Brands", &Services::wordsBrands},
    {"Random", &Services::wordsRandom},
    {"People", &Services::wordsPeople},
    {"Characters", &Services::wordsCharacters},
    {"Famous People", &Services::wordsFamousPeople},
    {"Nature", &Services::wordsNature},
    {"Feelings", &Services::wordsFeelings},
    {"Music", &Services::wordsMusic},
    {"Vehicules", &Services::wordsVehicules},
    {"Animals", &Services::wordsAnimals},
    {"Countries + Cities", &Services::wordsCountries},
    {"Clothes", &Services::wordsClothes},
    {"Toys + Games + Art", &Services::wordsToys},
    {"Fruits + Vegetables", &Services::wordsFruits},
}};

// The pointer leads into this object's own list, so it is valid only as long as the object is.
std::vector<wordInfo>* Services::CategoryList(std::string_view name) {
    for (const WordCategory& c : kWordCategories) {
        if (c.name == name) return &(this->*c.list);
    }
    return nullptr;
}

std::optional<std::string> Services::Exchange(std::string_view path, const std::string& body) {
    // Made at the first call and then kept, so a later change of the "ca-file" setting has no
    // effect on it. A client given to SetHttpClient before that is used as it is.
    if (!http_) {
        HttpLimits limits = kLimits;
        limits.caFile = runtime().settings().Get("ca-file");
        http_ = MakeHttpClient(limits);
    }
    // A service that has just let a call run out of time would most likely hold the next one as
    // long: the calls of the next seconds fail at once (a screen making three calls freezes for
    // one time limit, not three). Another address is another service.
    auto now = std::chrono::steady_clock::now();
    if (now < quietUntil_ && quietUrl_ == BaseUrl()) {
        Log(std::string(path) + ": skipped, the web service did not answer in time just now");
        return std::nullopt;
    }
    std::string requestUrl = BaseUrl() + std::string(path);
    WarnIfClearText(requestUrl);
    HttpHeaders headers;
    const std::string& device = runtime().deviceId();
    // With an empty device identifier the header is left out altogether, not sent empty.
    if (!device.empty()) headers.emplace_back(kDeviceHeader, device);
    HttpResult result = http_->Post(requestUrl, kContentType, body, headers);
    if (!result.ok()) {
        Log(result.error());
        // The timeout is recognised by its wording alone: an HTTP client whose error text lacks
        // "timed out" never starts the quiet period. Other failures leave the next call free to
        // try.
        if (result.error().find("timed out") != std::string::npos) {
            // The clock is read again because the call itself took time: counted from `now`, a
            // call that ran for 4 s would leave only 1 s of the 5.
            quietUntil_ = std::chrono::steady_clock::now() + kQuietAfterTimeout;
            quietUrl_ = BaseUrl();
        }
        return std::nullopt;
    }
    return result.body();
}

std::optional<std::string> Services::RetMsgOf(std::string_view call, const std::string& reply) {
    std::string error;
    std::optional<RetService> envelope = ReadJsonRecord<RetService>(reply, &error);
    if (!envelope) {
        Log(std::string(call) + ": the reply is not the expected JSON: " + error);
        return std::nullopt;
    }
    return envelope->RetMsg;
}

void Services::GetWords(int nbrOfWords) {
    std::optional<std::string> reply = Exchange(
        "/GetRandomWords", "{ \"numberOfWords\" : " + Quoted(std::to_string(nbrOfWords)) + " }");
    if (!reply) return;
    Log("Get Words: " + *reply);
    std::optional<std::string> retMsg = RetMsgOf("GetWords", *reply);
    if (!retMsg) return;
    std::string error;
    bool read = ReadJsonRecords<retWord>(
        *retMsg,
        [this](retWord&& w) {
            // A word whose category is unknown is skipped without a log line. Lists are never
            // cleared here, so a second call adds to the first one's words.
            std::vector<wordInfo>* list = CategoryList(WithoutLineFeeds(w.catdesc));
            if (list) list->push_back({w.WWordt, Multiplier(w.WMultuplier)});
        },
        &error);
    if (!read) Log("GetWords: RetMsg is not a list of words: " + error);
}

void Services::GetUsername() {
    Log(BaseUrl() + "/GetUsername");
    Log("Getting username!");
    std::optional<std::string> reply =
        Exchange("/GetUsername", "{ \"deviceID\" : " + Quoted(runtime().deviceId()) + " }");
    if (!reply) return;
    std::optional<std::string> retMsg = RetMsgOf("GetUsername", *reply);
    if (!retMsg) return;
    std::string error;
    std::optional<retUser> user = ReadJsonRecord<retUser>(*retMsg, &error);
    if (!user) {
        Log("GetUsername: RetMsg is not a user: " + error);
        return;
    }
    Log("GetUsername ret: " + user->UserName);
    Preferences& prefs = runtime().prefs();
    // A score that the service has not acknowledged is higher than the one it holds: the device
    // keeps it and sends it again, instead of taking the older one and losing a game's points.
    const int pending = prefs.GetInt(kPendingScoreKey);
    // With 120 pending and 90 at the service, 120 is kept and sent again; with 90 pending and 120
    // at the service, the mark is cleared and 120 is stored. A reply with an empty username never
    // leads to a resend, as SetScore names the account by it.
    const bool resend = pending > user->score && !user->UserName.empty();
    if (!resend && pending != 0) prefs.SetInt(kPendingScoreKey, 0);
    prefs.SetString("Username", user->UserName);
    prefs.SetInt("Score", resend ? pending : user->score);
    prefs.SetInt("ProfileImageID", user->profileImageID);
    GetUsernameResult.Raise(user->UserName);
    if (resend) {
        Log("GetUsername: sending the unacknowledged score " + std::to_string(pending) + " again");
        // SetScore reads "Username" and "Score" back from the preferences, so it must follow the
        // writes above. Handlers have already run by now, and this second exchange blocks before
        // GetUsername returns.
        SetScore();
    }
}

void Services::SetUsername() {
    Preferences& prefs = runtime().prefs();
    // One builder for both texts, so the logged body differs from the sent one in the device value
    // alone.
    auto body = [&](std::string_view device) {
        return "{ \"deviceID\" : " + Quoted(device) +
               ", \"username\" : " + Quoted(prefs.GetString("Username")) +
               ", \"ProfImgID\" : " + Quoted(std::to_string(prefs.GetInt("ProfileImageID"))) + " }";
    };
    // The body goes to the log with the device identifier masked: it is a secret.
    Log("set username:" + body(kMasked));
    std::optional<std::string> reply = Exchange("/SetUsername", body(runtime().deviceId()));
    if (!reply) return;
    std::optional<std::string> retMsg = RetMsgOf("SetUsername", *reply);
    if (!retMsg) return;
    Log("SetUsername ret: " + *retMsg);
}

void Services::CheckIfUsernameIsValid(const std::string& username) {
    std::optional<std::string> reply =
        Exchange("/CheckIfUsernameIsValid", "{ \"username\" : " + Quoted(username) + " }");
    if (!reply) return;
    std::optional<std::string> retMsg = RetMsgOf("CheckIfUsernameIsValid", *reply);
    if (!retMsg) return;
    Log("CheckIfUsernameIsValid ret: " + *retMsg);
    // The comparison is exact: "true" counts as invalid. After a failed call nothing is raised, so
    // a handler that removes itself when it runs is still registered at the next check.
    CheckUsernameResult.Raise(*retMsg == "True");
}

void Services::SetScore() {
    Preferences& prefs = runtime().prefs();
    const int score = prefs.GetInt("Score");
    // Kept until the service says it has it; written before the call, so that a crash during
    // it loses nothing either.
    if (score > 0) prefs.SetInt(kPendingScoreKey, score);
    std::optional<std::string> reply =
        Exchange("/SetScore", "{ \"username\" : " + Quoted(prefs.GetString("Username")) +
                                  ", \"score\" : " + Quoted(std::to_string(score)) + " }");
    if (!reply) return;
    std::optional<std::string> retMsg = RetMsgOf("SetScore", *reply);
    if (!retMsg) return;
    Log("SetScore ret: ");
    // The comparison protects that older value: if 0 was sent while 120 is pending, a "True"
    // acknowledges only the 0, and 120 stays to be sent again.
    if (*retMsg == "True" && prefs.GetInt(kPendingScoreKey) <= score) {
        prefs.SetInt(kPendingScoreKey, 0);
    }
}

// False covers a failed exchange as well as an answer other than "True".
bool Services::SetBot() {
    std::optional<std::string> reply =
        Exchange("/SetBot", "{ \"deviceID\" : " + Quoted(runtime().deviceId()) + " }");
    if (!reply) return false;
    std::optional<std::string> retMsg = RetMsgOf("SetBot", *reply);
    return retMsg && *retMsg == "True";
}

void Services::GetLeaderboard() {
    std::optional<std::string> reply = Exchange("/GetLeaderboard", "{ }");
    if (!reply) return;
    Log("Leaderboard ready");
    Log(*reply);
    std::optional<std::string> retMsg = RetMsgOf("GetLeaderboard", *reply);
    if (!retMsg) return;
    std::string error;
    std::optional<std::vector<retUser>> users = ReadJsonRecordList<retUser>(*retMsg, &error);
    if (!users) {
        Log("GetLeaderboard: RetMsg is not a list of users: " + error);
        return;
    }
    Log("Leaderboard ready");
    Preferences& prefs = runtime().prefs();
    const std::string mine = prefs.GetString("Username");
    // The rank is the position in the service's order, counted from 1, and the first match wins.
    // If the player is not listed, the earlier "Rank" stays as it was.
    for (std::size_t place = 1; place <= users->size(); ++place) {
        if ((*users)[place - 1].UserName == mine) {
            prefs.SetInt("Rank", static_cast<int>(place));
            break;
        }
    }
    GetLeaderboardResult.Raise(*users);
}

std::string Services::Compress(const std::string& compressedImg) {
    return CompressText(compressedImg);
}

std::string Services::Decompress(const std::string& compressedImg) {
    // The second argument follows the canvas bounds, so a change to those also changes what is
    // passed here.
    return DecompressText(compressedImg, kCanvasBounds.maxPngBytes());
}

}  // namespace pendrix
