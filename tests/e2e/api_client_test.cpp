// The game's web service client against the real pendrix-api program on loopback. A recording
// relay in front of the service shows what reaches it, byte for byte.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "api_program.h"
#include "platform/engine.h"
#include "webservice/services.h"

namespace pendrix::e2e {
namespace {

// Forwards every POST to the service and keeps what it was sent.
class RecordingRelay {
  public:
    // One request as it arrived, kept raw so a test can compare exact bytes. A request without the
    // device header leaves device empty.
    struct Seen {
        std::string path, body, device;
    };
    explicit RecordingRelay(int servicePort) : upstream_("127.0.0.1", servicePort) {
        upstream_.set_tcp_nodelay(true);
        // Handlers run on the server's worker threads, so the lock guards seen_. It is held
        // through the upstream call as well: requests go to the service one at a time, in the
        // order they were recorded.
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.path, req.body, req.get_header_value("X-Pendrix-Device")});
            httplib::Headers headers;
            // The header is forwarded only if it came, so the service can still tell a missing
            // header from an empty one.
            if (req.has_header("X-Pendrix-Device"))
                headers.emplace("X-Pendrix-Device", req.get_header_value("X-Pendrix-Device"));
            auto up = upstream_.Post(req.path.c_str(), headers, req.body,
                                     req.get_header_value("Content-Type").c_str());
            // No answer at all from the service becomes a 502 here. The request stays recorded,
            // because it was stored before forwarding.
            if (!up) {
                res.status = 502;
                return;
            }
            res.status = up->status;
            res.set_content(up->body, up->get_header_value("Content-Type").c_str());
        });
        // Binding before the thread starts means port_ is already set when the constructor
        // returns, and BaseUrl can be used at once.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Without this wait a very short test could reach the destructor before the server
        // listens; stop() would then have nothing to stop and join() could block.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind return, which lets join() finish. The join is required:
    // destroying a joinable std::thread terminates the program.
    ~RecordingRelay() {
        server_.stop();
        thread_.join();
    }
    std::string BaseUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/Pendrix/api";
    }
    // Hands over the recorded requests and leaves the list empty, so a second call returns only
    // what came in between.
    std::vector<Seen> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }

  private:
    httplib::Client upstream_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Turns each event into a line of text, in order of arrival, so a test can compare both kind and
// content: "username:Ann", "check:false", "board:1". The entries of the latest leaderboard are
// kept in board.
struct Listener : Component {
    std::vector<std::string> events;
    std::vector<retUser> board;
    void OnUsername(const std::string& name) { events.push_back("username:" + name); }
    void OnCheck(bool ret) { events.push_back(ret ? "check:true" : "check:false"); }
    void OnBoard(const std::vector<retUser>& users) {
        events.push_back("board:" + std::to_string(users.size()));
        board = users;
    }
};

// One player's game: its own profile folder (preferences, device identifier) and Services.
struct Player {
    // The runtime must be declared before the scope, since members are built in declaration order
    // and the scope takes the runtime; destruction runs the other way round.
    Player(const std::string& profile, const std::string& api)
        : runtime(Options(profile, api)), scope(runtime) {
        GameObject& object = runtime.CreateObject("GameEngine");
        services = &object.AddComponent<Services>();
        listener = &object.AddComponent<Listener>();
        services->GetUsernameResult += GetUsernameHandler(listener, &Listener::OnUsername);
        services->CheckUsernameResult +=
            CheckIfUsernameIsValidHandler(listener, &Listener::OnCheck);
        services->GetLeaderboardResult += GetLeaderboardHandler(listener, &Listener::OnBoard);
    }
    // Static because it runs in the initializer list, before any member exists.
    static RuntimeOptions Options(const std::string& profile, const std::string& api) {
        RuntimeOptions o;
        o.profileDir = profile;
        o.logToStderr = false;
        o.args = {"--api", api};
        return o;
    }
    Preferences& prefs() { return runtime.prefs(); }
    // Joins name, score, image and rank into one string, so a single comparison covers all four:
    // "Ann/1500/3/0" is score 1500, image 3, rank 0.
    std::string Prefs() {
        return prefs().GetString("Username") + "/" + std::to_string(prefs().GetInt("Score")) + "/" +
               std::to_string(prefs().GetInt("ProfileImageID")) + "/" +
               std::to_string(prefs().GetInt("Rank"));
    }
    bool Logged(const std::string& text) { return runtime.log().Contains(text); }

