// Two pendrix-api programs on one PostgreSQL database, as a game that outgrows one machine
// deploys them: a score written through one shows on the other's leaderboard while the other's
// own cache would keep it out for an hour, and fifty claims of one name spread over both still
// have one holder. Real processes, so each has its own cache, pool and listening connection.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "api_program.h"
#include "testing/api_client.h"
#include "testing/pg_cluster.h"

namespace pendrix::e2e {
namespace {

using namespace std::chrono_literals;
using api::testing::Body;
using api::testing::NewDeviceId;

// The bound the service states for another instance's change: --leaderboard-max-age. It is an
// hour here, so only the announcement between the programs can explain a change seen sooner.
constexpr const char* kMaxAge = "3600";
// Generous, for a loaded machine: the announcement makes it well under a second.
constexpr auto kDeadline = 30s;

struct Answer {
    int status = 0;
    std::string retMsg;
    nlohmann::json Doc() const { return nlohmann::json::parse(retMsg, nullptr, false); }
};

Answer Post(const ApiProgram& api, const std::string& call, const std::string& body,
            const std::string& device = {}) {
    httplib::Client client("127.0.0.1", api.port());
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    httplib::Headers headers;
    if (!device.empty()) headers.emplace("X-Pendrix-Device", device);
    Answer out;
    auto res = client.Post(("/Pendrix/api/" + call).c_str(), headers, body,
                           "application/json; charset=utf-8");
    if (!res) return out;
    out.status = res->status;
    auto env = nlohmann::json::parse(res->body, nullptr, false);
    if (env.is_object() && env.contains("RetMsg") && env["RetMsg"].is_string())
        out.retMsg = env["RetMsg"].get<std::string>();
    return out;
}

class ApiProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pg_.error(), "");
        db_ = pg_.CreateDatabase("pendrix");
        ASSERT_NE(db_, "");
        char tmpl[] = "/tmp/pendrix-e2e-secret-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        secret_ = dir_ + "/api.secret";
        std::ofstream(secret_) << std::string(64, 'c') << "\n";
        for (auto* p : {&a_, &b_}) {
            *p = std::make_unique<ApiProgram>(
                ApiProgram::OnDatabase{db_},
                std::vector<std::string>{"--secret-file", secret_, "--leaderboard-max-age",
                                         kMaxAge});
            ASSERT_EQ((*p)->error(), "");
        }
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The score `name` has on the program's leaderboard; -1 when it is not on it.
    static int ScoreOn(const ApiProgram& api, const std::string& name) {
        nlohmann::json board = Post(api, "GetLeaderboard", "{ }").Doc();
        if (!board.is_array()) return -2;
        for (const auto& entry : board) {
            if (entry["UserName"] == name) return entry["score"];
        }
        return -1;
    }
    // How long until `name` shows `score` on the program's leaderboard; kDeadline if never.
    static std::chrono::milliseconds TimeUntil(const ApiProgram& api, const std::string& name,
                                               int score) {
        const auto start = std::chrono::steady_clock::now();
        while (ScoreOn(api, name) != score) {
            if (std::chrono::steady_clock::now() - start > kDeadline) return kDeadline;
            std::this_thread::sleep_for(5ms);
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    api::testing::PgCluster pg_;
    std::string db_;
    std::string dir_;
    std::string secret_;
    std::unique_ptr<ApiProgram> a_;
    std::unique_ptr<ApiProgram> b_;
};

TEST_F(ApiProcesses, AScoreWrittenThroughOneIsOnTheOthersLeaderboardWithinTheBound) {
    const std::string device = NewDeviceId();
    // Both caches are built before the writes, so a stale one would keep serving them.
    ASSERT_EQ(ScoreOn(*a_, "Ada"), -1);
    ASSERT_EQ(ScoreOn(*b_, "Ada"), -1);

    ASSERT_EQ(Post(*a_, "SetUsername",
                   Body({{"deviceID", device}, {"username", "Ada"}, {"ProfImgID", "2"}}), device)
                  .retMsg,
              "True");
    ASSERT_EQ(Post(*a_, "SetScore", Body({{"username", "Ada"}, {"score", "740"}}), device).retMsg,
              "True");
    auto seen = TimeUntil(*b_, "Ada", 740);
    EXPECT_LT(seen, kDeadline) << "B still serves its own cached leaderboard";
    std::cout << "score through A on B's leaderboard after " << seen.count() << " ms\n";

    // The other way, and for a device that the other program made: one secret keys both.
    ASSERT_EQ(Post(*b_, "SetScore", Body({{"username", "Ada"}, {"score", "900"}}), device).retMsg,
              "True");
    EXPECT_LT(TimeUntil(*a_, "Ada", 900), kDeadline);
    EXPECT_EQ(ScoreOn(*b_, "Ada"), 900);
}

TEST_F(ApiProcesses, FiftyClaimsOfOneNameOverBothHaveOneWinner) {
    constexpr int kDevices = 50;
    std::vector<std::string> devices;
    for (int i = 0; i < kDevices; ++i)
        devices.push_back(NewDeviceId());
    std::vector<Answer> answers(kDevices);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDevices; ++i) {
        const ApiProgram& via = i % 2 ? *b_ : *a_;
        threads.emplace_back([&, i] {
            answers[i] = Post(
                via, "SetUsername",
                Body({{"deviceID", devices[i]}, {"username", "Highlander"}, {"ProfImgID", "1"}}),
                devices[i]);
        });
    }
    for (auto& t : threads)
        t.join();

    int winners = 0;
    for (int i = 0; i < kDevices; ++i) {
        ASSERT_EQ(answers[i].status, 200) << i;
        const bool won = answers[i].retMsg == "True";
        if (!won) {
            EXPECT_EQ(answers[i].retMsg, "Username is taken");
        }
        winners += won;
        const ApiProgram& other = i % 2 ? *a_ : *b_;
        EXPECT_EQ(Post(other, "GetUsername", Body({{"deviceID", devices[i]}}), devices[i])
                      .Doc()["UserName"],
                  won ? "Highlander" : "");
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(ScoreOn(*a_, "Highlander"), 0);
    EXPECT_EQ(ScoreOn(*b_, "Highlander"), 0);
}

TEST_F(ApiProcesses, AProgramWithAnotherSecretRefusesToStartAndTheOthersServeOn) {
    const std::string other = dir_ + "/other.secret";
    std::ofstream(other) << std::string(64, 'd') << "\n";
    RunResult r = RunApiProgram({"--listen", "127.0.0.1:0", "--db", db_, "--secret-file", other});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("is not the one this database's accounts are keyed with"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Post(*a_, "GetLeaderboard", "{ }").status, 200);
    EXPECT_EQ(Post(*b_, "GetLeaderboard", "{ }").status, 200);
}

}  // namespace
}  // namespace pendrix::e2e
