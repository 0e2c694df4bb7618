// The social client against a stand-in of the network's endpoints on loopback: the login for
// devices with the browser's part done by the test, Graph requests with the token, the refusals
// (a declined login, a revoked token, the network gone, a slow reply), where the token may go,
// and the web dialogs' addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/social.h"
#include "platform/social/graph_sdk.h"
#include "platform/social/testing/graph_standin.h"

namespace pendrix {
namespace {

using testing::GraphStandin;

// The name joins the process id with a steady clock reading, so test processes running side by
// side, and several calls within one process, get directories of their own. The caller removes the
// directory.
std::filesystem::path TempProfile() {
    auto dir = std::filesystem::temp_directory_path() /
               ("pendrix-social-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Copies the whole file in binary mode, so no byte is translated before a search. A file that
// cannot be opened reads as empty text.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One player's client on a real clock, with the browser replaced by the test.
struct Client {
    Client(GraphStandin& standin, std::filesystem::path profile,
           std::vector<std::string> extra = {}) {
        RuntimeOptions options;
        options.logToStderr = false;
        options.profileDir = std::move(profile);
        options.args = standin.Args();
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        runtime = std::make_unique<Runtime>(options);
        runtime->platform().openURL = [this](const std::string& url) { opened.push_back(url); };
        scope = std::make_unique<Runtime::Scope>(*runtime);
    }
    SocialSdk& sdk() { return SocialSdk::Of(*runtime); }
    // Frames until done() holds; a bound in seconds only keeps a broken test from hanging.
    bool PumpUntil(const std::function<bool()>& done, double seconds = 30) {
        // The steady clock keeps the bound right when the system time changes. Each round runs a
        // frame before asking done(), because results are delivered in frames, so at least one
        // frame runs even when done() already holds.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            runtime->Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Logs in, the test playing the person who confirms the code in the browser.
    bool LogIn(GraphStandin& standin) {
        std::optional<SocialResult> result;
        sdk().onLoginCode = [&](const std::string& code, const std::string&) {
            if (!code.empty()) standin.Confirm(code);
        };
        sdk().LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                       [&](const SocialResult& r) { result = r; });
        return PumpUntil([&] { return result.has_value(); }) && result->Error.empty();
    }
    // Sends one request and pumps frames until its callback has run. On a timeout the returned
    // optional is empty, which is why the tests assert it before looking inside. A failed request
    // still gives a value, with Error filled.
    std::optional<SocialResult> Get(const std::string& query) {
        std::optional<SocialResult> result;
        sdk().GraphRequest(query, HttpMethod::GET, [&](const SocialResult& r) { result = r; });
        PumpUntil([&] { return result.has_value(); });
        return result;
    }
    // Joins the lines held in memory, so a test can search the log while the runtime is still
    // alive. The file in the profile directory is searched separately.
    std::string AllLog() const {
        std::string all;
        for (const auto& line : runtime->log().lines())
            all += line + "\n";
        return all;
    }

    // Members are destroyed in reverse order: the scope before the runtime it refers to, and this
    // list last, because the openURL hook writes into it for as long as the runtime lives.
    std::vector<std::string> opened;
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<Runtime::Scope> scope;
};

class SocialClient : public ::testing::Test {
  protected:
    // Runs after the test body, when the clients local to it are already destroyed and no longer
    // use the profile. Profiles made by a direct TempProfile() call are not covered and are
    // removed by their tests.
    void TearDown() override { std::filesystem::remove_all(profile); }
    GraphStandin standin;
    std::filesystem::path profile = TempProfile();
};

// Two runs of the game share one profile. The inner block destroys the first client before the
// second starts, so the second can know the login only from the file on disk.
TEST_F(SocialClient, DeviceLoginShowsTheCodeOpensThePageAndKeepsTheTokenForTheNextRun) {
    std::optional<SocialResult> result;
    std::string shownCode, shownPage;
    {
        Client client(standin, profile);
        SocialSdk& sdk = client.sdk();
        bool initDone = false;
        sdk.Init([&] { initDone = true; }, nullptr);
        EXPECT_FALSE(initDone) << "the callback comes in a frame, not inside the call";
        ASSERT_TRUE(client.PumpUntil([&] { return initDone; }));
        EXPECT_FALSE(sdk.IsLoggedIn());

        // Only a code with text is stored, so a later call with an empty one cannot wipe the
        // values checked below.
        sdk.onLoginCode = [&](const std::string& code, const std::string& page) {
            if (!code.empty()) shownCode = code, shownPage = page;
        };
        sdk.LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                     [&](const SocialResult& r) { result = r; });
        ASSERT_TRUE(client.PumpUntil([&] { return !shownCode.empty(); }));
        EXPECT_EQ(shownCode, standin.LatestUserCode());
        EXPECT_EQ(shownPage, standin.base() + "/device");
        ASSERT_EQ(client.opened, std::vector<std::string>{standin.base() + "/device"});
        // Polls go on while the person has not confirmed yet.
        ASSERT_TRUE(client.PumpUntil([&] {
            int polls = 0;
            for (const auto& r : standin.requests())
                polls += r.path.ends_with("/device/login_status");
            return polls >= 2;
        }));
        // The replies to those polls were errors too, with code 31 for a pending login. The client
        // must take them as "ask again" and not hand them to the caller as a failed login.
        EXPECT_FALSE(result.has_value());
        standin.Confirm(shownCode);
        ASSERT_TRUE(client.PumpUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->Error, "");
        EXPECT_TRUE(sdk.IsLoggedIn());

        // The first recorded request has to be the login start, which also shows that Init sent
        // nothing before it. The scopes travel as one comma-separated form value, so each comma
        // appears as %2C.
        auto start = standin.requests().front();
        EXPECT_EQ(start.path, "/v22.0/device/login");
        EXPECT_NE(start.body.find("scope=public_profile%2Cemail%2Cuser_friends"),
                  std::string::npos);
    }
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, readable and
    // writable by its owner alone.
    struct stat info {};
    ASSERT_EQ(::stat((profile / "social-token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next run starts logged in, without a browser.
    Client again(standin, profile);
    bool initDone = false;
    again.sdk().Init([&] { initDone = true; }, nullptr);
    ASSERT_TRUE(again.PumpUntil([&] { return initDone; }));
    EXPECT_TRUE(again.sdk().IsLoggedIn());
    auto me = again.Get("/me?fields=first_name,last_name,email");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->Error, "");
    EXPECT_EQ(me->ResultDictionary.Find("first_name")->text(), "Ada");
    EXPECT_TRUE(again.opened.empty());
}

// Each case writes a token file by hand and starts a new client on it. Whether the client counts
// as logged in and whether the file survives are separate outcomes: of these cases, only the file
// with too open a mode is deleted.
TEST_F(SocialClient, AKeptTokenCountsOnlyWhenItIsThisAppsUnexpiredAndPrivate) {
    // The expiry times are seconds since the Unix epoch, so they come from the system clock and
    // not the steady one. One lies an hour ahead and the other a minute back, far enough from now
    // that a slow run cannot change the outcome.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::string future = std::to_string(now + 3600), past = std::to_string(now - 60);
    // The text is the file's content and the mode its permission bits. An expires_at of 0 stands
    // for a token without an end, not for one that expired in 1970. The damaged case has a space
    // inside the token and no expires_at.
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
        bool loggedIn;
        bool fileStays;
    } cases[] = {
        {"valid",
         R"({"app_id":"1234567890","access_token":"EAAGtoken0001","expires_at":)" + future + "}",
         0600, true, true},
        {"no end", R"({"app_id":"1234567890","access_token":"EAAGtoken0002","expires_at":0})", 0600,
         true, true},
        {"expired",
         R"({"app_id":"1234567890","access_token":"EAAGtoken0003","expires_at":)" + past + "}",
         0600, false, true},
        {"another app", R"({"app_id":"999","access_token":"EAAGtoken0004","expires_at":0})", 0600,
         false, true},
        {"readable by others",
         R"({"app_id":"1234567890","access_token":"EAAGtoken0005","expires_at":0})", 0644, false,
         false},
        {"damaged", R"({"app_id":"1234567890","access_token":"EAAG token"})", 0600, false, true},
    };
    for (const auto& c : cases) {
        auto file = profile / "social-token";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the mode is set and the client reads it. The mode needs its own call because a newly
        // created file gets its bits from the umask.
        std::ofstream(file) << c.text;
        ::chmod(file.c_str(), c.mode);
        Client client(standin, profile);
        bool initDone = false;
        client.sdk().Init([&] { initDone = true; }, nullptr);
        ASSERT_TRUE(client.PumpUntil([&] { return initDone; }));
        EXPECT_EQ(client.sdk().IsLoggedIn(), c.loggedIn) << c.what;
        EXPECT_EQ(std::filesystem::exists(file), c.fileStays) << c.what;
        // Removing a file that the client has already deleted is not an error, so this serves
        // every case. The next one then creates its file anew.
        std::filesystem::remove(file);
    }
    // The decision rests on the file alone: not even the accepted tokens were checked over the
    // network during Init.
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(SocialClient, ADeclinedLoginEndsCancelledAndNobodyIsLoggedIn) {
    Client client(standin, profile);
    client.sdk().Init(nullptr, nullptr);
    std::vector<SocialResult> results;
    client.sdk().onLoginCode = [&](const std::string& code, const std::string&) {
        if (!code.empty()) standin.Decline(code);
    };
    // A second login asked for meanwhile joins the first: one code, two answers.
    for (int i = 0; i < 2; ++i)
        client.sdk().LogInWithReadPermissions({"public_profile"},
                                              [&](const SocialResult& r) { results.push_back(r); });
    ASSERT_TRUE(client.PumpUntil([&] { return results.size() == 2; }));
    for (const auto& r : results) {
        EXPECT_TRUE(r.Cancelled);
        EXPECT_NE(r.Error, "");
    }
    EXPECT_FALSE(client.sdk().IsLoggedIn());
    EXPECT_EQ(client.opened.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(profile / "social-token"));
}

// The token is looked for in each place it could leak to: the log in memory, the recorded queries
// and bodies, and the files of the profile.
TEST_F(SocialClient, TheTokenGoesOnlyInTheAuthorizationHeaderAndNeverIntoTheLogOrOtherFiles) {
    standin.SetFriends({{"1", "Grace"}, {"2", "Alan"}});
    std::string token;
    {
        Client client(standin, profile);
        client.sdk().Init(nullptr, nullptr);
        ASSERT_TRUE(client.LogIn(standin));
        token = standin.IssuedToken();
        // Searching for an empty string succeeds at position 0, so the searches below mean
        // something only with a real token.
        ASSERT_FALSE(token.empty());
        auto friends = client.Get("/me/friends");
        ASSERT_TRUE(friends);
        // The paging link of the reply carries the token, as the network's do: logging the raw
        // reply must not show it.
        ASSERT_NE(friends->RawResult.find(token), std::string::npos);
        client.runtime->log().Line(friends->RawResult);
        // Makes the runtime write a preferences file, which gives the walk over the profile a
        // second file to search besides the log.
        client.runtime->prefs().SetString("Username", "Ada");
        EXPECT_EQ(client.AllLog().find(token), std::string::npos);
        // The friend's name must be in the log. Without this check, a log that dropped the whole
        // line would pass the token check as well.
        EXPECT_NE(client.AllLog().find("Grace"), std::string::npos);
    }
    // The client is gone by now, so its requests have ended and its files are written. The login
    // polls are checked here too: they authenticate with the app's token and must not carry the
    // person's.
    for (const auto& r : standin.requests()) {
        EXPECT_EQ(r.query.find(token), std::string::npos) << r.path;
        EXPECT_EQ(r.body.find(token), std::string::npos) << r.path;
        if (r.path.ends_with("/me/friends")) {
            EXPECT_EQ(r.authorization, "Bearer " + token);
        }
    }
    int others = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(profile)) {
        if (!entry.is_regular_file()) continue;
        // The comparison works in both directions: the token has to be in social-token and must be
        // absent from each other regular file.
        bool own = entry.path().filename() == "social-token";
        EXPECT_EQ(ReadAll(entry.path()).find(token) != std::string::npos, own) << entry.path();
        others += !own;
    }
    EXPECT_GE(others, 2) << "the log file and the preferences were written";
    EXPECT_EQ(ReadAll(profile / "pendrix.log").find(GraphStandin::kClientToken), std::string::npos);
}

TEST_F(SocialClient, ARevokedTokenIsDroppedAndAnErrorReplyComesBackWithItsTable) {
    Client client(standin, profile);
    client.sdk().Init(nullptr, nullptr);
    ASSERT_TRUE(client.LogIn(standin));
    ASSERT_TRUE(std::filesystem::exists(profile / "social-token"));
    standin.RevokeTokens();
    auto me = client.Get("/me?fields=first_name");
    ASSERT_TRUE(me);
    EXPECT_NE(me->Error.find("190"), std::string::npos) << me->Error;
    // A failed request still delivers the parsed reply, so a caller can read the details under
    // "error". The field asked for is absent.
    ASSERT_TRUE(me->ResultDictionary.Find("error"));
    EXPECT_EQ(me->ResultDictionary.Find("first_name"), nullptr);
    EXPECT_FALSE(client.sdk().IsLoggedIn());
    EXPECT_FALSE(std::filesystem::exists(profile / "social-token"));
    EXPECT_TRUE(client.runtime->log().Contains("social: /me failed: Graph error 190"));
    // Logged out, a request ends at once without going out.
    size_t sent = standin.requests().size();
    // The count taken before this call must not change: the refusal is made locally, with its own
    // text and no Graph code.
    auto again = client.Get("/me/friends");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Error, "not logged in");
    EXPECT_EQ(standin.requests().size(), sent);
}

TEST_F(SocialClient, FramesGoOnWhileAReplyIsSlowAndTheNetworkGoneIsOneFailure) {
    Client client(standin, profile);
    client.sdk().Init(nullptr, nullptr);
    ASSERT_TRUE(client.LogIn(standin));
    // Held paths are matched by their ending, so this stops /v22.0/me but would let
    // /v22.0/me/friends through.
    standin.Hold("/me");
    std::optional<SocialResult> result;
    client.sdk().GraphRequest("/me?fields=id", HttpMethod::GET,
                              [&](const SocialResult& r) { result = r; });
    // Thirty more frames, at about 5 ms of sleep each, must pass while the reply is held. If the
    // exchange blocked the frame thread, the count would stand still.
    uint64_t before = client.runtime->frameCount();
    ASSERT_TRUE(client.PumpUntil([&] { return client.runtime->frameCount() >= before + 30; }));
    EXPECT_FALSE(result.has_value());
    standin.Release();
    ASSERT_TRUE(client.PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->Error, "");

    // Nothing listens at the Graph base any more.
    std::string deadBase;
    {
        GraphStandin gone;
        deadBase = gone.base();
    }
    // This client gets a profile of its own because the shared one already holds a token from the
    // login above and is still in use. TearDown does not know this directory, so the test removes
    // it at the end.
    Client offline(standin, TempProfile(), {"--social-graph", deadBase});
    offline.sdk().Init(nullptr, nullptr);
    std::optional<SocialResult> start;
    offline.sdk().LogInWithReadPermissions({"public_profile"},
                                           [&](const SocialResult& r) { start = r; });
    ASSERT_TRUE(offline.PumpUntil([&] { return start.has_value(); }));
    EXPECT_NE(start->Error.find("login could not start"), std::string::npos) << start->Error;
    EXPECT_TRUE(offline.opened.empty());
    EXPECT_TRUE(offline.runtime->log().Contains("social: login could not start"));
    std::filesystem::remove_all(offline.runtime->profileDir());
}

// Each pair of arguments overrides one setting of an otherwise working configuration, so a client
// that is off is off because of that one value.
TEST_F(SocialClient, AnEmptyAppIdOrAnUnsafeGraphBaseSwitchesEverythingOff) {
    // Plain http is refused for a host that is not loopback, and so are another scheme, a port
    // that is not a number, a user part before the host, and path pieces in the app id or version.
    // A trailing slash and the IPv6 loopback address are accepted.
    struct Case {
        std::vector<std::string> args;
        bool on;
    } cases[] = {
        {{"--social-app-id", ""}, false},
        {{"--social-graph", "http://graph.example.org"}, false},
        {{"--social-graph", "ftp://127.0.0.1"}, false},
        {{"--social-graph", "https://graph.example.org:99x"}, false},
        {{"--social-graph", "https://evil.example@graph.example.org"}, false},
        {{"--social-app-id", "12/../34"}, false},
        {{"--social-graph-version", "v22.0/../x"}, false},
        {{"--social-web", "http://www.example.org"}, false},
        {{"--social-graph", "https://graph.example.org/"}, true},
        {{"--social-graph", "http://[::1]:8080"}, true},
    };
    for (const auto& c : cases) {
        Client client(standin, TempProfile(), c.args);
        // The test needs the concrete class for enabled().
        auto* sdk = dynamic_cast<social::GraphSdk*>(&client.sdk());
        ASSERT_TRUE(sdk);
        EXPECT_EQ(sdk->enabled(), c.on) << c.args.back();
        if (!c.on) {
            std::optional<SocialResult> r;
            // A client that is off still answers: the login callback comes in a frame with an
            // error, so a caller waiting for it does not hang. The dialog call takes a null
            // callback and must open nothing.
            sdk->LogInWithReadPermissions({"public_profile"},
                                          [&](const SocialResult& x) { r = x; });
            sdk->AppRequest("hi", {}, {}, {}, std::nullopt, "", "T", nullptr);
            ASSERT_TRUE(client.PumpUntil([&] { return r.has_value(); }));
            EXPECT_NE(r->Error, "");
            EXPECT_TRUE(client.opened.empty());
        }
        std::filesystem::remove_all(client.runtime->profileDir());
    }
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(SocialClient, TheDialogsOpenAsWebAddressesWithTheirParameters) {
    Client client(standin, profile);
    // Empty lists, an absent maximum and empty data leave their parameters out altogether. The
    // second call sets them all and so fixes their order in the address.
    client.sdk().AppRequest("Hey! Come play this game with us!", {}, {}, {}, std::nullopt, "",
                            "Pendrix", nullptr);
    client.sdk().AppRequest("Hi", {"11", "12"}, {"app_non_users"}, {"13"}, 5, "room=7", "T",
                            nullptr);
    // Only the link reaches the share address. The title, the description and the picture do not
    // appear in the expected text.
    client.sdk().ShareLink("https://pendrix.example/?a=1&b=2", "Check it out!",
                           "This is a fun social game", "https://pendrix.example/share.png",
                           nullptr);
    std::string web = standin.base() + "/v22.0/dialog/";
    std::string back = "redirect_uri=" + social::UrlEscape(standin.base() + "/done");
    ASSERT_EQ(client.opened.size(), 3u);
    // Adjacent literals are joined, so the split after "%21%" reads as "%21%20Come". A space
    // becomes %20 and not a plus sign.
    EXPECT_EQ(client.opened[0], web +
                                    "apprequests?app_id=1234567890&display=page&message=Hey%21%"
                                    "20Come%20play%20this%20game%20with%20us%21&title=Pendrix&" +
                                    back);
    EXPECT_EQ(client.opened[1], web +
                                    "apprequests?app_id=1234567890&display=page&message=Hi&to="
                                    "11%2C12&filters=app_non_users&exclude_ids=13&max_recipients="
                                    "5&data=room%3D7&title=T&" +
                                    back);
    EXPECT_EQ(client.opened[2], web +
                                    "share?app_id=1234567890&display=page&href=https%3A%2F%"
                                    "2Fpendrix.example%2F%3Fa%3D1%26b%3D2&" +
                                    back);
    EXPECT_TRUE(standin.requests().empty());
}

TEST(SocialJson, ParsesGraphRepliesAndRefusesWhatIsNotJsonOrTooDeep) {
    // The first id lies above 2^53, where doubles are 2 apart: stored only as a double it would
    // come back ending in 0 instead of 1. An id given as a string yields its text in the same way.
    auto tree = ParseSocialJson(R"({"id":10150000000000001,"data":[{"name":"A"}],"id2":"7"})");
    ASSERT_TRUE(tree && tree->isObject());
    EXPECT_EQ(tree->Find("id")->AsText(), "10150000000000001");
    EXPECT_EQ(tree->Find("id2")->AsText(), "7");
    EXPECT_EQ(tree->Find("data")->items().at(0).Find("name")->text(), "A");
    EXPECT_EQ(tree->Find("data")->AsText(), std::nullopt);
    std::string error;
    EXPECT_FALSE(ParseSocialJson("{\"a\":", &error));
    EXPECT_NE(error, "");
    // The brackets are balanced, so the text is valid JSON and only its depth can be the reason
    // for refusal. The message check tells this from a syntax error.
    EXPECT_FALSE(ParseSocialJson(std::string(100000, '[') + std::string(100000, ']'), &error));
    EXPECT_NE(error.find("deeper"), std::string::npos);
}

}  // namespace
}  // namespace pendrix
