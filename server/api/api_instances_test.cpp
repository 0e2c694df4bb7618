// Two service instances on one PostgreSQL database, as a game that outgrows one machine runs
// them: each answers what the other wrote, the leaderboard of one follows the other's changes
// at once (its own cache would otherwise keep them out for an hour here), and a name claimed
// through both at the same moment still has exactly one holder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "testing/api_client.h"

namespace pendrix::api::testing {
namespace {

using namespace std::chrono_literals;

// Long enough that only an announcement from the other instance can explain a prompt change.
constexpr auto kMaxAge = std::chrono::hours(1);
// Generous, for a loaded machine: with announcements a change shows well within a second.
constexpr auto kDeadline = 30s;

bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class ApiInstances : public ::testing::Test {
  protected:
    void SetUp() override {
        a_ = std::make_unique<TestService>(
            Backend::kPostgres, [](ServiceConfig& c) { c.core.leaderboardMaxAge = kMaxAge; });
        ASSERT_EQ(a_->error(), "");
        // The same database, and the same secret (TestService writes one test secret).
        b_ = std::make_unique<TestService>(Backend::kPostgres, [this](ServiceConfig& c) {
            c.db = a_->dbUrl();
            c.core.leaderboardMaxAge = kMaxAge;
        });
        ASSERT_EQ(b_->error(), "");
    }

    static Reply SetUsername(const TestService& s, const std::string& device,
                             const std::string& name) {
        return s.Post("SetUsername",
                      Body({{"deviceID", device}, {"username", name}, {"ProfImgID", "2"}}), device);
    }
    static Reply SetScore(const TestService& s, const std::string& device, const std::string& name,
                          int score) {
        return s.Post("SetScore", Body({{"username", name}, {"score", std::to_string(score)}}),
                      device);
    }
    // The score `name` has on the instance's leaderboard; -1 when it is not on it.
    static int ScoreOn(const TestService& s, const std::string& name) {
        nlohmann::json board = s.Post("GetLeaderboard", "{ }").Doc();
        if (!board.is_array()) return -2;
        for (const auto& entry : board) {
            if (entry["UserName"] == name) return entry["score"];
        }
        return -1;
    }

    std::unique_ptr<TestService> a_;
    std::unique_ptr<TestService> b_;
};

TEST_F(ApiInstances, ChangesThroughOneInstanceShowOnTheOthersLeaderboardAtOnce) {
    const std::string device = NewDeviceId();
    // Both caches are built before the changes.
    ASSERT_EQ(ScoreOn(*a_, "Ada"), -1);
    ASSERT_EQ(ScoreOn(*b_, "Ada"), -1);

    ASSERT_EQ(SetUsername(*a_, device, "Ada").retMsg, "True");
    EXPECT_TRUE(Eventually([&] { return ScoreOn(*b_, "Ada") == 0; }));
    ASSERT_EQ(SetScore(*a_, device, "Ada", 700).retMsg, "True");
    EXPECT_TRUE(Eventually([&] { return ScoreOn(*b_, "Ada") == 700; }));

    // The other way round, by the same device: its account is found under the shared secret.
    EXPECT_EQ(b_->Post("GetUsername", Body({{"deviceID", device}}), device).Doc()["UserName"],
              "Ada");
    ASSERT_EQ(SetScore(*b_, device, "Ada", 900).retMsg, "True");
    EXPECT_TRUE(Eventually([&] { return ScoreOn(*a_, "Ada") == 900; }));

    // A rename on the board, and a newcomer at its head.
    ASSERT_EQ(SetUsername(*a_, device, "Grace").retMsg, "True");
    EXPECT_TRUE(
        Eventually([&] { return ScoreOn(*b_, "Grace") == 900 && ScoreOn(*b_, "Ada") == -1; }));
    const std::string other = NewDeviceId();
    ASSERT_EQ(SetUsername(*b_, other, "Lin").retMsg, "True");
    ASSERT_EQ(SetScore(*b_, other, "Lin", 1000).retMsg, "True");
    EXPECT_TRUE(Eventually([&] { return ScoreOn(*a_, "Lin") == 1000; }));
}

TEST_F(ApiInstances, AScoreThatEntersAFullBoardShowsAtOnce) {
    // A full board with scores 100..199, and a player below it.
    for (int i = 0; i < 100; ++i) {
        const std::string device = NewDeviceId(), name = "p" + std::to_string(i);
        ASSERT_EQ(SetUsername(*a_, device, name).retMsg, "True");
        ASSERT_EQ(SetScore(*a_, device, name, 100 + i).retMsg, "True");
    }
    const std::string device = NewDeviceId();
    ASSERT_EQ(SetUsername(*a_, device, "Climber").retMsg, "True");
    ASSERT_EQ(SetScore(*a_, device, "Climber", 50).retMsg, "True");
    ASSERT_TRUE(Eventually([&] { return ScoreOn(*b_, "p0") == 100; }));
    EXPECT_EQ(ScoreOn(*b_, "Climber"), -1);

    // Onto the last place (the older account keeps it), then past it, then to the head.
    ASSERT_EQ(SetScore(*a_, device, "Climber", 100).retMsg, "True");
    ASSERT_EQ(SetScore(*a_, device, "Climber", 101).retMsg, "True");
    EXPECT_TRUE(
        Eventually([&] { return ScoreOn(*b_, "Climber") == 101 && ScoreOn(*b_, "p0") == -1; }));
    ASSERT_EQ(SetScore(*a_, device, "Climber", 500).retMsg, "True");
    EXPECT_TRUE(Eventually([&] { return ScoreOn(*b_, "Climber") == 500; }));
}

// A player's page on the other instance, kept there for an hour otherwise: the announcement
// of the change makes it stale, for a name that had no page and for a new score.
TEST_F(ApiInstances, APlayersPageOnTheOtherInstanceFollowsAnAnnouncedChangeAtOnce) {
    auto page = [this] { return b_->Get("/Pendrix/players/Pia"); };
    ASSERT_EQ(page().status, 404);
    const std::string device = NewDeviceId();
    ASSERT_EQ(SetUsername(*a_, device, "Pia").retMsg, "True");
    ASSERT_EQ(SetScore(*a_, device, "Pia", 700).retMsg, "True");
    EXPECT_TRUE(Eventually([&] {
        Reply r = page();
        return r.status == 200 && r.body.find(">700<") != std::string::npos;
    })) << page().body;
    ASSERT_EQ(SetScore(*a_, device, "Pia", 1900).retMsg, "True");
    EXPECT_TRUE(Eventually([&] { return page().body.find("1,900") != std::string::npos; }));
}

TEST_F(ApiInstances, FiftyClaimsOfOneNameOverBothInstancesHaveOneWinner) {
    constexpr int kDevices = 50;
    std::vector<std::string> devices;
    for (int i = 0; i < kDevices; ++i)
        devices.push_back(NewDeviceId());
    std::vector<Reply> replies(kDevices);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDevices; ++i) {
        const TestService& via = i % 2 ? *b_ : *a_;
        threads.emplace_back([&, i] { replies[i] = SetUsername(via, devices[i], "Highlander"); });
    }
    for (auto& t : threads)
        t.join();

