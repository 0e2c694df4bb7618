// The operators' endpoints of the real programs while bots play: /metrics, /healthz and /readyz
// on the relay's metrics address and on the web service, scraped during a game and after it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "api_program.h"
#include "bot_results.h"
#include "ops_scrape.h"
#include "relay_program.h"
#include "text_files.h"

namespace pendrix::e2e {
namespace {

TEST(OpsEndpoints, FiguresMoveAsBotsPlayAGame) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start(0, {"--metrics-listen", "127.0.0.1:0", "--shards", "2"}))
        << relay.error();
    int ops = MetricsPort(relay);
    ASSERT_GT(ops, 0) << relay.StderrText();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");

    EXPECT_EQ(Get(ops, "/healthz").status, 200);
    EXPECT_EQ(Get(ops, "/readyz").status, 200);
    EXPECT_EQ(Get(api.port(), "/healthz").status, 200);
    EXPECT_EQ(Get(api.port(), "/readyz").status, 200);
    Got idle = Get(ops, "/metrics");
    ASSERT_EQ(idle.status, 200);
    EXPECT_EQ(Sum(idle.body, "pendrix_relay_sessions"), 0) << idle.body;
    // What a proxy relayed never reaches the operators' paths of the web service.
    EXPECT_EQ(Get(api.port(), "/metrics", {{"X-Forwarded-For", "203.0.113.9"}}).status, 404);

    ChildProcess bot;
    ASSERT_TRUE(bot.Start(PENDRIX_BOT_PROGRAM,
                          {"--relay", relay.address(), "--api", api.BaseUrl(), "--players", "3",
                           "--games", "1", "--score", "500", "--time", "40", "--seed", "5",
                           "--guess-rate", "1", "--logs", relay.dir() + "/bot-logs"},
                          relay.dir() + "/bot.stderr"));

    // During the game: three sessions in one room whose game is under way, and messages
    // that keep coming between two scrapes.
    Got during;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until) {
        during = Get(ops, "/metrics");
        if (Sum(during.body, "pendrix_relay_games_running") >= 1 &&
            Sum(during.body, "pendrix_relay_sessions") >= 3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_GE(Sum(during.body, "pendrix_relay_games_running"), 1) << during.body;
    EXPECT_EQ(Sum(during.body, "pendrix_relay_rooms"), 1);
    EXPECT_GE(Sum(during.body, "pendrix_relay_connections"), 3);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Got later = Get(ops, "/metrics");
    for (const char* counter :
         {"pendrix_relay_messages_in_total", "pendrix_relay_messages_out_total",
          "pendrix_relay_bytes_in_total", "pendrix_relay_bytes_out_total",
          "pendrix_relay_turn_seconds_count"})
        EXPECT_GT(Sum(later.body, counter), Sum(during.body, counter)) << counter;
    // Every message the three players send reaches the two others, and pings go unanswered
    // by the room: more out than in is the game's fan-out.
    EXPECT_GT(Sum(later.body, "pendrix_relay_messages_out_total"),
              Sum(later.body, "pendrix_relay_messages_in_total"));
    EXPECT_EQ(Sum(later.body, "pendrix_relay_directory_up"), 1);

    ASSERT_EQ(ReadResults(bot, 3, 240), 3) << ReadFile(relay.dir() + "/bot.stderr");
    EXPECT_EQ(bot.Wait(30), 0);

    // After it: the players left, and the web service counted their calls and their time.
    Got after;
    until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        after = Get(ops, "/metrics");
    } while (Sum(after.body, "pendrix_relay_sessions") > 0 &&
             std::chrono::steady_clock::now() < until);
    EXPECT_EQ(Sum(after.body, "pendrix_relay_sessions"), 0) << after.body;
    EXPECT_GE(Sum(after.body, "pendrix_relay_drops_total", "reason=\"client_closed\""), 3);

    Got apiMetrics = Get(api.port(), "/metrics");
    ASSERT_EQ(apiMetrics.status, 200);
    const std::string& a = apiMetrics.body;
    EXPECT_GE(Sum(a, "pendrix_api_requests_total", "call=\"SetScore\",code=\"2xx\""), 3) << a;
    EXPECT_GE(Sum(a, "pendrix_api_requests_total", "call=\"GetUsername\""), 3) << a;
    EXPECT_GE(Sum(a, "pendrix_api_request_seconds_count", "call=\"SetScore\""), 3) << a;
    EXPECT_GE(Sum(a, "pendrix_api_database_seconds_count", "op=\"write\""), 3) << a;
    EXPECT_EQ(Sum(a, "pendrix_api_database_failures_total"), 0) << a;
    EXPECT_EQ(Sum(a, "pendrix_api_database_up"), 1) << a;
}

// A node of a cluster whose directory does not answer is alive but not ready: a load balancer
// sends it no new players, who could not create rooms there.
TEST(OpsEndpoints, ANodeWithoutItsDirectoryIsAliveButNotReady) {
    RelayProgram relay;
    std::string secret = relay.dir() + "/ticket.secret";
    std::ofstream(secret) << "0123456789abcdef0123456789abcdef";
    // Port 1 on loopback: nobody listens there.
    ASSERT_TRUE(relay.Start(0, {"--metrics-listen", "127.0.0.1:0", "--directory",
                                "redis://127.0.0.1:1", "--ticket-secret-file", secret}))
        << relay.error();
    int ops = MetricsPort(relay);
    ASSERT_GT(ops, 0);
    EXPECT_EQ(Get(ops, "/healthz").status, 200);
    Got ready = Get(ops, "/readyz");
    EXPECT_EQ(ready.status, 503);
    EXPECT_NE(ready.body.find("room directory unavailable"), std::string::npos) << ready.body;
    EXPECT_EQ(Sum(Get(ops, "/metrics").body, "pendrix_relay_directory_up"), 0);
    EXPECT_EQ(Get(ops, "/nothing").status, 404);
}

}  // namespace
}  // namespace pendrix::e2e
