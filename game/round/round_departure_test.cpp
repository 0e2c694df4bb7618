// Players who leave a running game: the artist while drawing and while choosing, the master
// client while drawing and while another player chooses, and a game left to one player.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ingame/final_score_script.h"
#include "rooms/message_box_script.h"
#include "round/round_world.h"
#include "round/scoring.h"
#include "round/text.h"

namespace pendrix {
namespace {

constexpr int kDrawingTime = 40;

// Three players (or the given ones) in a running game, in turn order; the hand taps no word
// unless told.
class Departures : public testing::Test {
  protected:
    Departures() = default;
    explicit Departures(std::vector<std::string> names) : names_(std::move(names)) {}

    void SetUp() override {
        world_.chooseSlot = [this](const PickAWordScript&) { return tap_ ? 0 : -1; };
        for (const std::string& name : names_)
            world_.AddPlayer(name);
        ASSERT_TRUE(world_.Connect());
        ASSERT_TRUE(world_.IntoRoom()) << world_.Logs();
        ASSERT_TRUE(world_.StartGame(100000, kDrawingTime)) << world_.Logs();
        Runtime& master = *world_.Master();
        for (int actor : RoundWorld::Game(master)->TurnOrder())
            byTurn_.push_back(world_.ClientOf(actor));
        ASSERT_EQ(byTurn_.size(), names_.size());
        ASSERT_EQ(byTurn_[0], &master) << "the room's creator has the first player object";
        FillWords();
    }

    // Without a web service the lists are empty: give every client a few words.
    void FillWords() { world_.GiveWords({{"narwhal", 2}, {"ice-cream cone", 3}}); }

    GameScript& GameOf(Runtime& rt) { return *RoundWorld::Game(rt); }
    GameScript& MasterGame() { return GameOf(*world_.Master()); }

    // Runs to the turn with this artist in the given phase (choosing: its panel is up).
    void RunToTurn(int turnIndex, bool drawing) {
        tap_ = true;
        for (int t = 0; t <= turnIndex; ++t) {
            if (t == turnIndex) tap_ = drawing;
            ASSERT_TRUE(world_.RunUntil([&] { return MasterGame().turnsAnnounced() > t; }, 120))
                << world_.Logs();
            if (t < turnIndex) {
                ASSERT_TRUE(world_.RunUntil([&] { return !MasterGame().wordPicked.empty(); }));
                MasterGame().counter = 1;  // end the turn quickly
            }
        }
        Runtime& artist = *byTurn_[static_cast<size_t>(turnIndex) % byTurn_.size()];
        if (drawing) {
            ASSERT_TRUE(world_.RunUntil([&] { return !MasterGame().wordPicked.empty(); }))
                << world_.Logs();
        } else {
            ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Panel(artist) != nullptr; }));
        }
        ASSERT_EQ(MasterGame().userTurnIndex, RoundWorld::Actor(artist));
    }

    std::vector<std::string> names_{"Ann", "Ben", "Cid"};
    RoundWorld world_{0};
    std::vector<Runtime*> byTurn_;
    bool tap_ = true;
};

class DeparturesOfFour : public Departures {
  protected:
    DeparturesOfFour() : Departures({"Ann", "Ben", "Cid", "Dee"}) {}
};

TEST_F(Departures, ArtistLeavesWhileDrawing) {
    RunToTurn(1, true);
    Runtime& ann = *byTurn_[0];
    Runtime& cid = *byTurn_[2];
    const int benActor = RoundWorld::Actor(*byTurn_[1]);
    world_.Remove(*byTurn_[1]);
    world_.Advance(0.5);
    // The countdown goes on; a correct guess still scores for the guesser, and the departed
    // artist's points are dropped everywhere.
    const int counterBefore = GameOf(ann).counter;
    world_.Guess(cid, GameOf(ann).wordPicked);
    world_.Advance(2);
    EXPECT_GT(RoundWorld::Me(cid)->score, 0);
    EXPECT_EQ(RoundWorld::Me(ann)->score, 0);
    EXPECT_LT(GameOf(ann).counter, counterBefore);
    EXPECT_EQ(GameOf(ann).userTurnIndex, benActor);
    // The turn ends when the counter does: position 2 is not below the new count 2, so the
    // next artist is at position 0 of the list Ann, Cid.
    const int announced = GameOf(ann).turnsAnnounced();
    ASSERT_TRUE(world_.RunUntil([&] { return GameOf(ann).turnsAnnounced() > announced; },
                                kDrawingTime + 5));
    EXPECT_EQ(GameOf(ann).userTurnIndex, RoundWorld::Actor(ann));
    EXPECT_EQ(GameOf(cid).userTurnIndex, RoundWorld::Actor(ann));
}

