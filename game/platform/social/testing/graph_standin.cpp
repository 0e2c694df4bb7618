/*
 * Runs an HTTP server on a loopback port that answers the device login, profile, friends and
 * activity requests of the social client. A login starts as pending under a device code, Confirm
 * gives it a token, and the next status poll hands that token out and forgets the login. Tests
 * steer the replies from their own thread while server threads answer, so both sides go through
 * one shared State under its mutex. The constructor returns once the server is running, and the
 * destructor frees held requests before stopping it.
 */
#include "platform/social/testing/graph_standin.h"

#include <httplib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <random>

namespace pendrix::testing {

namespace {

// The engine is shared by all callers, and drawing from it changes it, hence a lock of its own. It
// is taken while the State mutex is held, and nothing else is locked under it, so the two cannot
// deadlock. Each digit uses the low four bits of one draw.
std::string RandomHex(size_t n) {
    static std::mt19937_64 engine{std::random_device{}()};
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += "0123456789abcdef"[engine() & 15];
    return out;
}

// Builds {"error": {...}}, since a brace list of pairs that start with a string becomes a JSON
// object. A subcode of 0 means none, and the field is left out.
nlohmann::json GraphError(const std::string& message, const std::string& type, int code,
                          int subcode) {
    nlohmann::json error = {
        {"message", message}, {"type", type}, {"code", code}, {"fbtrace_id", "A" + RandomHex(10)}};
    if (subcode) error["error_subcode"] = subcode;
    return {{"error", error}};
}

void Send(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=UTF-8");
}

}  // namespace

// The handlers hold this through a shared_ptr of their own. The mutex guards everything that
// changes after the server starts; base is set before that and then only read.
struct GraphStandin::State {
    mutable std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    std::string heldPath;
    std::string base;
    int interval = 1;
    // device code -> login
    struct Login {
        std::string userCode;
        std::string scope;
        enum { Pending, Confirmed, Declined } state = Pending;
        std::string token;
    };
    // Keyed by the device code, which only the client polls with. Confirm and Decline get the user
    // code instead and so walk the whole map.
    std::map<std::string, Login> logins;
    std::string latestUserCode;
    // The latest token stays here after RevokeTokens, so a test can still search for it. Only
    // validTokens decides what is accepted.
    std::string issuedToken;
    std::vector<std::string> validTokens;
    std::string id = "10150000000000001", firstName = "Ada", lastName = "Lovelace",
                email = "ada@example.org";
    std::vector<StandinFriend> friends;
    // Canned replies by path without the version, such as "/me", each with its status and body.
    std::map<std::string, std::pair<int, std::string>> replaced;
    int activations = 0;
    std::vector<StandinRequest> requests;

