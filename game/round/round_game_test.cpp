// A whole game among three simulated clients on the real relay core, with words and lifetime
// scores on the real web service.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "ingame/final_score_script.h"
#include "round/round_world.h"
#include "round/scoring.h"
#include "round/text.h"
#include "testing/api_client.h"

namespace pendrix {
namespace {

using api::testing::Backend;
using api::testing::TestService;

class RoundGame : public testing::Test {
  protected:
    static void SetUpTestSuite() { api_ = new TestService(Backend::kSqlite); }
    static void TearDownTestSuite() {
        delete api_;
        api_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(api_->error().empty()) << api_->error(); }

    static TestService* api_;
};
TestService* RoundGame::api_ = nullptr;

// Multiplier 2 where offered (the worked example of the scoring rules), else the first word.
int PreferDouble(const PickAWordScript& panel) {
    for (int slot = 0; slot < 4; ++slot)
        if (panel.multiList[slot] == 2 && !panel.wordsList[slot].empty()) return slot;
    return 0;
}

TEST_F(RoundGame, ThreePlayersPlayToTheWinningScore) {
    constexpr int kDrawingTime = 60;
    constexpr int kWinningScore = 700;
    RoundWorld world(api_->port());
    world.chooseSlot = PreferDouble;
    for (const char* name : {"Ann", "Ben", "Cid"})
        world.AddPlayer(name);
    ASSERT_TRUE(world.Connect());
    ASSERT_TRUE(world.IntoRoom()) << world.Logs();
    ASSERT_TRUE(world.StartGame(kWinningScore, kDrawingTime)) << world.Logs();
    std::vector<Runtime*> players = world.players();
    Runtime& master = *world.Master();
    GameScript& masterGame = *RoundWorld::Game(master);
    // Words came from the web service.
    EXPECT_FALSE(RoundWorld::Engine(master)->services->wordsAnimals.empty());

    const std::vector<int> order = masterGame.TurnOrder();
    ASSERT_EQ(order.size(), 3u);
    for (Runtime* rt : players)
        EXPECT_EQ(RoundWorld::Game(*rt)->TurnOrder(), order);

    std::map<int, int> expected;
    bool sawWorkedExample = false;
    int turn = 0;
    auto ended = [&] {
        for (Runtime* rt : players)
            if (!RoundWorld::Game(*rt)->didGameEnd) return false;
        return true;
    };
    while (!ended()) {
        ASSERT_LT(turn, 30) << "the game does not end";
        // Choosing, then drawing: the countdown runs on the master client with the turn's word.
        ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty() || ended(); }, 20));
        if (ended()) break;
        const int artist = masterGame.userTurnIndex;
        EXPECT_EQ(artist, order[turn % 3]) << "turn " << turn;
        const std::string word = masterGame.wordPicked;
        const int multi = masterGame.wordMulti;
        EXPECT_EQ(masterGame.counter, kDrawingTime);
        // Every guesser sees the hint; the artist sees the word.
        world.Advance(0.1);
        for (Runtime* rt : players) {
            GameScript* game = RoundWorld::Game(*rt);
            int letters = 0;
            std::string hint = BuildHint(word, &letters);
            if (RoundWorld::Actor(*rt) == artist)
                EXPECT_EQ(game->txtWordPicked->text, word);
            else
                EXPECT_EQ(game->txtWordPicked->text, hint);
        }
        std::vector<Runtime*> guessers;
        for (int actor : order)
            if (actor != artist) guessers.push_back(world.ClientOf(actor));
        if (turn % 2) std::swap(guessers[0], guessers[1]);

