/*
 * Logs a player in with a code confirmed in a browser, calls the Graph API with the token that
 * yields, and opens invite and share dialogs as web pages. The constructor checks the settings
 * once and decides whether the client is on; while it is off, requests are answered with
 * offReason_. A login or request copies what it needs out of the members, leaves the blocking work
 * to Spawn, and ends in a continuation that Deliver runs in a later frame. Workers leave token_
 * and the login state alone, so these carry no lock. Init loads the token of an earlier run, so it
 * belongs before the first login check.
 */
#include "platform/social/graph_sdk.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>

namespace pendrix::social {

namespace {

// Token expiry is kept in wall clock seconds because it is stored on disk and must still mean
// something in the next run, which a steady clock would not give.
int64_t WallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The id goes unescaped into a URL path and into the app token, so nothing but 1 to 32 digits
// passes.
bool IsAppId(std::string_view id) {
    if (id.empty() || id.size() > 32) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "v22.0" passes; "22.0" fails for want of the v, and "v" alone is too short. The version becomes
// a path segment unescaped, hence the narrow character set.
bool IsApiVersion(std::string_view v) {
    if (v.size() < 2 || v.size() > 12 || v[0] != 'v') return false;
    return std::all_of(v.begin() + 1, v.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// A Graph path with its query: it may not leave the versioned base or carry a fragment.
bool IsGraphQuery(std::string_view q) {
    if (q.empty() || q.size() > 2048 || q[0] != '/' || q.starts_with("//")) return false;
    // This looks at the query part too, so "/me?q=a..b" is refused as well.
    if (q.find("..") != std::string_view::npos) return false;
    // Only '!' to '~' pass, so callers must percent-encode spaces and non-ASCII text beforehand.
    // Bytes above 127 fail whether char is signed (they are negative) or unsigned (they exceed
    // '~').
    for (char c : q)
        if (c <= ' ' || c > '~' || c == '#' || c == '\\') return false;
    return true;
}

// A short line for the log: the reply's Graph error, else its HTTP status.
std::string DescribeFailure(const WireReply& reply, const SocialJson* tree) {
    // A transport error comes first: GraphExchange then leaves status and body unfilled, so there
    // is nothing else to describe.
    if (!reply.error.empty()) return reply.error;
    const SocialJson* error = tree ? tree->Find("error") : nullptr;
    // With code 190 and message "expired" the line reads "Graph error 190: expired". Either part
    // may be missing, and the message is cut at 200 bytes to keep the log line short.
    if (error && error->isObject()) {
        std::string out = "Graph error";
        if (const SocialJson* code = error->Find("code"))
            if (auto text = code->AsText()) out += " " + *text;
        if (const SocialJson* message = error->Find("message"); message && message->isString())
            out += ": " + message->text().substr(0, 200);
        return out;
    }
    return "HTTP " + std::to_string(reply.status);
}

// Returns 0 when there is no error object, no such key or a value that is not a number, so callers
// can compare the result with a constant without checking first.
int64_t ErrorNumber(const SocialJson* tree, std::string_view key) {
    const SocialJson* error = tree ? tree->Find("error") : nullptr;
    const SocialJson* value = error ? error->Find(key) : nullptr;
    if (!value || value->kind() != SocialJson::Kind::Number) return 0;
    return static_cast<int64_t>(value->number());
}

// Turns a reply into what callbacks receive; an empty Error is the mark of success. RawResult
// keeps the body even if it does not parse, while ResultDictionary is set only from a JSON object.
SocialResult ResultOf(const WireReply& reply) {
    SocialResult result;
    result.RawResult = reply.body;
    std::optional<SocialJson> tree;
    if (reply.error.empty()) tree = ParseSocialJson(reply.body);
    if (tree && tree->isObject()) result.ResultDictionary = *tree;
    // An "error" member fails the result even under status 200. A body that is not JSON does not
    // fail it by itself; callers that need a field look for it themselves.
    bool failed = !reply.error.empty() || reply.status >= 400 || reply.status < 200 ||
                  (tree && tree->Find("error"));
    if (failed) result.Error = DescribeFailure(reply, tree ? &*tree : nullptr);
    return result;
}

// {"a", "b"} becomes "a,b". Commas inside an item are not marked, so items must not hold any.
std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

// kRevokedToken is compared with the error's "code", the three below with its "error_subcode"; the
// two kinds of number are not interchangeable.
constexpr int64_t kRevokedToken = 190;
constexpr int64_t kPending = 1349174;
constexpr int64_t kSlowDown = 1349172;
constexpr int64_t kExpired = 1349152;

}  // namespace

// Copies the settings without judging them; the GraphSdk constructor does the checks.
GraphConfig GraphConfig::FromSettings(Runtime& runtime) {
    Settings& s = runtime.settings();
    GraphConfig c;
    c.appId = s.Get("social-app-id");
    c.clientToken = s.Get("social-client-token");
    c.graphBase = s.Get("social-graph");
    c.version = s.Get("social-graph-version");
    c.webBase = s.Get("social-web");
    c.redirect = s.Get("social-redirect");
    if (!runtime.profileDir().empty()) c.tokenFile = runtime.profileDir() / kTokenFile;
    return c;
}

// Builds the address only; opening it is up to AppRequest. Lists are joined before escaping, so to
// = {"1", "2"} ends up as to=1%2C2. Empty values are left out instead of being sent blank, and so
// is a maxRecipients of zero or less.
std::string AppRequestUrl(const GraphConfig& config, const CheckedBase& web,
                          const std::string& message, const std::vector<std::string>& to,
                          const std::vector<std::string>& filters,
                          const std::vector<std::string>& excludeIds,
                          std::optional<int> maxRecipients, const std::string& data,
                          const std::string& title) {
    FormFields q = {{"app_id", config.appId}, {"display", "page"}, {"message", message}};
    if (!to.empty()) q.emplace_back("to", Joined(to));
    if (!filters.empty()) q.emplace_back("filters", Joined(filters));
    if (!excludeIds.empty()) q.emplace_back("exclude_ids", Joined(excludeIds));
    if (maxRecipients && *maxRecipients > 0)
        q.emplace_back("max_recipients", std::to_string(*maxRecipients));
    if (!data.empty()) q.emplace_back("data", data);
    if (!title.empty()) q.emplace_back("title", title);
    q.emplace_back("redirect_uri", config.redirect);
    return web.url + "/" + config.version + "/dialog/apprequests?" + FormEncode(q);
}

// The link is escaped as one value, so its own '?' and '&' stay inside href: "a?b=1&c=2" becomes
// a%3Fb%3D1%26c%3D2.
std::string ShareUrl(const GraphConfig& config, const CheckedBase& web, const std::string& link) {
    FormFields q = {{"app_id", config.appId},
                    {"display", "page"},
                    {"href", link},
                    {"redirect_uri", config.redirect}};
    return web.url + "/" + config.version + "/dialog/share?" + FormEncode(q);
}

// Can be called from any thread. It does not notify wake, because that only serves Sleep; Deliver
// looks into the mailbox by itself each frame.
void GraphSdk::Mailbox::Post(Continuation c) {
    std::lock_guard lock(mutex);
    done.push_back(std::move(c));
}

// The predicate covers a stop raised before the wait began as well as spurious wake-ups. The mutex
// is released while waiting, so a sleeping login does not block Post.
bool GraphSdk::Mailbox::Sleep(double seconds) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, std::chrono::duration<double>(seconds),
                          [this] { return stop.load(); });
}

GraphSdk::GraphSdk(Runtime& runtime, GraphConfig config)
    : runtime_(runtime), config_(std::move(config)) {
    std::random_device random;
    static const char* hex = "0123456789abcdef";
    anonId_ = "XZ";
    // Each draw gives one hex digit from its low four bits: a draw ending in binary 1011 is 11, so
    // 'b'.
    for (int i = 0; i < 32; ++i)
        anonId_ += hex[random() & 15];
    // The hook is needed even when the client is off, since refusals and Init's completion also
    // travel through the mailbox.
    hook_ = runtime_.AddFrameHook(FramePhase::BeforeUpdate, [this] { Deliver(); });
    std::string why;
    std::optional<CheckedBase> graph, web;
    // The first check that fails decides offReason_. graph and web are assigned inside the
    // conditions, so both hold a value once the last branch is reached, and the members are filled
    // only there.
    if (config_.appId.empty()) {
        offReason_ = "social login is off (no social-app-id)";
    } else if (!IsAppId(config_.appId)) {
        offReason_ = "social-app-id is not a number";
    } else if (!IsApiVersion(config_.version)) {
        offReason_ = "social-graph-version is not like v22.0";
    } else if (!(graph = CheckBase(config_.graphBase, &why))) {
        offReason_ = "social-graph refused: " + why;
    } else if (!(web = CheckBase(config_.webBase, &why))) {
        offReason_ = "social-web refused: " + why;
    } else if (config_.clientToken.empty() || !IsTokenText(config_.clientToken)) {
        offReason_ = "social-client-token is not set";
    } else {
        enabled_ = true;
        graph_ = *graph;
        web_ = *web;
        runtime_.log().AddSecret(config_.clientToken);
    }
    // An empty app id is the normal way to turn the feature off and stays quiet; a wrong setting
    // beside a given id is logged as an error.
    if (!enabled_ && !config_.appId.empty()) runtime_.log().Error("social: " + offReason_);
}

// Joining comes before any member is destroyed because a login worker holds this. Continuations
// still in the mailbox are dropped, so callbacks waiting at shutdown are not called.
GraphSdk::~GraphSdk() {
    {
        // The flag is raised under the mutex so that it cannot slip in between Sleep's check of
        // the predicate and its wait, where the notification would be lost.
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->stop = true;
    }
    mailbox_->wake.notify_all();
    for (auto& worker : workers_)
        worker.thread.join();
    runtime_.RemoveFrameHook(hook_);
}

// The work must use only its captured copies and the mailbox it is given. Members may be touched
// in the continuation it returns, not in the work itself.
void GraphSdk::Spawn(std::function<Continuation(Mailbox&)> work) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Mailbox> mailbox = mailbox_;
    std::thread thread([mailbox, finished, work = std::move(work)] {
        Continuation next = work(*mailbox);
        // Work may return an empty continuation when it has nothing to report, as a successful
        // activation does.
        if (next && !mailbox->stop) mailbox->Post(std::move(next));
        // Set as the thread's last step: Deliver joins as soon as it sees true, and the runtime's
        // thread must not wait there for a transfer.
        finished->store(true);
    });
    workers_.push_back({std::move(thread), std::move(finished)});
}

void GraphSdk::Deliver() {
    std::vector<Continuation> ready;
    {
        // The list is swapped out so that continuations run without the lock. A callback that
        // starts another request may call Post, which would deadlock on a held mutex; what it
        // posts waits for the next frame.
        std::lock_guard lock(mailbox_->mutex);
        ready.swap(mailbox_->done);
    }
    for (auto& c : ready)
        c();
    // Reaping comes after the callbacks, since they may Spawn and so grow workers_, which would
    // invalidate the iterator.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Posts the failure instead of calling back at once, so a caller never sees its callback run
// before its own call has returned, just as with a real request.
void GraphSdk::Refuse(SocialCallback callback, std::string why) {
    if (!callback) return;
    Post([callback = std::move(callback), why = std::move(why)] {
        SocialResult result;
        result.Error = why;
        callback(result);
    });
}

// The path must start with '/': "/me" under version v22.0 gives the base followed by "/v22.0/me".
std::string GraphSdk::GraphUrl(std::string_view path) const {
    return graph_.url + "/" + config_.version + std::string(path);
}

// The token is registered as a secret before it is put to use, so that later log lines cannot show
// it. Saving to disk is left to FinishLogin, as Init adopts a token that came from there.
void GraphSdk::Adopt(StoredToken token) {
    runtime_.log().AddSecret(token.accessToken);
    token_ = std::move(token);
}

void GraphSdk::Forget(std::string_view why) {
    if (!token_) return;
    token_.reset();
    // Without this the next Init would load the dropped token again.
    if (!config_.tokenFile.empty()) RemoveToken(config_.tokenFile);
    runtime_.log().Line("social: logged out: " + std::string(why));
}

void GraphSdk::Init(std::function<void()> onInitComplete, std::function<void(bool)>) {
    // Set even when the client is off, so a game waiting for initialization can go on.
    initialized_ = true;
    if (enabled_ && !config_.tokenFile.empty()) {
        std::string problem;
        if (auto token = LoadToken(config_.tokenFile, config_.appId, &problem)) {
            Adopt(std::move(*token));
        } else if (!problem.empty()) {
            runtime_.log().Line("social: " + problem);
        }
    }
    // Posted after the token is adopted, so IsLoggedIn already gives the restored state when the
    // callback runs.
    if (onInitComplete) Post(std::move(onInitComplete));
}

bool GraphSdk::IsLoggedIn() const {
    // expiresAt 0 means no known expiry. The comparison is strict: a token that expires at 100 no
    // longer counts when the clock shows 100.
    return token_ && (token_->expiresAt == 0 || token_->expiresAt > WallSeconds());
}

// Needs no login: the app token goes in the form and the bearer stays empty. The game gets no
// callback, and a failure only leaves a log line.
void GraphSdk::ActivateApp() {
    if (!enabled_) return;
    // The app events form of an activation, with tracking switched off and an anonymous id made
    // afresh each run: the network learns that the game was opened, not who opened it.
    FormFields form = {{"event", "CUSTOM_APP_EVENTS"},
                       {"custom_events", R"([{"_eventName":"fb_mobile_activate_app"}])"},
                       {"advertiser_tracking_enabled", "0"},
                       {"application_tracking_enabled", "0"},
                       {"anon_id", anonId_},
                       {"access_token", AppToken()}};
    std::string url = GraphUrl("/" + config_.appId + "/activities");
    CheckedBase base = graph_;
    std::string body = FormEncode(form);
    Spawn([base, url, body](Mailbox& mailbox) -> Continuation {
        WireReply reply = GraphExchange(base, url, HttpMethod::POST, body, "", mailbox.stop);
        SocialResult result = ResultOf(reply);
        if (result.Error.empty()) return nullptr;
        return [error = result.Error] { LogLine("social: app activation not recorded: " + error); };
    });
}

// Runs the device login: ask for a code, show it, then poll until the player confirms it, it
// expires or the login fails. Past the checks for a disabled client and an existing login, callers
// wait in loginWaiters_ for one shared outcome.
void GraphSdk::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                        SocialCallback callback) {
    if (!enabled_) return Refuse(std::move(callback), offReason_);
    // A live token is success at once, whatever permissions are asked for.
    if (IsLoggedIn()) {
        if (callback) Post([callback = std::move(callback)] { callback(SocialResult{}); });
        return;
    }
    // The waiter is queued before the check below, so a call during a running login is answered by
    // that login. The scope stays that of the call which started it.
    if (callback) loginWaiters_.push_back(std::move(callback));
    if (loginRunning_) return;
    loginRunning_ = true;

    CheckedBase base = graph_;
    std::string appToken = AppToken();
    std::string startUrl = GraphUrl("/device/login");
    std::string statusUrl = GraphUrl("/device/login_status");
    std::string scope = Joined(permissions);
    Spawn([this, base, appToken, startUrl, statusUrl, scope](Mailbox& mailbox) -> Continuation {
        // Builds the failing end of the login. It captures by value because it runs after the
        // worker's locals are gone, and it goes through FinishLogin so that loginRunning_ is
        // cleared and the waiters hear of it.
        auto fail = [this](std::string why, bool cancelled) -> Continuation {
            return [this, why, cancelled] {
                SocialResult result;
                result.Error = why;
                result.Cancelled = cancelled;
                FinishLogin(std::move(result), std::nullopt);
            };
        };
        WireReply reply = GraphExchange(base, startUrl, HttpMethod::POST,
                                        FormEncode({{"access_token", appToken}, {"scope", scope}}),
                                        "", mailbox.stop);
        SocialResult started = ResultOf(reply);
        if (!started.Error.empty()) return fail("login could not start: " + started.Error, false);
        const SocialJson& tree = started.ResultDictionary;
        // A missing or non-string field reads as empty, which the checks below then refuse.
        auto text = [&](std::string_view key) -> std::string {
            const SocialJson* v = tree.Find(key);
            return v && v->isString() ? v->text() : std::string();
        };
        auto number = [&](std::string_view key, double fallback) {
            const SocialJson* v = tree.Find(key);
            return v && v->kind() == SocialJson::Kind::Number ? v->number() : fallback;
        };
        std::string code = text("code");
        std::string userCode = text("user_code");
        std::string page = text("verification_uri");
        // The reply's timings are clamped so that odd values cannot cause a tight polling loop or
        // an endless login: an interval of 0 becomes 1 second, a lifetime of 5 becomes 10.
        double interval = std::clamp(number("interval", 5), 1.0, 60.0);
        double lifetime = std::clamp(number("expires_in", 420), 10.0, 1800.0);
        bool userCodeOk = !userCode.empty() && userCode.size() <= 32 &&
                          std::all_of(userCode.begin(), userCode.end(), [](char c) {
                              return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
                          });
        // The page is opened in the browser, so it must be https, or, with a plain http base, lie
        // on a host CheckBase accepts. Searching from index 8 skips the slashes of the scheme,
        // which leaves scheme, host and port to be checked.
        bool pageOk = page.size() <= 2048 &&
                      (page.starts_with("https://") ||
                       (base.plainHttp && CheckBase(page.substr(0, page.find('/', 8)), nullptr)));
        if (!IsTokenText(code) || !userCodeOk || !pageOk)
            return fail("login could not start: the reply lacks a usable code", false);
        // Posted midway because the player needs the code while polling goes on. The mailbox keeps
        // order, so this runs before the continuation that ends the login.
        mailbox.Post([this, code, userCode, page] {
            runtime_.log().AddSecret(code);
            LogLine("social: confirm the code " + userCode + " at " + page);
            if (onLoginCode) onLoginCode(userCode, page);
            runtime_.platform().OpenURL(page);
        });

        // A steady clock, so that changing the system time neither shortens nor stretches the
        // login.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(lifetime);
        std::string lastProblem;
        while (std::chrono::steady_clock::now() < deadline) {
            // The wait precedes each poll, the first included. At shutdown it returns false and
            // the worker ends without a result.
            if (!mailbox.Sleep(interval)) return nullptr;
            WireReply poll = GraphExchange(base, statusUrl, HttpMethod::POST,
                                           FormEncode({{"access_token", appToken}, {"code", code}}),
                                           "", mailbox.stop);
            if (!poll.error.empty()) {
                lastProblem = poll.error;  // the network may come back before the code expires
                continue;
            }
            SocialResult status = ResultOf(poll);
            const SocialJson& answer = status.ResultDictionary;
            // The subcode is tested before status.Error, because a login still pending is also
            // reported as an error and would otherwise end the loop.
            int64_t sub = ErrorNumber(&answer, "error_subcode");
            if (sub == kPending) continue;
            if (sub == kSlowDown) {
                // The slower pace lasts for the rest of the login: 5 seconds becomes 10, then 15,
                // up to 60.
                interval = std::min(interval + 5, 60.0);
                continue;
            }
            if (sub == kExpired) return fail("the login code expired", true);
            if (!status.Error.empty()) return fail("login failed: " + status.Error, false);
            const SocialJson* access = answer.Find("access_token");
            if (!access || !access->isString() || !IsTokenText(access->text()))
                return fail("login failed: the reply holds no usable token", false);
            StoredToken token;
            token.accessToken = access->text();
            // The lifetime is relative and is turned into a moment: 3600 received at 1000 gives
            // 4600. If it is missing or not positive, expiresAt keeps its initial value.
            if (const SocialJson* e = answer.Find("expires_in");
                e && e->kind() == SocialJson::Kind::Number && e->number() > 0)
                token.expiresAt = WallSeconds() + static_cast<int64_t>(e->number());
            return [this, token] { FinishLogin(SocialResult{}, token); };
        }
        // Reached when the deadline passes without an answer. The last network problem is added,
        // since it may be the real cause.
        return fail(lastProblem.empty() ? "the login code expired"
                                        : "the login code expired (" + lastProblem + ")",
                    true);
    });
}

// The single end of a login, on the runtime's thread. The flag is cleared and the token adopted
// before the waiters run, so a callback can send a GraphRequest or start a new login straight
// away.
void GraphSdk::FinishLogin(SocialResult result, std::optional<StoredToken> token) {
    loginRunning_ = false;
    // Comes with every ending, even if no code was shown, so a handler must accept the empty pair
    // without an earlier call.
    if (onLoginCode) onLoginCode("", "");
    if (token) {
        Adopt(*token);
        std::string error;
        if (!config_.tokenFile.empty() &&
            !SaveToken(config_.tokenFile, config_.appId, *token, &error))
            runtime_.log().Error("social: the token cannot be kept for the next run: " + error);
    } else {
        runtime_.log().Line("social: " + result.Error);
    }
    std::vector<SocialCallback> waiters;
    // Swapped out first, because a callback that logs in again adds to loginWaiters_ while this
    // loop runs.
    waiters.swap(loginWaiters_);
    for (auto& callback : waiters)
        callback(result);
}

// The form goes into the body of a POST, while GraphExchange moves it into the query of a GET. The
// callback runs in a later frame on success and refusal alike.
void GraphSdk::GraphRequest(const std::string& query, HttpMethod method, SocialCallback callback,
                            const std::map<std::string, std::string>& formData) {
    if (!enabled_) return Refuse(std::move(callback), offReason_);
    if (!IsGraphQuery(query)) {
        runtime_.log().Line("social: refused the Graph path \"" + query + "\"");
        return Refuse(std::move(callback), "bad Graph path");
    }
    if (!IsLoggedIn()) {
        runtime_.log().Line("social: " + query.substr(0, query.find('?')) + ": not logged in");
        return Refuse(std::move(callback), "not logged in");
    }
    FormFields form(formData.begin(), formData.end());
    CheckedBase base = graph_;
    std::string url = GraphUrl(query);
    std::string body = FormEncode(form);
    // A copy, both because the worker may not read token_ and because the reply is later matched
    // against the token it was sent with.
    std::string bearer = token_->accessToken;
    // Log lines get the path without its parameters: "/me?fields=id" is logged as "/me".
    std::string path = query.substr(0, query.find('?'));
    Spawn([this, base, url, body, bearer, method, path,
           callback = std::move(callback)](Mailbox& mailbox) -> Continuation {
        WireReply reply = GraphExchange(base, url, method, body, bearer, mailbox.stop);
        return [this, reply = std::move(reply), path, bearer, callback] {
            SocialResult result = ResultOf(reply);
            if (!result.Error.empty()) {
                runtime_.log().Line("social: " + path + " failed: " + result.Error);
                // Only the token that was refused is dropped. If a new login replaced A with B
                // while this request was under way, a late refusal of A must leave B alone. Forget
                // runs before the callback, which therefore sees the player logged out.
                if (ErrorNumber(&result.ResultDictionary, "code") == kRevokedToken && token_ &&
                    token_->accessToken == bearer)
                    Forget("the network no longer accepts the token");
            }
            if (callback) callback(result);
        };
    });
}

// Needs no token, as the dialog is a web page. The empty result tells the callback that the page
// was passed on for opening, not that the player sent anything.
void GraphSdk::AppRequest(const std::string& message, const std::vector<std::string>& to,
                          const std::vector<std::string>& filters,
                          const std::vector<std::string>& excludeIds,
                          std::optional<int> maxRecipients, const std::string& data,
                          const std::string& title, SocialCallback callback) {
    if (!enabled_) return Refuse(std::move(callback), offReason_);
    runtime_.platform().OpenURL(
        AppRequestUrl(config_, web_, message, to, filters, excludeIds, maxRecipients, data, title));
    if (callback) Post([callback = std::move(callback)] { callback(SocialResult{}); });
}

// Only the address goes into the dialog. As with AppRequest, the callback does not report whether
// the player shared it.
void GraphSdk::ShareLink(const std::string& contentURL, const std::string&, const std::string&,
                         const std::string&, SocialCallback callback) {
    if (!enabled_) return Refuse(std::move(callback), offReason_);
    runtime_.platform().OpenURL(ShareUrl(config_, web_, contentURL));
    if (callback) Post([callback = std::move(callback)] { callback(SocialResult{}); });
}

}  // namespace pendrix::social

namespace pendrix {

// Creates the client on first use and registers it with the runtime, so later calls find the same
// one.
SocialSdk& SocialSdk::Of(Runtime& runtime) {
    if (auto* sdk = runtime.GetService<SocialSdk>()) return *sdk;
    auto sdk =
        std::make_shared<social::GraphSdk>(runtime, social::GraphConfig::FromSettings(runtime));
    // Taken before the move below, which leaves sdk empty.
    SocialSdk& ref = *sdk;
    runtime.SetService<SocialSdk>(std::move(sdk));
    return ref;
}

// Looks at the app id alone and creates no client. True does not mean that it is on: the id "abc"
// counts as configured, yet the constructor refuses it.
bool SocialSdk::Configured(Runtime& runtime) {
    return !runtime.settings().Get("social-app-id").empty();
}

}  // namespace pendrix