TEST_F(Departures, ArtistLeavesWhileChoosingAndTheNextTurnStarts) {
    RunToTurn(1, false);
    Runtime& ann = *byTurn_[0];
    const int announced = GameOf(ann).turnsAnnounced();
    world_.Remove(*byTurn_[1]);
    ASSERT_TRUE(world_.RunUntil([&] { return GameOf(ann).turnsAnnounced() > announced; }, 1))
        << world_.Logs();
    EXPECT_EQ(GameOf(ann).userTurnIndex, RoundWorld::Actor(ann));
    EXPECT_EQ(GameOf(*byTurn_[2]).userTurnIndex, RoundWorld::Actor(ann));
}

TEST_F(Departures, MasterLeavesWhileDrawingAndTheCountdownGoesOn) {
    RunToTurn(1, true);
    Runtime& ben = *byTurn_[1];
    Runtime& cid = *byTurn_[2];
    world_.Advance(2.5);
    world_.Remove(*byTurn_[0]);
    ASSERT_TRUE(world_.RunUntil([&] { return world_.Master() != nullptr; }, 2));
    GameScript& next = MasterGame();
    const int from = next.counter;
    EXPECT_LE(from, kDrawingTime - 2);
    world_.Advance(3);
    EXPECT_NEAR(next.counter, from - 3, 1);
    // The new master client judges the guesses: Cid guesses Ben's word.
    world_.Guess(cid, GameOf(ben).wordPicked);
    world_.Advance(1.5);
    EXPECT_GT(RoundWorld::Me(cid)->score, 0);
    EXPECT_GT(RoundWorld::Me(ben)->score, 0);
    // Everybody (one guesser) guessed: the turn ends 3 seconds later.
    const int announced = next.turnsAnnounced();
    ASSERT_TRUE(world_.RunUntil([&] { return next.turnsAnnounced() > announced; }, 4));
}

// The master client leaves after paying Cid for Ben's word. Its successor knows who was paid:
// Cid's guess sent again pays nobody, and Dee is paid as the second guesser, which ends the turn
// (everybody left has guessed).
TEST_F(DeparturesOfFour, ANewMasterClientPaysNoGuesserTwiceInTheTurn) {
    RunToTurn(1, true);
    Runtime& ben = *byTurn_[1];
    Runtime& cid = *byTurn_[2];
    Runtime& dee = *byTurn_[3];
    const std::string word = GameOf(ben).wordPicked;
    world_.Guess(cid, word);
    world_.Advance(1.5);
    const int cidPaid = RoundWorld::Me(cid)->score;
    const int benPaid = RoundWorld::Me(ben)->score;
    ASSERT_GT(cidPaid, 0);
    ASSERT_GT(benPaid, 0);
    world_.Remove(*byTurn_[0]);
    ASSERT_TRUE(world_.RunUntil([&] { return world_.Master() != nullptr; }, 2));
    Runtime& next = *world_.Master();
    for (int i = 0; i < 3; ++i)
        world_.Guess(cid, word);
    world_.Advance(1.5);
    const std::map<int, int> expected = {{RoundWorld::Actor(ben), benPaid},
                                         {RoundWorld::Actor(cid), cidPaid},
                                         {RoundWorld::Actor(dee), 0}};
    for (Runtime* rt : world_.players()) {
        std::map<int, int> shown;
        for (GameObject* o : With(*rt, [&] { return FindPlayerObjects(*rt); }))
            shown[o->GetComponent<PlayerScript>()->userIndex] =
                o->GetComponent<PlayerScript>()->score;
        EXPECT_EQ(shown, expected) << "on " << RoundWorld::Actor(*rt) << "\n" << world_.Logs();
    }
    EXPECT_TRUE(next.log().Contains("Ignored a guess from " +
                                    std::to_string(RoundWorld::Actor(cid)) + ": already guessed"));
    const int counter = GameOf(next).counter;
    const int announced = GameOf(next).turnsAnnounced();
    world_.Guess(dee, word);
    world_.Advance(0.5);
    EXPECT_EQ(RoundWorld::Me(dee)->score, CalculateScoreFor(counter, 2, kDrawingTime));
    ASSERT_TRUE(world_.RunUntil([&] { return GameOf(next).turnsAnnounced() > announced; }, 5))
        << "every guesser left has guessed: the turn ends 3 seconds later";
}