        // The first guess at once (in capitals: letter case does not count), the second at 45.
        int c1 = masterGame.counter;
        std::string shouted = word;
        for (char& ch : shouted)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        world.Guess(*guessers[0], shouted);
        world.Guess(*guessers[0], word + " ");  // the word again is not paid again
        world.Advance(0.1);
        expected[RoundWorld::Actor(*guessers[0])] += CalculateScoreFor(c1, 1, kDrawingTime);
        expected[artist] += CalculateScoreToArtistFor(c1, kDrawingTime, multi);
        // The first score may already win: the end is tested 1 second after each score.
        ASSERT_TRUE(world.RunUntil([&] { return masterGame.counter == 45 || ended(); }, 20))
            << masterGame.counter << "\n"
            << world.Logs();
        if (ended()) break;
        world.Guess(*guessers[1], word);
        world.Step();
        world.Step();
        expected[RoundWorld::Actor(*guessers[1])] += CalculateScoreFor(45, 2, kDrawingTime);
        expected[artist] += CalculateScoreToArtistFor(45, kDrawingTime, multi);
        if (multi == 2) {  // the worked example
            EXPECT_EQ(CalculateScoreFor(45, 2, kDrawingTime), 100);
            EXPECT_EQ(CalculateScoreToArtistFor(45, kDrawingTime, multi), 60);
            sawWorkedExample = true;
        }
        // Everybody guessed: three seconds to the next turn, and the header is hidden.
        EXPECT_EQ(masterGame.counter, 3);
        for (Runtime* rt : players) {
            EXPECT_FALSE(RoundWorld::Game(*rt)->txtCounter->gameObject().activeSelf());
        }
        const double guessedAt = world.sim.now();
        const int announced = masterGame.turnsAnnounced();
        world.Advance(0.5);
        for (Runtime* rt : players) {
            PlayerScript* me = RoundWorld::Me(*rt);
            EXPECT_EQ(me->score, expected[me->userIndex]) << "turn " << turn;
        }
        ASSERT_TRUE(
            world.RunUntil([&] { return masterGame.turnsAnnounced() > announced || ended(); }, 10));
        if (!ended()) {
            EXPECT_NEAR(world.sim.now() - guessedAt, 3.0, 0.15);
        }
        ++turn;
    }
    EXPECT_GE(turn, 3);
    EXPECT_TRUE(sawWorkedExample || turn < 3) << "no word with multiplier 2 was offered";

    // Every client ends the game: the winner notice, then the final screen 3 seconds later.
    for (Runtime* rt : players)
        EXPECT_TRUE(RoundWorld::Game(*rt)->gameEndedCanvas);
    world.Advance(3.2);
    int best = 0;
    for (auto& [actor, score] : expected)
        best = std::max(best, score);
    EXPECT_GE(best, kWinningScore);
    nlohmann::json board;
    auto reply = api_->Post("GetLeaderboard", "{ }");
    ASSERT_EQ(reply.status, 200) << reply.body;
    board = reply.Doc();
    for (Runtime* rt : players) {
        GameScript* game = RoundWorld::Game(*rt);
        ASSERT_TRUE(game->finalScoreScript->isOnScreen);
        const auto& shown = game->finalScoreScript->shownScores;
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_GE(shown[0].score, shown[1].score);
        EXPECT_GE(shown[1].score, shown[2].score);
        PlayerScript* me = RoundWorld::Me(*rt);
        EXPECT_EQ(rt->prefs().GetInt("Score"), expected[me->userIndex]);
        EXPECT_TRUE(rt->log().Contains("New Score:" + std::to_string(expected[me->userIndex])));
        bool stored = false;
        for (auto& user : board)
            if (user.value("UserName", "") == rt->prefs().GetString("Username"))
                stored = user.value("score", 0) == expected[me->userIndex];
        EXPECT_TRUE(stored) << rt->prefs().GetString("Username") << " " << board.dump();
    }
    // And the room is left three seconds after the final screen fills.
    world.Advance(3.2);
    for (Runtime* rt : players)
        EXPECT_FALSE(RoundWorld::Net(*rt).InRoom());
}