    int winners = 0;
    for (int i = 0; i < kDevices; ++i) {
        ASSERT_EQ(replies[i].status, 200) << replies[i].body;
        const bool won = replies[i].retMsg == "True";
        if (!won) {
            EXPECT_EQ(replies[i].retMsg, "Username is taken");
        }
        winners += won;
        // Asked through the instance that did not take the claim.
        const TestService& other = i % 2 ? *a_ : *b_;
        EXPECT_EQ(other.Post("GetUsername", Body({{"deviceID", devices[i]}}), devices[i])
                      .Doc()["UserName"],
                  won ? "Highlander" : "");
    }
    EXPECT_EQ(winners, 1);
}

TEST_F(ApiInstances, AnInstanceWhoseListeningConnectionIsCutHearsAgain) {
    const std::string device = NewDeviceId();
    ASSERT_EQ(SetUsername(*a_, device, "Noor").retMsg, "True");
    ASSERT_TRUE(Eventually([&] { return ScoreOn(*b_, "Noor") == 0; }));

    // The listening sessions of both instances end, as in a database restart.
    {
        auto db = Database::Open(a_->dbUrl(), 1);
        db->Read([](SqlConnection& c) {
            SqlResult r = c.Query(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                " WHERE datname = current_database() AND query LIKE 'LISTEN%'",
                {});
            ASSERT_EQ(r.rows.size(), 2u);
        });
    }
    auto heardAgain = [](const TestService& s) {
        for (const std::string& line : s.LogLines()) {
            if (line == "hearing other instances' changes again") return true;
        }
        return false;
    };
    ASSERT_TRUE(Eventually([&] { return heardAgain(*a_) && heardAgain(*b_); }));

    ASSERT_EQ(SetScore(*a_, device, "Noor", 321).retMsg, "True");
    EXPECT_TRUE(Eventually([&] { return ScoreOn(*b_, "Noor") == 321; }));
}

// Without announcements (here: the triggers dropped) the leaderboard's age is the bound.
TEST(ApiInstancesUnheard, AChangeShowsWithinTheMaxAge) {
    TestService a(Backend::kPostgres, [](ServiceConfig& c) { c.core.leaderboardMaxAge = 1s; });
    ASSERT_EQ(a.error(), "");
    TestService b(Backend::kPostgres, [&](ServiceConfig& c) {
        c.db = a.dbUrl();
        c.core.leaderboardMaxAge = 1s;
    });
    ASSERT_EQ(b.error(), "");
    Database::Open(a.dbUrl(), 1)->Read([](SqlConnection& c) {
        c.Exec("DROP TRIGGER accounts_announce_update ON accounts");
        c.Exec("DROP TRIGGER accounts_announce_insert ON accounts");
    });
    const std::string device = NewDeviceId();
    ASSERT_EQ(b.Post("GetLeaderboard", "{ }").retMsg, "[]");
    ASSERT_EQ(
        a.Post("SetUsername",
               Body({{"deviceID", device}, {"username", "Quiet"}, {"ProfImgID", "1"}}), device)
            .retMsg,
        "True");
    EXPECT_TRUE(Eventually(
        [&] { return b.Post("GetLeaderboard", "{ }").retMsg.find("Quiet") != std::string::npos; }));
}

TEST_F(ApiInstances, AnInstanceWithAnotherSecretRefusesToStart) {
    const std::string device = NewDeviceId();
    ASSERT_EQ(SetUsername(*a_, device, "Mika").retMsg, "True");
    const std::filesystem::path other = std::filesystem::temp_directory_path() /
                                        ("pendrix-other-secret-" + std::to_string(::getpid()));
    std::ofstream(other) << "another secret of at least thirty-two bytes\n";
    TestService c(Backend::kPostgres, [&](ServiceConfig& config) {
        config.db = a_->dbUrl();
        config.secretFile = other.string();
    });
    std::filesystem::remove(other);
    EXPECT_NE(c.error().find("is not the one this database's accounts are keyed with"),
              std::string::npos)
        << c.error();
    // The instances that share the secret go on.
    EXPECT_EQ(b_->Post("GetUsername", Body({{"deviceID", device}}), device).Doc()["UserName"],
              "Mika");
}

}  // namespace
}  // namespace pendrix::api::testing