TEST_F(Departures, MasterLeavesWhileAnotherChoosesAndTwoCountdownsRun) {
    RunToTurn(1, false);
    // The round state of the new turn has reached the others (the stream runs 10 times a
    // second) when the master client leaves.
    world_.Advance(0.5);
    Runtime& ben = *byTurn_[1];
    world_.Remove(*byTurn_[0]);
    ASSERT_TRUE(world_.RunUntil([&] { return world_.Master() != nullptr; }, 2));
    // The streamed picking flag is false (only the artist sets it): the new master client
    // starts the countdown at once, while Ben still chooses.
    world_.Advance(3.05);
    GameScript& next = MasterGame();
    EXPECT_NEAR(next.counter, kDrawingTime - 3, 1);
    With(ben, [&] { RoundWorld::Panel(ben)->ButtonClicked(0); });
    ASSERT_TRUE(world_.RunUntil([&] { return !next.wordPicked.empty(); }, 2));
    const int from = next.counter;
    world_.Advance(4.05);
    EXPECT_NEAR(next.counter, from - 8, 1) << "two countdowns, two seconds per second";
}

TEST_F(Departures, MasterArtistLeavesWhileChoosingAndTheNewMasterChoosesInstead) {
    RunToTurn(0, false);
    Runtime& ann = *byTurn_[0];
    const int annActor = RoundWorld::Actor(ann);
    world_.Advance(0.5);  // the streamed picking flag has reached the others
    world_.Remove(ann);
    tap_ = true;
    ASSERT_TRUE(world_.RunUntil([&] { return world_.Master() != nullptr; }, 2));
    Runtime& next = *world_.Master();
    ASSERT_TRUE(world_.RunUntil([&] { return !GameOf(next).wordPicked.empty(); }, 3))
        << world_.Logs();
    EXPECT_EQ(GameOf(next).userTurnIndex, annActor);
    world_.Advance(0.2);
    // Nobody is the artist now: everybody gets the hint.
    int letters = 0;
    BuildHint(GameOf(next).wordPicked, &letters);
    for (Runtime* rt : world_.players())
        EXPECT_EQ(GameOf(*rt).txtNumberOfLetters->text, std::to_string(letters) + " Letters");
    const int announced = GameOf(next).turnsAnnounced();
    ASSERT_TRUE(world_.RunUntil([&] { return GameOf(next).turnsAnnounced() > announced; },
                                kDrawingTime + 2));
    EXPECT_NE(GameOf(next).userTurnIndex, annActor);
}

TEST_F(Departures, LastPlayerLeftAloneSeesTheWinnerAndTheStandings) {
    // Ann chooses when both others leave: her panel goes, her tasks stop, the game ends.
    RunToTurn(3, false);
    Runtime& ann = *byTurn_[0];
    ASSERT_TRUE(RoundWorld::Panel(ann));
    world_.Remove(*byTurn_[1]);
    world_.Advance(0.2);
    EXPECT_FALSE(GameOf(ann).didGameEnd);
    world_.Remove(*byTurn_[2]);
    world_.Advance(0.2);
    EXPECT_TRUE(ann.log().Contains("ForceEnd"));
    EXPECT_EQ(RoundWorld::Panel(ann), nullptr);
    EXPECT_FALSE(GameOf(ann).IsTaskRunning("IEPickAWorld"));
    ASSERT_TRUE(GameOf(ann).didGameEnd);
    ASSERT_TRUE(GameOf(ann).gameEndedCanvas);
    auto* box = GameOf(ann).gameEndedCanvas->GetComponent<MessageBoxScript>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->txtMessage->text, "We have a winner!");
    world_.Advance(2.1);
    EXPECT_FALSE(GameOf(ann).gameEndedCanvas);
    world_.Advance(1);
    FinalScoreScript& screen = *GameOf(ann).finalScoreScript;
    ASSERT_TRUE(screen.isOnScreen);
    ASSERT_EQ(screen.shownScores.size(), 1u);
    EXPECT_EQ(screen.shownScores[0].Index, RoundWorld::Actor(ann));
}

TEST_F(Departures, NoForceEndOnceTheFinalScreenShows) {
    Runtime& ann = *byTurn_[0];
    world_.Remove(*byTurn_[2]);
    RunToTurn(0, true);
    for (Runtime* rt : world_.players())
        RoundWorld::Engine(*rt)->MaxRoundScore = 50;
    world_.Guess(*byTurn_[1], GameOf(ann).wordPicked);
    ASSERT_TRUE(world_.RunUntil([&] { return GameOf(ann).finalScoreScript->isOnScreen; }, 6));
    world_.Remove(*byTurn_[1]);
    world_.Advance(1);
    EXPECT_FALSE(ann.log().Contains("ForceEnd"));
}

}  // namespace
}  // namespace pendrix