    std::string AppToken() const { return std::string(kAppId) + "|" + kClientToken; }
};

GraphStandin::GraphStandin() : state_(std::make_shared<State>()), server_(new httplib::Server) {
    auto state = state_;
    const std::string v = std::string("/") + kVersion;

    // A held path waits for Release() before it is answered; every request is recorded once
    // answered (its body is read only after routing starts).
    server_->set_pre_routing_handler([state](const httplib::Request& req, httplib::Response&) {
        // Waiting releases the mutex, so other requests and the test's own calls go on meanwhile.
        // The condition is checked again after each wake-up. Unhandled passes the request on to
        // its normal handler.
        std::unique_lock lock(state->mutex);
        if (state->holding && req.path.ends_with(state->heldPath))
            state->released.wait(lock, [&] { return !state->holding; });
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_post_routing_handler([state](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(state->mutex);
        // The query is taken from the raw target, still encoded: "/v22.0/me?fields=id" gives
        // "fields=id". The parsed parameters would not show whether a value came in the URL or in
        // the body.
        size_t mark = req.target.find('?');
        std::string query = mark == std::string::npos ? "" : req.target.substr(mark + 1);
        state->requests.push_back(
            {req.method, req.path, query, req.get_header_value("Authorization"), req.body});
    });

    // A request that uses the person's token: Graph reads it from the Authorization header.
    auto userToken = [state](const httplib::Request& req, httplib::Response& res) -> bool {
        std::string header = req.get_header_value("Authorization");
        // The 7 is the length of "Bearer " with its space. A token sent as a parameter is accepted
        // as well, so a misplaced token shows up in the recorded request and not as a failed call.
        std::string token = header.starts_with("Bearer ") ? header.substr(7) : "";
        if (token.empty() && req.has_param("access_token"))
            token = req.get_param_value("access_token");
        if (token.empty()) {
            Send(res, 400,
                 GraphError("An active access token must be used to query information about the "
                            "current user.",
                            "OAuthException", 2500, 0));
            return false;
        }
        bool valid = false;
        for (const auto& t : state->validTokens)
            valid = valid || t == token;
        if (!valid) {
            Send(res, 400,
                 GraphError("Error validating access token: The user has not authorized "
                            "application " +
                                std::string(kAppId) + ".",
                            "OAuthException", 190, 458));
            return false;
        }
        return true;
    };
    // Needs the mutex held by the caller, like userToken. True means that the canned reply is in
    // place and the handler must add nothing.
    auto replaced = [state](const std::string& path, httplib::Response& res) {
        auto it = state->replaced.find(path);
        if (it == state->replaced.end()) return false;
        res.status = it->second.first;
        res.set_content(it->second.second, "application/json; charset=UTF-8");
        return true;
    };

    server_->Post(
        v + "/device/login", [state](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(state->mutex);
            // Device login calls are authorized by the app's id and client token joined with a
            // bar, since no person's token exists yet.
            if (req.get_param_value("access_token") != state->AppToken()) {
                Send(res, 400, GraphError("Invalid OAuth access token.", "OAuthException", 190, 0));
                return;
            }
            State::Login login;
            // Four hex digits after the prefix, in capitals: "3fa9" gives "PX3FA9". The cast to
            // unsigned char is needed because toupper is undefined for negative values.
            login.userCode = "PX" + RandomHex(4);
            for (auto& c : login.userCode)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            login.scope = req.get_param_value("scope");
            std::string code = RandomHex(32);
            state->logins[code] = login;
            state->latestUserCode = login.userCode;
            // The client gets both codes: the long one to poll with and the short one to show. The
            // 420 seconds are only announced; nothing here ends a login after that time.
            Send(res, 200,
                 {{"code", code},
                  {"user_code", login.userCode},
                  {"verification_uri", state->base + "/device"},
                  {"expires_in", 420},
                  {"interval", state->interval}});
        });

    server_->Post(
        v + "/device/login_status", [state](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(state->mutex);
            if (req.get_param_value("access_token") != state->AppToken()) {
                Send(res, 400, GraphError("Invalid OAuth access token.", "OAuthException", 190, 0));
                return;
            }
            auto it = state->logins.find(req.get_param_value("code"));
            // A declined login and an unknown code get the same answer. Its message and status
            // equal those of the pending reply below, so the client has to tell "over" from "not
            // yet" by the code, 463 against 31, or the subcode.
            if (it == state->logins.end() || it->second.state == State::Login::Declined) {
                Send(res, 400,
                     GraphError("This request requires the user to take a pending action",
                                "OAuthException", 463, 1349152));
                return;
            }
            if (it->second.state == State::Login::Pending) {
                Send(res, 400,
                     GraphError("This request requires the user to take a pending action",
                                "OAuthException", 31, 1349174));
                return;
            }
            // The lifetime is in seconds, just under 60 days.
            Send(res, 200,
                 {{"access_token", it->second.token},
                  {"data_access_expiration_time", 1900000000},
                  {"expires_in", 5183944}});
            // Comes after the reply because the token is read through this iterator. A token is
            // handed out once: another poll with the same code finds no login and gets the 463
            // answer.
            state->logins.erase(it);
        });

    // The page a person opens to type the code.
    server_->Get("/device", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>Enter the code shown on your device.</body></html>",
                        "text/html");
    });

    server_->Get(v + "/me",
                 [state, userToken, replaced](const httplib::Request& req, httplib::Response& res) {
                     std::lock_guard lock(state->mutex);
                     // A canned reply comes before the token check, so it is sent even to a
                     // request without a valid token. Both calls rely on the lock taken above.
                     if (replaced("/me", res) || !userToken(req, res)) return;
                     nlohmann::json me = {{"id", state->id}};
                     std::string fields = req.get_param_value("fields");
                     // The commas around both sides make only whole names match: "name" is not
                     // found in ",first_name,last_name,". The id is in the reply whether asked for
                     // or not.
                     auto asked = [&](const std::string& f) {
                         return ("," + fields + ",").find("," + f + ",") != std::string::npos;
                     };
                     if (asked("first_name")) me["first_name"] = state->firstName;
                     if (asked("last_name")) me["last_name"] = state->lastName;
                     if (asked("email")) me["email"] = state->email;
                     if (asked("name")) me["name"] = state->firstName + " " + state->lastName;
                     Send(res, 200, me);
                 });

    server_->Get(v + "/me/friends", [state, userToken, replaced](const httplib::Request& req,
                                                                 httplib::Response& res) {
        std::lock_guard lock(state->mutex);
        if (replaced("/me/friends", res) || !userToken(req, res)) return;
        // Only friends who use the app and granted user_friends are listed; the paging links
        // carry the token, as Graph's do.
        nlohmann::json data = nlohmann::json::array();
        for (const auto& f : state->friends)
            data.push_back({{"name", f.name}, {"id", f.id}});
        // The link carries the newest valid token, which need not be the one this request used.
        std::string token = state->validTokens.empty() ? "" : state->validTokens.back();
        Send(
            res, 200,
            {{"data", data},
             {"paging",
              {{"cursors", {{"before", "QVFIU" + RandomHex(8)}, {"after", "QVFIU" + RandomHex(8)}}},
               {"next", state->base + "/" + kVersion + "/" + state->id +
                            "/friends?access_token=" + token + "&limit=25&after=QVFIUz"}}},
             {"summary", {{"total_count", data.size()}}}});
    });

    server_->Post(v + "/" + kAppId + "/activities",
                  [state](const httplib::Request& req, httplib::Response& res) {
                      std::lock_guard lock(state->mutex);
                      // Only an app event with the right app token counts as an activation; other
                      // posts get an error and leave the counter alone.
                      if (req.get_param_value("access_token") != state->AppToken() ||
                          req.get_param_value("event") != "CUSTOM_APP_EVENTS") {
                          Send(res, 400, GraphError("Invalid parameter", "OAuthException", 100, 0));
                          return;
                      }
                      ++state->activations;
                      Send(res, 200, {{"success", true}});
                  });

    port_ = server_->bind_to_any_port("127.0.0.1");
    state_->base = "http://127.0.0.1:" + std::to_string(port_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: a handler still waiting on a held path would keep the server from finishing,
// so it is released first. The thread must be joined before it is destroyed, or the program
// terminates.
GraphStandin::~GraphStandin() {
    Release();
    server_->stop();
    thread_.join();
}

std::string GraphStandin::base() const {
    return state_->base;
}

// Option and value alternate. The Graph, web and redirect addresses all point at this server; the
// two share addresses are only passed along as text.
std::vector<std::string> GraphStandin::Args() const {
    return {"--social-app-id",        kAppId,
            "--social-client-token",  kClientToken,
            "--social-graph",         base(),
            "--social-graph-version", kVersion,
            "--social-web",           base(),
            "--social-redirect",      base() + "/done",
            "--share-link",           "https://pendrix.example/",
            "--share-picture",        "https://pendrix.example/share.png"};
}

// Only a pending login changes, so a second call with the same code makes no second token, and an
// unknown code does nothing. The token is valid at once, but the client learns of it with its next
// poll.
void GraphStandin::Confirm(const std::string& userCode) {
    std::lock_guard lock(state_->mutex);
    for (auto& [code, login] : state_->logins)
        if (login.userCode == userCode && login.state == State::Login::Pending) {
            login.state = State::Login::Confirmed;
            login.token = "EAAG" + RandomHex(60);
            state_->issuedToken = login.token;
            state_->validTokens.push_back(login.token);
        }
}

// Also applies to a login that is confirmed but not yet polled. A token made for it stays among
// the valid ones.
void GraphStandin::Decline(const std::string& userCode) {
    std::lock_guard lock(state_->mutex);
    for (auto& [code, login] : state_->logins)
        if (login.userCode == userCode) login.state = State::Login::Declined;
}

std::string GraphStandin::LatestUserCode() const {
    std::lock_guard lock(state_->mutex);
    return state_->latestUserCode;
}

std::string GraphStandin::IssuedToken() const {
    std::lock_guard lock(state_->mutex);
    return state_->issuedToken;
}

// Later requests with an old token get error 190 with subcode 458. Logins still pending are
// untouched and receive a valid token when confirmed.
void GraphStandin::RevokeTokens() {
    std::lock_guard lock(state_->mutex);
    state_->validTokens.clear();
}

void GraphStandin::SetProfile(std::string id, std::string firstName, std::string lastName,
                              std::string email) {
    std::lock_guard lock(state_->mutex);
    state_->id = std::move(id);
    state_->firstName = std::move(firstName);
    state_->lastName = std::move(lastName);
    state_->email = std::move(email);
}

void GraphStandin::SetFriends(std::vector<StandinFriend> friends) {
    std::lock_guard lock(state_->mutex);
    state_->friends = std::move(friends);
}

// The path is given without the version, and only the "/me" and "/me/friends" handlers look here.
// A status of 0 takes the canned reply away again. The body is sent as it is, so it may be broken
// JSON.
void GraphStandin::ReplaceReply(const std::string& path, int status, std::string body) {
    std::lock_guard lock(state_->mutex);
    if (status == 0)
        state_->replaced.erase(path);
    else
        state_->replaced[path] = {status, std::move(body)};
}

// One path is held at a time, matched by its ending; another call replaces it. Requests already
// waiting stay held until Release.
void GraphStandin::Hold(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->holding = true;
    state_->heldPath = path;
}

// The flag changes under the lock, so a handler between its check and its wait cannot miss it.
// Waking comes after the unlock, and wakes all waiters, since several requests may be held.
void GraphStandin::Release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->holding = false;
    }
    state_->released.notify_all();
}

// Applies to logins started afterwards, because the interval is sent in the reply to the login
// start.
void GraphStandin::SetPollInterval(int seconds) {
    std::lock_guard lock(state_->mutex);
    state_->interval = seconds;
}

int GraphStandin::activations() const {
    std::lock_guard lock(state_->mutex);
    return state_->activations;
}

// Returns a copy, so a test can walk it while the server adds more. A held request is not in it
// until it has been answered.
std::vector<StandinRequest> GraphStandin::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace pendrix::testing
