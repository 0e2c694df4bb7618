// The service while its PostgreSQL is frozen (every connection accepted, nothing answered) and
// while it restarts: what memory holds is still served, the rest fails at once with a reason,
// and everything comes back by itself, nothing acknowledged lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "testing/api_client.h"
#include "testing/pg_cluster.h"

namespace pendrix::api::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class ApiOutage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        cluster_ = SharedCluster(&error);
        ASSERT_TRUE(cluster_) << error;
        ASSERT_EQ(service_.error(), "");
        ASSERT_EQ(Post("SetUsername",
                       Body({{"deviceID", device_}, {"username", "Steady"}, {"ProfImgID", "1"}}))
                      .retMsg,
                  "True");
        ASSERT_EQ(Post("SetScore", Body({{"username", "Steady"}, {"score", "10"}})).retMsg, "True");
        ASSERT_EQ(Post("GetLeaderboard", "{ }").status, 200);
        ASSERT_EQ(Post("GetRandomWords", Body({{"numberOfWords", "40"}})).status, 200);
    }
    Reply Post(const std::string& call, const std::string& body) {
        return service_.Post(call, body, device_);
    }
    // Repeats a call until it is answered with 200 (the service finds its database again by
    // itself); the last reply.
    Reply UntilServed(const std::string& call, const std::string& body) {
        Reply r;
        for (int i = 0; i < 300; ++i) {
            r = Post(call, body);
            if (r.status == 200) break;
            std::this_thread::sleep_for(100ms);
        }
        return r;
    }

    PgCluster* cluster_ = nullptr;
    const std::string device_ = NewDeviceId();
    TestService service_{Backend::kPostgres, [](ServiceConfig& c) {
                             c.dbTimeout = 500ms;
                             c.core.leaderboardMaxAge = 1s;
                             c.core.wordsMaxAge = 1s;
                         }};
};

TEST_F(ApiOutage, AFrozenDatabaseLeavesCachedCallsServedAndTheRestFailFastUntilItThaws) {
    FrozenCluster frozen(*cluster_);
    // Past the caches' age: they would be read again, and cannot be.
    std::this_thread::sleep_for(1500ms);
    for (int i = 0; i < 3; ++i) {
        Reply board = Post("GetLeaderboard", "{ }");
        EXPECT_EQ(board.status, 200);
        EXPECT_NE(board.retMsg.find("Steady"), std::string::npos);
        Reply words = Post("GetRandomWords", Body({{"numberOfWords", "40"}}));
        EXPECT_EQ(words.status, 200);
        EXPECT_EQ(words.Doc().size(), 40u);
    }
    for (const auto& [call, body] :
         {std::pair{"SetScore", Body({{"username", "Steady"}, {"score", "20"}})},
          std::pair{"GetUsername", Body({{"deviceID", device_}})}}) {
        Reply r = Post(call, body);
        EXPECT_EQ(r.status, 500) << call;
        EXPECT_EQ(r.retMsg, "the database is not answering; try again later") << call;
    }
    frozen.Thaw();
    EXPECT_EQ(UntilServed("SetScore", Body({{"username", "Steady"}, {"score", "20"}})).retMsg,
              "True");
    EXPECT_EQ(Post("GetUsername", Body({{"deviceID", device_}})).Doc()["score"], 20);
}

// Each GetLeaderboard and leaderboard page while the database is frozen, past the cache's age
// again and again: the cached copy is served at once, its rebuild left to the background.
TEST_F(ApiOutage, AFrozenDatabaseMakesNoLeaderboardCallerWait) {
    ASSERT_EQ(service_.Get("/Pendrix/leaderboard").status, 200);
    FrozenCluster frozen(*cluster_);
    std::vector<double> callMs;
    std::vector<double> pageMs;
    const auto until = Clock::now() + 4s;  // four times the cache's age, two retry periods
    while (Clock::now() < until) {
        auto start = Clock::now();
        Reply board = Post("GetLeaderboard", "{ }");
        callMs.push_back(Ms(Clock::now() - start));
        EXPECT_EQ(board.status, 200);
        EXPECT_NE(board.retMsg.find("Steady"), std::string::npos);
        start = Clock::now();
        Reply page = service_.Get("/Pendrix/leaderboard");
        pageMs.push_back(Ms(Clock::now() - start));
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("Steady"), std::string::npos);
        std::this_thread::sleep_for(100ms);
    }
    for (auto* ms : {&callMs, &pageMs}) {
        std::sort(ms->begin(), ms->end());
        std::printf("frozen database: %zu %s, %.2f ms median, %.2f ms max\n", ms->size(),
                    ms == &callMs ? "GetLeaderboard calls" : "leaderboard pages",
                    (*ms)[ms->size() / 2], ms->back());
        // A wait on the database lasts its whole timeout (500 ms) and more.
        EXPECT_LT(ms->back(), 500.0) << "a caller waited on the frozen database";
    }
}

TEST_F(ApiOutage, ARestartedDatabaseIsFoundAgainWithoutARestartOfTheService) {
    ASSERT_TRUE(cluster_->Restart()) << cluster_->error();
    // Every pooled connection was cut: each is made anew on its next use.
    for (int i = 0; i < 12; ++i) {
        Reply r = UntilServed("SetScore",
                              Body({{"username", "Steady"}, {"score", std::to_string(100 + i)}}));
        ASSERT_EQ(r.retMsg, "True") << i;
    }
    EXPECT_EQ(Post("GetUsername", Body({{"deviceID", device_}})).Doc()["score"], 111);
}

// An idle service after a restart of its database, once it hears the database again: not one
// call fails on a pooled connection that the restart ended.
TEST_F(ApiOutage, NoCallFailsOnceARestartedDatabaseIsBack) {
    const std::size_t before = service_.LogLines().size();
    ASSERT_TRUE(cluster_->Restart()) << cluster_->error();
    bool heard = false;
    for (int i = 0; i < 100 && !heard; ++i) {
        std::this_thread::sleep_for(100ms);
        std::vector<std::string> lines = service_.LogLines();
        heard = std::any_of(
            lines.begin() + static_cast<long>(before), lines.end(), [](const std::string& l) {
                return l.find("hearing other instances' changes again") != std::string::npos;
            });
    }
    ASSERT_TRUE(heard) << "the service did not listen again";
    for (int i = 0; i < 12; ++i) {
        Reply r =
            Post("SetScore", Body({{"username", "Steady"}, {"score", std::to_string(200 + i)}}));
        ASSERT_EQ(r.status, 200) << "call " << i << ": " << r.retMsg;
        EXPECT_EQ(Post("GetUsername", Body({{"deviceID", device_}})).Doc()["score"], 200 + i);
    }
}

}  // namespace
}  // namespace pendrix::api::testing
