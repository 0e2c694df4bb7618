// Whole games played by bot hands: real clients on the real relay core in memory (simulated
// clock) and the real web service on SQLite, in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include "bot_hand.h"
#include "bot_player.h"
#include "platform/http.h"
#include "platform/relay/relay_simulation.h"
#include "server/api/service.h"
#include "words/game_random.h"

namespace pendrix::bot {
namespace {

class ApiServer {
  public:
    ApiServer() {
        dir_ = std::filesystem::temp_directory_path() /
               ("bot-game-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        api::ServiceConfig config;
        config.port = 0;
        config.db = "sqlite:" + (dir_ / "api.db").string();
        std::string error;
        service_ = api::Service::Start(
            config, [](const std::string&) {}, &error);
        EXPECT_TRUE(service_) << error;
        if (service_) thread_ = std::thread([this] { service_->Serve(); });
    }
    ~ApiServer() {
        if (service_) service_->Stop();
        if (thread_.joinable()) thread_.join();
        service_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(service_ ? service_->port() : 0) +
               "/Pendrix/api";
    }
    api::Service* service() { return service_.get(); }

  private:
    std::filesystem::path dir_;
    std::unique_ptr<api::Service> service_;
    std::thread thread_;
};

std::string Leaderboard(const std::string& url) {
    HttpResult reply = MakeHttpClient()->Post(url + "/GetLeaderboard", "application/json", "{ }");
    return reply.ok() ? reply.body() : reply.error();
}

struct BotRun {
    BotOptions options;
    ApiServer api;
    RelaySimulation sim{{}, 1.0 / 30};
    std::unique_ptr<Team> team;
    std::vector<std::unique_ptr<BotHand>> hands;

    explicit BotRun(int players, int games, int waitFor = 0) {
        options.relay = "memory";
        options.api = api.url();
        options.players = players;
        options.waitFor = waitFor ? waitFor : players;
        options.games = games;
        options.score = 500;
        options.time = 40;
        team = std::make_unique<Team>(players, games);
        for (int i = 0; i < players; ++i) {
            Runtime& rt = sim.AddClient("bot" + std::to_string(i), [&](Runtime& r) {
                r.settings().Set("api", options.api);
                SetUpBotClient(r);
            });
            Runtime::Scope scope(rt);
            GameRandom::Current().Seed(100 + i);
            rt.LoadScene("Menu");
            hands.push_back(std::make_unique<BotHand>(rt, options, *team, i, 7 + i));
        }
    }
    ~BotRun() { hands.clear(); }
    bool Finish(int game, double limit) {
        bool done = sim.RunUntil([&] { return team->AllReported(game) || team->failure(); }, limit);
        if (!done || team->failure()) Dump();
        return done;
    }
    // The end of every client's log, to see where a game got stuck.
    void Dump() {
        for (size_t i = 0; i < sim.clients(); ++i) {
            const auto& lines = sim.client(i).log().lines();
            std::cerr << "--- bot" << i << "\n";
            for (size_t k = lines.size() > 30 ? lines.size() - 30 : 0; k < lines.size(); ++k)
                std::cerr << lines[k] << "\n";
        }
    }
};

TEST(BotGame, ThreeBotsPlayAWholeGameToTheWinningScore) {
    BotRun run(3, 1);
    ASSERT_TRUE(run.Finish(0, 600));
    ASSERT_FALSE(run.team->failure()) << *run.team->failure();
    std::vector<GameResult> results;
    ASSERT_TRUE(run.team->WaitForResults(0, &results));
    std::set<std::string> names;
    int best = 0;
    for (const GameResult& r : results) {
        names.insert(r.name);
        best = std::max(best, r.score);
        EXPECT_EQ(r.lifetime, r.score) << r.name << ": a new account's lifetime is this game";
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_GE(best, 500);
    // The bots sent emoticons, and every client believed them.
    int sent = 0;
    for (size_t i = 0; i < run.sim.clients(); ++i) {
        const Log& log = run.sim.client(i).log();
        for (const std::string& line : log.lines())
            sent += line.find("Sending emoticon") != std::string::npos;
        EXPECT_FALSE(log.Contains("Ignored RPCPlayEmojiForPlayer")) << "bot" << i;
    }
    EXPECT_GT(sent, 0);
    // Each bot's final screen saved its lifetime score on the service.
    std::string board = Leaderboard(run.options.api);
    for (const GameResult& r : results)
        EXPECT_NE(board.find(r.name), std::string::npos) << board;
}

TEST(BotGame, SecondGameStartsFromTheMenuAndAddsToTheLifetimeScore) {
    BotRun run(2, 2);
    ASSERT_TRUE(run.Finish(0, 600));
    std::vector<GameResult> first, second;
    ASSERT_TRUE(run.team->WaitForResults(0, &first));
    ASSERT_TRUE(run.Finish(1, 600));
    ASSERT_FALSE(run.team->failure()) << *run.team->failure();
    ASSERT_TRUE(run.team->WaitForResults(1, &second));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(second[i].name, first[i].name);
        EXPECT_EQ(second[i].lifetime, first[i].lifetime + second[i].score) << second[i].name;
    }
    EXPECT_GE(std::max(second[0].score, second[1].score), 500);
}

// The run ends with one message naming the bot and the cause.
TEST(BotGame, ALostLinkAndARoomThatNeverStartsEndTheRun) {
    {
        BotRun run(2, 1);
        ASSERT_TRUE(run.sim.RunUntil(
            [&] { return run.sim.client(0).activeScene() == "Game" || run.team->failure(); }, 120));
        run.sim.relay().SetDown(true);
        ASSERT_TRUE(run.sim.RunUntil([&] { return run.team->failure().has_value(); }, 60));
        EXPECT_NE(run.team->failure()->find("lost the link to the relay"), std::string::npos)
            << *run.team->failure();
    }
    {
        BotRun run(2, 1, 3);
        run.options.startTimeout = 30;
        ASSERT_TRUE(run.sim.RunUntil([&] { return run.team->failure().has_value(); }, 60));
        EXPECT_NE(run.team->failure()->find("never started"), std::string::npos)
            << *run.team->failure();
    }
}

}  // namespace
}  // namespace pendrix::bot
