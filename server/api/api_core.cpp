#include "api_core.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <random>

#include "envelope.h"
#include "names.h"
#include "profile_pngs.h"
#include "request.h"

namespace pendrix::api {
namespace {

constexpr std::size_t kMaxNameBytes = 24 * 4;

ApiReply Ok(std::string retMsg) {
    return {200, Envelope(retMsg), {}};
}

ApiReply Refuse(int status, std::string why) {
    ApiReply r{status, ErrorEnvelope(why), why};
    return r;
}

ApiReply BadRequest(const RequestReader& in) {
    return Refuse(400, in.error());
}

std::mt19937_64& Rng() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

// The body's deviceID against the header's: the game sends both, and a body that names
// another device than the connection's own is somebody else's call replayed or forged.
bool DevicesDiffer(const std::string& body, std::string_view header) {
    return !header.empty() && body != header;
}

ApiReply OtherDeviceRefusal() {
    return Refuse(
        403, std::string("the body names another device than the ") + kDeviceHeader + " header");
}

// The refusal of a body's deviceID: unacceptable, or not the header's.
std::optional<ApiReply> DeviceRefusal(const std::string& device, std::string_view header) {
    if (!IsAcceptableDeviceId(device)) return Refuse(400, "unacceptable deviceID");
    if (DevicesDiffer(device, header)) return OtherDeviceRefusal();
    return std::nullopt;
}

std::string UserJson(const Account& a) {
    nlohmann::ordered_json j = {
        {"UserName", a.username}, {"profileImageID", a.profileImage}, {"score", a.score}};
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

ApiCore::ApiCore(Store& store, DeviceKeyer keyer, CoreOptions options)
    : store_(store),
      keyer_(std::move(keyer)),
      leaderboard_([&store](int limit) { return store.Leaders(limit); }, kLeaderboardSize,
                   options.leaderboardMaxAge),
      words_([&store] { return store.Words(); }, options.wordsMaxAge),
      pages_(store, leaderboard_, options.leaderboardMaxAge),
      newAccounts_(options.accountBurst, options.accountInterval) {}

std::optional<ApiReply> ApiCore::FromMemory(std::string_view call, std::string_view body) {
    if (call == "GetLeaderboard") {
        std::shared_ptr<const std::string> cached = leaderboard_.Cached();
        if (!cached) return std::nullopt;
        RequestReader in(body);
        if (!in.ok()) return BadRequest(in);
        return ApiReply{200, *cached, {}};
    }
    if (call == "GetRandomWords") {
        RequestReader in(body);
        std::int32_t count = in.Int("numberOfWords", kMinWords, kMaxWords);
        if (!in.ok()) return BadRequest(in);
        std::optional<std::string> reply = words_.CachedRandomWordsReply(count, Rng());
        if (!reply) return std::nullopt;
        return ApiReply{200, std::move(*reply), {}};
    }
    return std::nullopt;
}

const std::shared_ptr<const std::string>& ApiCore::CachedLeaderboard(
    std::string_view body, LeaderboardCache::Reader& reader) {
    static const std::shared_ptr<const std::string> kNone;
    if (!IsEmptyJsonObject(body) && !RequestReader(body).ok()) return kNone;
    return reader.Cached(leaderboard_);
}

ApiReply ApiCore::Handle(std::string_view call, std::string_view body, std::string_view device,
                         std::string_view peer) {
    if (body.size() > kMaxBodyBytes) return Refuse(413, "body larger than 4096 bytes");
    try {
        if (call == "GetUsername") return GetUsername(body, device);
        if (call == "SetUsername") return SetUsername(body, device, peer);
        if (call == "CheckIfUsernameIsValid") return CheckIfUsernameIsValid(body, device);
        if (call == "SetScore") return SetScore(body, device);
        if (call == "SetBot") return SetBot(body, device);
        if (call == "GetLeaderboard") return GetLeaderboard(body);
        if (call == "GetRandomWords") return GetRandomWords(body);
    } catch (const SqlUnavailable& e) {
        return {500, ErrorEnvelope("the database is not answering; try again later"),
                std::string("storage unavailable: ") + e.what()};
    } catch (const std::exception& e) {
        // The reply tells nothing of the database; the log line keeps its
        // message, which can only quote keyed hashes, never an identifier.
        return {500, ErrorEnvelope("the service could not complete the call"),
                std::string("storage failure: ") + e.what()};
    }
    return Refuse(404, "no such call");
}

void ApiCore::AccountsChangedElsewhere(std::string_view text) {
    // "s ID SCORE" in plain decimals; anything else may concern anything on the leaderboard.
    Account changed;
    const char* end = text.data() + text.size();
    bool scoreOnly = text.starts_with("s ");
    if (scoreOnly) {
        auto id = std::from_chars(text.data() + 2, end, changed.id);
        scoreOnly = id.ec == std::errc() && id.ptr < end && *id.ptr == ' ';
        if (scoreOnly) {
            auto score = std::from_chars(id.ptr + 1, end, changed.score);
            scoreOnly = score.ec == std::errc() && score.ptr == end;
        }
    }
    if (scoreOnly) {
        leaderboard_.ScoreChanged(changed);
    } else {
        leaderboard_.Invalidate();
    }
    pages_.AccountsChanged();
}

ApiReply ApiCore::GetUsername(std::string_view body, std::string_view header) {
    RequestReader in(body);
    std::string device = in.Text("deviceID", kMaxDeviceIdBytes);
    if (!in.ok()) return BadRequest(in);
    if (auto refused = DeviceRefusal(device, header)) return *refused;
    // A device without an account gets a user with an empty name; nothing
    // is created until it sends a name or a picture.
    return Ok(UserJson(store_.FindByDevice(keyer_.Key(device)).value_or(Account{})));
}

ApiReply ApiCore::SetUsername(std::string_view body, std::string_view header,
                              std::string_view peer) {
    RequestReader in(body);
    std::string device = in.Text("deviceID", kMaxDeviceIdBytes);
    std::string name = in.Text("username", kMaxNameBytes);
    std::int32_t picture = in.Int("ProfImgID", 0, INT32_MAX);
    if (!in.ok()) return BadRequest(in);
    if (!IsAcceptableDeviceId(device)) return Refuse(400, "unacceptable deviceID");
    // Only the pictures the game and the pages have: any other would be shown as missing.
    if (ProfilePicturePng(picture).empty()) return Refuse(400, "no such ProfImgID");
    if (DevicesDiffer(device, header)) return OtherDeviceRefusal();
    const std::string key = keyer_.Key(device);
    const std::optional<Account> current = store_.FindByDevice(key);
    std::optional<NewName> newName;
    // The game sends an empty name when a picture is chosen before any name, and its own name
    // again with a new picture: both keep the account's name (one stored before today's rules
    // included) and change only the picture.
    if (!name.empty() && !(current && current->username == name)) {
        name = TrimmedName(name);
        if (!IsAcceptableUsername(name)) return Refuse(400, "unacceptable username");
        newName = NewName{name, text::LookAlikeKeys(name)};
    }
    // Only a new account takes a token (SetUsername is rare: the extra read costs little).
    if (!current && !newAccounts_.Take(std::string(peer))) {
        return Refuse(429, "too many new accounts from this address; try again later");
    }
    Account saved;
    if (store_.SaveAccount(key, newName, picture, &saved) == SaveOutcome::kNameTaken) {
        return {200, ErrorEnvelope("Username is taken"), "name taken"};
    }
    leaderboard_.Invalidate();
    pages_.AccountsChanged();
    return Ok("True");
}

ApiReply ApiCore::CheckIfUsernameIsValid(std::string_view body, std::string_view device) {
    RequestReader in(body);
    std::string name = in.Text("username", kMaxNameBytes);
    if (!in.ok()) return BadRequest(in);
    const bool known = IsAcceptableDeviceId(device);
    // Its holder may keep a name, whether or not today's rules would let it be taken anew.
    if (known && IsPrintableText(name)) {
        std::optional<Account> own = store_.FindByDevice(keyer_.Key(device));
        if (own && own->username == name) return Ok("True");
    }
    name = TrimmedName(name);
    if (!IsAcceptableUsername(name)) return Ok("False");
    const std::string own = known ? keyer_.Key(device) : std::string();
    for (const std::string& holder : store_.NameHolders(text::LookAlikeKeys(name))) {
        if (!known || holder != own) return Ok("False");
    }
    return Ok("True");
}

ApiReply ApiCore::SetScore(std::string_view body, std::string_view device) {
    RequestReader in(body);
    std::string name = in.Text("username", kMaxNameBytes);
    std::int32_t score = in.Int("score", 0, INT32_MAX);
    if (!in.ok()) return BadRequest(in);
    if (!IsAcceptableDeviceId(device)) {
        return Refuse(400, std::string("missing or unacceptable ") + kDeviceHeader + " header");
    }
    // Checked before the database sees it: no stored name can hold what fails here.
    if (name.empty() || !IsPrintableText(name)) return Refuse(400, "unacceptable username");
    // The name as sent matches one stored before names were trimmed; its trimmed key any other.
    std::optional<Account> kept =
        store_.SetScore(keyer_.Key(device), NameKey(TrimmedName(name)), name, score);
    if (!kept) return Refuse(403, "this device does not own that username");
    if (kept->score > score) {
        return {
            200, Envelope("True"),
            "lower score ignored: " + std::to_string(score) + " < " + std::to_string(kept->score)};
    }
    if (!kept->bot) leaderboard_.ScoreChanged(*kept);
    pages_.AccountsChanged();
    return Ok("True");
}

ApiReply ApiCore::SetBot(std::string_view body, std::string_view header) {
    RequestReader in(body);
    std::string device = in.Text("deviceID", kMaxDeviceIdBytes);
    if (!in.ok()) return BadRequest(in);
    if (auto refused = DeviceRefusal(device, header)) return *refused;
    if (!store_.MarkBot(keyer_.Key(device))) return Refuse(403, "this device has no named account");
    leaderboard_.Invalidate();
    pages_.AccountsChanged();
    return Ok("True");
}

ApiReply ApiCore::GetLeaderboard(std::string_view body) {
    RequestReader in(body);
    if (!in.ok()) return BadRequest(in);
    return {200, *leaderboard_.Reply(), {}};
}

ApiReply ApiCore::GetRandomWords(std::string_view body) {
    RequestReader in(body);
    std::int32_t count = in.Int("numberOfWords", kMinWords, kMaxWords);
    if (!in.ok()) return BadRequest(in);
    return {200, words_.RandomWordsReply(count, Rng()), {}};
}

}  // namespace pendrix::api
