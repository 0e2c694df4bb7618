// The game's web service client when the real pendrix-api is down, stalled (it accepts and
// never answers) or killed under load: at the menu start, at the word fetch and at the final
// score. What the player sees is what the preferences and the lists hold afterwards; nothing
// the service acknowledged is lost, and neither are a game's points that it never received.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "api_program.h"
#include "platform/engine.h"
#include "webservice/services.h"

namespace pendrix::e2e {
namespace {

struct Listener : Component {
    std::vector<std::string> names;
    void OnUsername(const std::string& name) { names.push_back(name); }
};

// One player's game: its own profile folder and the game context's Services.
struct Player {
    Player(const std::string& profile, const std::string& api)
        : runtime(Options(profile, api)), scope(runtime) {
        GameObject& object = runtime.CreateObject("GameEngine");
        services = &object.AddComponent<Services>();
        listener = &object.AddComponent<Listener>();
        services->GetUsernameResult += GetUsernameHandler(listener, &Listener::OnUsername);
        // Short limits, so that a stalled service costs the test two seconds a call.
        HttpLimits limits;
        limits.connectMillis = 1000;
        limits.totalMillis = 2000;
        services->SetHttpClient(MakeHttpClient(limits));
    }
    static RuntimeOptions Options(const std::string& profile, const std::string& api) {
        RuntimeOptions o;
        o.profileDir = profile;
        o.logToStderr = false;
        o.args = {"--api", api};
        return o;
    }
    Preferences& prefs() { return runtime.prefs(); }
    std::string Profile() {
        return prefs().GetString("Username") + "/" + std::to_string(prefs().GetInt("Score")) +
               " pending " + std::to_string(prefs().GetInt(kPendingScoreKey));
    }

    Runtime runtime;
    Runtime::Scope scope;
    Services* services = nullptr;
    Listener* listener = nullptr;
};

// A port that accepts connections (the kernel does) and never answers.
class StalledService {
  public:
    StalledService() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 64);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~StalledService() { ::close(fd_); }
    std::string BaseUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/Pendrix/api";
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The service's own view of an account.
int StoredScore(const ApiProgram& api, const std::string& device) {
    httplib::Client client("127.0.0.1", api.port());
    auto r = client.Post("/Pendrix/api/GetUsername", {{"X-Pendrix-Device", device}},
                         "{ \"deviceID\" : \"" + device + "\" }", "application/json");
    if (!r || r->status != 200) return -1;
    auto env = nlohmann::json::parse(r->body, nullptr, false);
    auto user = nlohmann::json::parse(env.value("RetMsg", ""), nullptr, false);
    return user.is_object() ? user.value("score", -1) : -1;
}

class ApiFault : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(api_.error(), ""); }

    // Ann has an account with 100 points, acknowledged.
    void MakeAnn(Player& ann) {
        ann.services->GetUsername();
        ann.prefs().SetString("Username", "Ann");
        ann.services->SetUsername();
        ann.prefs().SetInt("Score", 100);
        ann.services->SetScore();
        ASSERT_EQ(ann.Profile(), "Ann/100 pending 0");
        ASSERT_EQ(StoredScore(api_, ann.runtime.deviceId()), 100);
    }
    // The three moments the game talks to the service, with the service away: the menu keeps
    // what the device knows, the word lists stay empty (the waiting room asks again), and the
    // end of a game adds its points and keeps them pending.
    void PlayWhileAway(Player& ann) {
        ann.services->GetUsername();
        EXPECT_TRUE(ann.listener->names.size() == 1) << "no event from a call that failed";
        EXPECT_EQ(ann.Profile(), "Ann/100 pending 0");
        ann.services->GetWords(40);
        EXPECT_TRUE(ann.services->wordsAnimals.empty());
        ann.prefs().SetInt("Score", 250);
        ann.services->SetScore();
        EXPECT_EQ(ann.Profile(), "Ann/250 pending 250");
    }
    // Back: the next menu start keeps the device's higher score and sends it again.
    void ComeBack(Player& ann) {
        ann.services->GetUsername();
        EXPECT_EQ(ann.listener->names.back(), "Ann");
        EXPECT_EQ(ann.Profile(), "Ann/250 pending 0");
        EXPECT_EQ(StoredScore(api_, ann.runtime.deviceId()), 250);
        ann.services->GetWords(40);
        EXPECT_FALSE(ann.services->wordsAnimals.empty());
    }

    ApiProgram api_;
};

TEST_F(ApiFault, AServiceThatIsDownLosesNoPointsAndIsFoundAgain) {
    Player ann(api_.dir() + "/ann", api_.BaseUrl());
    MakeAnn(ann);
    api_.Stop();
    PlayWhileAway(ann);
    ASSERT_TRUE(api_.Restart()) << api_.error();
    ComeBack(ann);
}

TEST_F(ApiFault, AServiceThatStallsLosesNoPointsAndTheGameGoesOn) {
    Player ann(api_.dir() + "/ann", api_.BaseUrl());
    MakeAnn(ann);
    StalledService stalled;
    ann.services->url = stalled.BaseUrl();
    PlayWhileAway(ann);
    ann.services->url = api_.BaseUrl();
    ComeBack(ann);
}

TEST_F(ApiFault, EveryAcknowledgedScoreSurvivesAKillUnderLoad) {
    // Writers raise their accounts' scores as fast as they are acknowledged; the service is
    // killed in the middle, and afterwards every account holds at least its last
    // acknowledged score.
    constexpr int kWriters = 8;
    std::vector<std::string> devices;
    httplib::Client setup("127.0.0.1", api_.port());
    for (int i = 0; i < kWriters; ++i) {
        devices.push_back("faultdevice" + std::to_string(1000000 + i) + "abcdefghijklmnop");
        auto r = setup.Post("/Pendrix/api/SetUsername", {{"X-Pendrix-Device", devices[i]}},
                            "{ \"deviceID\" : \"" + devices[i] + "\", \"username\" : \"w" +
                                std::to_string(i) + "\", \"ProfImgID\" : \"1\" }",
                            "application/json");
        ASSERT_TRUE(r && r->body.find("\"RetMsg\":\"True\"") != std::string::npos);
    }
    std::vector<int> acked(kWriters, 0);
    std::atomic<int> total{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", api_.port());
            c.set_read_timeout(5);
            for (int score = 1;; ++score) {
                auto r = c.Post("/Pendrix/api/SetScore", {{"X-Pendrix-Device", devices[i]}},
                                "{ \"username\" : \"w" + std::to_string(i) + "\", \"score\" : \"" +
                                    std::to_string(score) + "\" }",
                                "application/json");
                if (!r || r->status != 200 ||
                    r->body.find("\"RetMsg\":\"True\"") == std::string::npos) {
                    return;
                }
                acked[i] = score;
                ++total;
            }
        });
    }
    while (total < 400)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    api_.Kill();
    for (auto& w : writers)
        w.join();
    ASSERT_TRUE(api_.Restart()) << api_.error();
    for (int i = 0; i < kWriters; ++i) {
        EXPECT_GE(StoredScore(api_, devices[i]), acked[i]) << "writer " << i;
    }
}

}  // namespace
}  // namespace pendrix::e2e
