#include "api_core.h"

#include <nlohmann/json.hpp>
#include <random>

#include "envelope.h"
#include "names.h"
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
      pages_(store, leaderboard_, options.leaderboardMaxAge) {}

ApiReply ApiCore::Handle(std::string_view call, std::string_view body, std::string_view device) {
    if (body.size() > kMaxBodyBytes) return Refuse(413, "body larger than 4096 bytes");
    try {
        if (call == "GetUsername") return GetUsername(body);
        if (call == "SetUsername") return SetUsername(body);
        if (call == "CheckIfUsernameIsValid") return CheckIfUsernameIsValid(body, device);
        if (call == "SetScore") return SetScore(body, device);
        if (call == "GetLeaderboard") return GetLeaderboard(body);
        if (call == "GetRandomWords") return GetRandomWords(body);
    } catch (const std::exception& e) {
        // The reply tells nothing of the database; the log line keeps its
        // message, which can only quote keyed hashes, never an identifier.
        return {500, ErrorEnvelope("the service could not complete the call"),
                std::string("storage failure: ") + e.what()};
    }
    return Refuse(404, "no such call");
}

ApiReply ApiCore::GetUsername(std::string_view body) {
    RequestReader in(body);
    std::string device = in.Text("deviceID", kMaxDeviceIdBytes);
    if (!in.ok()) return BadRequest(in);
    if (!IsAcceptableDeviceId(device)) return Refuse(400, "unacceptable deviceID");
    // A device without an account gets a user with an empty name; nothing
    // is created until it sends a name or a picture.
    return Ok(UserJson(store_.FindByDevice(keyer_.Key(device)).value_or(Account{})));
}

ApiReply ApiCore::SetUsername(std::string_view body) {
    RequestReader in(body);
    std::string device = in.Text("deviceID", kMaxDeviceIdBytes);
    std::string name = in.Text("username", kMaxNameBytes);
    std::int32_t picture = in.Int("ProfImgID", 0, INT32_MAX);
    if (!in.ok()) return BadRequest(in);
    if (!IsAcceptableDeviceId(device)) return Refuse(400, "unacceptable deviceID");
    std::optional<NewName> newName;
    // The game sends an empty name when a picture is chosen before any
    // name: that keeps the account's name and changes only the picture.
    if (!name.empty()) {
        if (!IsAcceptableUsername(name)) return Refuse(400, "unacceptable username");
        newName = NewName{name, NameKey(name)};
    }
    Account saved;
    if (store_.SaveAccount(keyer_.Key(device), newName, picture, &saved) ==
        SaveOutcome::kNameTaken) {
        return {200, ErrorEnvelope("Username is taken"), "name taken"};
    }
    leaderboard_.Invalidate();
    return Ok("True");
}

ApiReply ApiCore::CheckIfUsernameIsValid(std::string_view body, std::string_view device) {
    RequestReader in(body);
    std::string name = in.Text("username", kMaxNameBytes);
    if (!in.ok()) return BadRequest(in);
    if (!IsAcceptableUsername(name)) return Ok("False");
    std::optional<std::string> holder = store_.NameHolder(NameKey(name));
    bool mine = holder && IsAcceptableDeviceId(device) && *holder == keyer_.Key(device);
    return Ok(!holder || mine ? "True" : "False");
}

ApiReply ApiCore::SetScore(std::string_view body, std::string_view device) {
    RequestReader in(body);
    std::string name = in.Text("username", kMaxNameBytes);
    std::int32_t score = in.Int("score", 0, INT32_MAX);
    if (!in.ok()) return BadRequest(in);
    if (!IsAcceptableDeviceId(device)) {
        return Refuse(400, std::string("missing or unacceptable ") + kDeviceHeader + " header");
    }
    std::optional<Account> changed = store_.SetScore(keyer_.Key(device), NameKey(name), score);
    if (!changed) return Refuse(403, "this device does not own that username");
    leaderboard_.ScoreChanged(*changed);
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