// A player who joins the running game by name comes straight into the game screen: it takes the
// room's settings and fetches the word lists there, and draws its turns with real words.
TEST_F(RoundGame, LateJoinerByNamePlaysItsTurnsWithTheRoomsSettings) {
    constexpr int kWinningScore = 100000;
    constexpr int kDrawingTime = 40;
    RoundWorld world(api_->port());
    std::vector<std::string> offered;
    world.chooseSlot = [&](const PickAWordScript& panel) {
        offered.insert(offered.end(), panel.wordsList.begin(), panel.wordsList.end());
        return 0;
    };
    for (const char* name : {"Ann", "Ben"})
        world.AddPlayer(name);
    ASSERT_TRUE(world.Connect());
    ASSERT_TRUE(world.IntoRoom("late")) << world.Logs();
    ASSERT_TRUE(world.StartGame(kWinningScore, kDrawingTime)) << world.Logs();
    Runtime& master = *world.Master();
    GameScript& masterGame = *RoundWorld::Game(master);
    ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty(); }));

    // Ben scores before Dee arrives.
    Runtime& ben = *world.players()[1];
    world.Guess(ben, masterGame.wordPicked);
    ASSERT_TRUE(world.RunUntil([&] { return RoundWorld::Me(ben)->score > 0; }, 10));
    const int benScore = RoundWorld::Me(ben)->score;

    Runtime& dee = world.AddPlayer("Dee");
    ASSERT_TRUE(world.RunUntil([&] { return RoundWorld::Net(dee).InLobby(); }));
    With(dee, [&] { RoundWorld::Net(dee).JoinRoom("late"); });
    ASSERT_TRUE(world.RunUntil([&] {
        return dee.activeScene() == "Game" && RoundWorld::Me(dee) &&
               RoundWorld::Game(master)->TurnOrder().size() == 3;
    })) << world.Logs();
    world.Advance(1);
    // Dee takes the scores as it finds them, and from then on believes only the awards.
    auto benOnDee = [&] {
        for (GameObject* o : With(dee, [&] { return FindPlayerObjects(dee); }))
            if (o->GetComponent<PlayerScript>()->userIndex == RoundWorld::Actor(ben))
                return o->GetComponent<PlayerScript>()->score;
        return -1;
    };
    EXPECT_EQ(benOnDee(), benScore);
    RoundWorld::Me(ben)->score = 5000;
    world.Advance(1);
    EXPECT_EQ(benOnDee(), benScore);
    RoundWorld::Me(ben)->score = benScore;
    GameEngine& deeEngine = *RoundWorld::Engine(dee);
    EXPECT_EQ(deeEngine.MaxRoundScore, kWinningScore);
    EXPECT_EQ(deeEngine.DrawingTime, kDrawingTime);
    EXPECT_EQ(RoundWorld::Game(dee)->txtMaxWinningScore->text, std::to_string(kWinningScore));
    EXPECT_FALSE(deeEngine.services->wordsAnimals.empty());

    const int deeActor = RoundWorld::Actor(dee);
    int deeTurns = 0;
    int lastTurn = masterGame.turnsAnnounced();
    while (deeTurns < 2) {
        masterGame.counter = 1;  // on to the next turn
        ASSERT_TRUE(world.RunUntil([&] { return masterGame.turnsAnnounced() > lastTurn; }, 60))
            << world.Logs();
        lastTurn = masterGame.turnsAnnounced();
        ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty(); }, 30))
            << world.Logs();
        if (masterGame.userTurnIndex != deeActor) continue;
        ++deeTurns;
        world.Advance(0.5);
        GameScript& annGame = *RoundWorld::Game(master);
        EXPECT_NE(annGame.txtNumberOfLetters->text, "0 Letters");
        EXPECT_EQ(RoundWorld::Game(dee)->wordPicked, masterGame.wordPicked);
        // A guesser finds Dee's word.
        Runtime& guesser = master;
        world.Guess(guesser, masterGame.wordPicked);
        ASSERT_TRUE(world.RunUntil([&] { return RoundWorld::Me(dee)->score > 0; }, 10))
            << world.Logs();
    }
    for (const std::string& word : offered)
        EXPECT_FALSE(word.empty()) << "an empty word was offered";
}

}  // namespace
}  // namespace pendrix