    Runtime runtime;
    Runtime::Scope scope;
    Services* services = nullptr;
    Listener* listener = nullptr;
};

// The service is declared before the relay because the relay needs its port; the relay is also
// torn down first. A service that failed to start ends the test in SetUp, before the body runs.
class ApiClient : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(api_.error(), ""); }
    std::string Profile(const std::string& name) { return api_.dir() + "/" + name; }

    ApiProgram api_;
    RecordingRelay relay_{api_.port()};
};

TEST_F(ApiClient, EveryCallReachesTheServiceAsItsTemplateAndLandsInPreferencesAndEvents) {
    Player ann(Profile("ann"), relay_.BaseUrl());
    const std::string device = ann.runtime.deviceId();

    ann.services->GetUsername();
    // A device without an account still gets its event, with an empty name.
    EXPECT_EQ(ann.listener->events, (std::vector<std::string>{"username:"}));
    EXPECT_EQ(ann.Prefs(), "/0/0/0");

    ann.services->CheckIfUsernameIsValid("Ann");
    EXPECT_EQ(ann.listener->events.back(), "check:true");

    // SetUsername and SetScore take no arguments: what they send is read from the preferences, so
    // these must be set first.
    ann.prefs().SetString("Username", "Ann");
    ann.prefs().SetInt("ProfileImageID", 3);
    ann.services->SetUsername();
    EXPECT_TRUE(ann.Logged("SetUsername ret: True"));

    ann.prefs().SetInt("Score", 1500);
    ann.services->SetScore();
    EXPECT_TRUE(ann.Logged("SetScore ret: "));

    // Clearing the local score proves that the 1500 expected below came back from the service.
    ann.prefs().SetInt("Score", 0);
    ann.services->GetUsername();
    EXPECT_EQ(ann.listener->events.back(), "username:Ann");
    EXPECT_EQ(ann.Prefs(), "Ann/1500/3/0");

    ann.services->GetLeaderboard();
    EXPECT_EQ(ann.listener->events.back(), "board:1");
    EXPECT_EQ(ann.prefs().GetInt("Rank"), 1);
    ASSERT_EQ(ann.listener->board.size(), 1u);
    EXPECT_EQ(ann.listener->board[0].score, 1500);
    // The leaderboard must not give out the device identifiers of its players.
    EXPECT_EQ(ann.listener->board[0].deviceID, "");

    ann.services->GetWords(40);
    std::size_t words = 0;
    using List = std::vector<wordInfo> Services::*;
    // Pointers to members let one loop check all 17 lists. With at least two words in each, 34 of
    // the 40 are fixed and the other 6 may fall anywhere.
    for (List list : std::initializer_list<List>{
             &Services::wordsFruits, &Services::wordsFood, &Services::wordsHome,
             &Services::wordsSports, &Services::wordsToys, &Services::wordsClothes,
             &Services::wordsCountries, &Services::wordsAnimals, &Services::wordsVehicules,
             &Services::wordsMusic, &Services::wordsFeelings, &Services::wordsFamousPeople,
             &Services::wordsCharacters, &Services::wordsPeople, &Services::wordsRandom,
             &Services::wordsNature, &Services::wordsBrands}) {
        const auto& l = ann.services->*list;
        EXPECT_GE(l.size(), 2u) << "every category gets words";
        for (const auto& w : l) {
            EXPECT_GE(w.multi, 1);
            EXPECT_LE(w.multi, 4);
        }
        words += l.size();
    }
    EXPECT_EQ(words, 40u);

    // The bodies are compared as text, so spacing, key order and numbers sent as strings all
    // count. Several carry no device identifier; the loop below checks that the header supplies it
    // on every call.
    std::vector<std::pair<std::string, std::string>> want = {
        {"/Pendrix/api/GetUsername", "{ \"deviceID\" : \"" + device + "\" }"},
        {"/Pendrix/api/CheckIfUsernameIsValid", R"({ "username" : "Ann" })"},
        {"/Pendrix/api/SetUsername",
         "{ \"deviceID\" : \"" + device + R"(", "username" : "Ann", "ProfImgID" : "3" })"},
        {"/Pendrix/api/SetScore", R"({ "username" : "Ann", "score" : "1500" })"},
        {"/Pendrix/api/GetUsername", "{ \"deviceID\" : \"" + device + "\" }"},
        {"/Pendrix/api/GetLeaderboard", "{ }"},
        {"/Pendrix/api/GetRandomWords", R"({ "numberOfWords" : "40" })"},
    };
    auto seen = relay_.Take();
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].path, want[i].first);
        EXPECT_EQ(seen[i].body, want[i].second);
        EXPECT_EQ(seen[i].device, device);
    }
    // The device identifier is what ties a caller to an account, so neither the game's log nor the
    // service's error output may contain it.
    for (const auto& line : ann.runtime.log().lines())
        EXPECT_EQ(line.find(device), std::string::npos) << line;
    EXPECT_EQ(api_.StderrText().find(device), std::string::npos);
}

