// Whole games played by bot hands: real clients on the real relay core in memory (simulated
// clock) and the real web service on SQLite, in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "bot_hand.h"
#include "bot_player.h"
#include "frontend/menu_script.h"
#include "ingame/final_score_script.h"
#include "platform/http.h"
#include "platform/relay/testing/relay_simulation.h"
#include "profile/enter_username_script.h"
#include "rooms/room_button.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "scenes/menu_scene.h"
#include "server/api/service.h"
#include "words/game_random.h"

namespace pendrix::bot {
namespace {

// Runs the real web service on a thread of its own, with its database in a temporary directory
// named after the process id, so that test processes running side by side do not share one. Two
// servers alive at once in one process would share it.
class ApiServer {
  public:
    ApiServer() {
        dir_ = std::filesystem::temp_directory_path() /
               ("bot-game-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        api::ServiceConfig config;
        // With port 0 the system picks a free port, so url() has to ask the service which one it
        // got.
        config.port = 0;
        config.db = "sqlite:" + (dir_ / "api.db").string();
        std::string error;
        service_ = api::Service::Start(
            config, [](const std::string&) {}, &error);
        // EXPECT, because ASSERT returns a value-less result and cannot stand in a constructor.
        // The test goes on without a service, hence the null checks below and in the destructor.
        EXPECT_TRUE(service_) << error;
        if (service_) thread_ = std::thread([this] { service_->Serve(); });
    }
    // The order matters: Stop lets Serve return so that the join can end, and the service is gone
    // before its database directory is deleted. The error code keeps a failed delete from throwing
    // out of a destructor.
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

// A failed request gives its error text in place of the board, so a failed expectation prints the
// cause.
std::string Leaderboard(const std::string& url) {
    HttpResult reply = MakeHttpClient()->Post(url + "/GetLeaderboard", "application/json", "{ }");
    return reply.ok() ? reply.body() : reply.error();
}

// A team of bots on one simulated relay, all driven from the test's thread. The hands keep
// references to the options, the team and their clients, so those are declared first, and a test
// may still change options after construction, before the simulation reaches the code that reads
// them.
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
        // Zero means the bots alone fill the room. A larger number holds back the play button:
        // BotRun(2, 1, 3) has two bots waiting for a third player.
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
            // The scope makes this client the current one for the calls below that look up their
            // client, such as GameRandom::Current().
            Runtime::Scope scope(rt);
            // Fixed seeds make a run repeatable, and each bot has its own (100, 101 and so on
            // here, 7, 8 and so on for the hand), so that the bots do not all try the same names
            // and act in step.
            GameRandom::Current().Seed(100 + i);
            rt.LoadScene("Menu");
            hands.push_back(std::make_unique<BotHand>(rt, options, *team, i, 7 + i));
        }
    }
    // A hand's destructor takes its frame hook and callbacks off its client, so the hands must go
    // while the simulation still holds the clients.
    ~BotRun() { hands.clear(); }
    // Runs until every bot has reported the game, a bot has failed or `limit` simulated seconds
    // have passed. A failure also returns true, so callers check failure() as well; false means
    // only that the time ran out.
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
            // The sizes are unsigned: without the test, a log shorter than 30 lines would wrap
            // round to a huge start index and print nothing.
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
    // Each bot's final screen saved its lifetime score on the service, on the bot's own page; the
    // leaderboard ranks people only.
    std::string board = Leaderboard(run.options.api);
    // The players' pages lie beside the API: an address ending in /Pendrix/api is cut to one
    // ending in /Pendrix.
    const std::string site = run.options.api.substr(0, run.options.api.rfind("/api"));
    for (const GameResult& r : results) {
        EXPECT_EQ(board.find(r.name), std::string::npos) << board;
        HttpResult page = HttpGet(site + "/players/" + r.name);
        ASSERT_TRUE(page.ok()) << page.error();
        // The angle brackets ask for an element whose whole text is Bot; a name such as Bot1234 on
        // the page does not match.
        EXPECT_NE(page.body().find(">Bot<"), std::string::npos) << page.body();
        EXPECT_NE(page.body().find(">" + std::to_string(r.lifetime) + "<"), std::string::npos)
            << page.body();
    }
}

// AfterGame takes each bot back to the menu for the second game with the account it already has.
// Results are stored by bot index, so entry i is the same bot in both games: 500 points and then
// 300 must give a lifetime of 800.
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

// A bot sent to a named room whose game already runs joins it by name and plays it to the end.
TEST(BotGame, ABotStartedDuringAGameJoinsItByNameAndPlaysToTheEnd) {
    BotRun run(2, 1);
    // Waiting also ends at a failure, so a broken run stops at once and the next assertion prints
    // its message.
    ASSERT_TRUE(run.sim.RunUntil(
        [&] { return run.sim.client(0).activeScene() == "Game" || run.team->failure(); }, 120));
    ASSERT_FALSE(run.team->failure()) << *run.team->failure();
    std::optional<std::string> room = run.team->Room(0);
    ASSERT_TRUE(room);
    run.sim.Advance(10);

    // The late bot is the first and only one of its own team, so it takes the path of a bot that
    // creates the named room. That name is taken, the creation fails, and with no row in the list
    // CreateOrJoin joins by name.
    BotOptions options = run.options;
    options.players = 1;
    options.waitFor = 2;
    options.room = *room;
    Team late(1, 1);
    Runtime& rt = run.sim.AddClient("late", [&](Runtime& r) {
        r.settings().Set("api", options.api);
        SetUpBotClient(r);
    });
    std::unique_ptr<BotHand> hand;
    {
        Runtime::Scope scope(rt);
        GameRandom::Current().Seed(300);
        rt.LoadScene("Menu");
        hand = std::make_unique<BotHand>(rt, options, late, 0, 31);
    }
    bool done = run.sim.RunUntil([&] { return late.AllReported(0) || late.failure(); }, 900);
    if (!done || late.failure()) run.Dump();
    ASSERT_TRUE(done);
    ASSERT_FALSE(late.failure()) << *late.failure();
    EXPECT_TRUE(rt.log().Contains("Room joined" + *room)) << "joined the running room by its name";
    EXPECT_TRUE(rt.log().Contains("bot guesses ")) << "and played in it";
    hand.reset();
}

// The run ends with one message naming the bot and the cause.
TEST(BotGame, ALostLinkAndARoomThatNeverStartsEndTheRun) {
    {
        // The block destroys this run before the next begins, since both web services would use
        // the same directory.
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
        // The limit counts from the bot's entry into the lobby, as joining and waiting do not
        // restart the clock. Two bots never make the three that waitFor asks for, so play is not
        // pressed and the limit is reached well within 60 s.
        run.options.startTimeout = 30;
        ASSERT_TRUE(run.sim.RunUntil([&] { return run.team->failure().has_value(); }, 60));
        EXPECT_NE(run.team->failure()->find("never started"), std::string::npos)
            << *run.team->failure();
    }
}

// As scripts/play --bots 2 has it: the bots wait in their room for a person, who starts at the
// start-up scene, names itself, finds the room in the menu's list, taps it, plays (its guesses
// typed into the guess field) and comes back to the menu with the lifetime score and rank.
TEST(BotGame, APersonTapsTheBotsRoomInTheListAndComesBackWithScoreAndRank) {
    BotRun run(2, 1, 3);
    run.options.room = "Bots4242";
    Runtime& person = run.sim.AddClient("person", [&](Runtime& r) {
        r.settings().Set("api", run.options.api);
        SetUpBotClient(r);
    });
    // Runs a step as the person's client: the scene scripts' `instance` lookups need its scope.
    auto with = [&](auto fn) {
        Runtime::Scope scope(person);
        return fn();
    };
    with([&] { person.LoadScene(kLoaderScene); });
    run.sim.Advance(1);
    EXPECT_EQ(person.activeScene(), kLoaderScene);
    ASSERT_TRUE(run.sim.RunUntil([&] { return person.activeScene() == kMenuScene; }, 5));
    run.sim.Advance(0.5);
    MenuScript* menu = with([] { return MenuScript::instance->get(); });
    ASSERT_TRUE(menu && menu->enterUsernameObject->activeSelf());
    with([&] {
        auto* panel = menu->enterUsernameObject->GetComponent<EnterUsernameScript>();
        panel->input->Type("Pat");
        menu->enterUsernameObject->FindChild("btnEnterUsername")->GetComponent<Button>()->Click();
    });
    ASSERT_EQ(person.prefs().GetString("Username"), "Pat");

    Button* row = nullptr;
    ASSERT_TRUE(run.sim.RunUntil(
        [&] {
            for (GameObject* r : menu->scrollContent->children())
                if (r->GetComponent<RoomButton>()->roomInfo.name == "Bots4242")
                    row = r->GetComponent<Button>();
            return row != nullptr || run.team->failure();
        },
        120));
    ASSERT_FALSE(run.team->failure()) << *run.team->failure();
    with([&] { row->Click(); });
    ASSERT_TRUE(run.sim.RunUntil([&] { return Network::Of(person).InRoom(); }, 10));
    EXPECT_EQ(Network::Of(person).CurrentRoom()->name, "Bots4242");

    // The person guesses each word of the bots' drawings once it is shown.
    std::string guessed;
    // Runs in each input phase. The key of turn and word allows one guess per turn, and is stored
    // only once the field accepts typing, so a field that is not ready is tried again next frame.
    // On the person's own turn nothing is done.
    int hook = person.AddFrameHook(FramePhase::Input, [&] {
        GameScript* game = GameScript::instance->get();
        PlayerScript* me = game ? game->myPlayerScript.get() : nullptr;
        InputField* field = game ? game->txtInput.get() : nullptr;
        if (!me || !field || game->wordPicked.empty() || me->userIndex == game->userTurnIndex)
            return;
        std::string key = std::to_string(game->userTurnIndex) + game->wordPicked;
        if (key == guessed || !field->interactable || !field->isFocused()) return;
        guessed = key;
        field->Type(game->wordPicked);
        field->Submit();
    });
    ASSERT_TRUE(run.Finish(0, 900));
    // Finish waits for the bots' reports only; the person's final screen is awaited separately.
    ASSERT_TRUE(run.sim.RunUntil(
        [&] {
            return with([] {
                auto* screen = FinalScoreScript::instance->get();
                return screen && screen->isOnScreen;
            });
        },
        30));
    // The hook refers to local variables of this test, so it must not outlive them.
    person.RemoveFrameHook(hook);
    int lifetime = person.prefs().GetInt("Score");
    EXPECT_GT(lifetime, 0);
    run.sim.Advance(5);
    with([] { FinalScoreScript::instance->get()->BackToLobby(); });
    ASSERT_TRUE(run.sim.RunUntil([&] { return person.activeScene() == kMenuScene; }, 10));
    run.sim.Advance(1);
    // The menu scene has been loaded anew, so the earlier pointer must not be used.
    menu = with([] { return MenuScript::instance->get(); });
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->txtScore->text, std::to_string(lifetime));
    int rank = person.prefs().GetInt("Rank");
    EXPECT_GE(rank, 1) << "on the leaderboard";
    EXPECT_EQ(menu->txtRank->text, std::to_string(rank));
    // The board comes as JSON text inside a JSON string, so the quotes around the name carry
    // backslashes.
    EXPECT_NE(Leaderboard(run.options.api).find("\\\"Pat\\\""), std::string::npos)
        << Leaderboard(run.options.api);
}

}  // namespace
}  // namespace pendrix::bot