TEST_F(ApiClient, AnotherDeviceCanNeitherTakeTheNameNorSetItsScore) {
    Player ann(Profile("ann"), relay_.BaseUrl());
    Player eve(Profile("eve"), relay_.BaseUrl());
    ann.prefs().SetString("Username", "Ann");
    ann.services->SetUsername();
    ann.prefs().SetInt("Score", 10);
    ann.services->SetScore();

    // The lower-case spelling is refused too: names that differ only in case count as the same
    // name.
    eve.services->CheckIfUsernameIsValid("ann");
    EXPECT_EQ(eve.listener->events.back(), "check:false");
    eve.prefs().SetString("Username", "Ann");
    eve.services->SetUsername();
    // A taken name is refused in the reply's message, whereas a score for another device's account
    // is refused with HTTP status 403.
    EXPECT_TRUE(eve.Logged("SetUsername ret: Username is taken"));
    eve.prefs().SetInt("Score", 999999);
    eve.services->SetScore();
    EXPECT_TRUE(eve.Logged("HTTP 403"));

    ann.services->GetUsername();
    EXPECT_EQ(ann.Prefs(), "Ann/10/0/0");
    // The next GetUsername puts the service's view back on the other device.
    eve.services->GetUsername();
    EXPECT_EQ(eve.Prefs(), "/0/0/0");
}

TEST_F(ApiClient, WithTheServiceStoppedEveryCallReturnsWithoutAnEventOrAChange) {
    // This player skips the relay, which would answer 502 for a stopped service; here the client
    // itself has to handle the failed connection.
    Player ann(Profile("ann"), api_.BaseUrl());
    ann.prefs().SetString("Username", "Ann");
    ann.services->SetUsername();
    ann.services->GetUsername();
    // A rank of 4 makes the snapshot differ from the defaults, so a failed call that reset the
    // preferences would show.
    ann.prefs().SetInt("Rank", 4);
    ann.listener->events.clear();
    const std::string before = ann.Prefs();
    ASSERT_EQ(api_.Stop(), 0);

    ann.services->GetUsername();
    ann.services->SetUsername();
    ann.services->CheckIfUsernameIsValid("Bob");
    ann.services->SetScore();
    ann.services->GetLeaderboard();
    ann.services->GetWords(40);
    EXPECT_TRUE(ann.listener->events.empty());
    EXPECT_EQ(ann.Prefs(), before);
    EXPECT_TRUE(ann.services->wordsAnimals.empty());
    // The log must name the address that could not be reached.
    EXPECT_TRUE(ann.Logged("127.0.0.1:" + std::to_string(api_.port())));
}

}  // namespace
}  // namespace pendrix::e2e
