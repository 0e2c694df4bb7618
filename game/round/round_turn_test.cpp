// One turn up close: the 15-second fallback, the header's tick, the score announcements, the
// previous-word notice, repeated guesses, panel designs and standings.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/sound_manager.h"
#include "frontend/notification_script.h"
#include "ingame/friend_script.h"
#include "round/round_world.h"
#include "round/scoring.h"
#include "words/words_script.h"

namespace pendrix {
namespace {

// Start takes the number of players because the rules differ: with two, one right guess ends the
// turn, while with three it goes on for the last guesser.
class Turn : public testing::Test {
  protected:
    void Start(int players) {
        world_.chooseSlot = [this](const PickAWordScript&) { return tap_ ? 0 : -1; };
        const char* names[] = {"Ann", "Ben", "Cid"};
        for (int i = 0; i < players; ++i)
            world_.AddPlayer(names[i]);
        ASSERT_TRUE(world_.Connect());
        ASSERT_TRUE(world_.IntoRoom()) << world_.Logs();
        // The winning score is set far above what one or two turns pay, so that no test here ends
        // the game by accident.
        ASSERT_TRUE(world_.StartGame(100000, 60)) << world_.Logs();
        for (Runtime* rt : world_.players()) {
            Services& s = *RoundWorld::Engine(*rt)->services;
            // Each category gets one word of its own, with numbers cycling from 1 to 4: index 0
            // gives "w0" with 1, index 5 gives "w5" with 2.
            for (int i = 0; i < kCategoryCount; ++i)
                s.*kWordCategories[i].list = {{"w" + std::to_string(i), 1 + i % 4}};
        }
        all_ = world_.players();
    }
    GameScript& G(Runtime& rt) { return *RoundWorld::Game(rt); }
    // Looks the master client up on each call instead of keeping it, so it follows the role if
    // that moves.
    GameScript& Master() { return G(*world_.Master()); }
    void RunToDrawing() {
        ASSERT_TRUE(world_.RunUntil([&] { return !Master().wordPicked.empty(); }, 20))
            << world_.Logs();
    }
    static std::vector<std::string> Notices(Runtime& rt, const char* tag) {
        std::vector<std::string> out;
        // A banner that has asked to be destroyed can still be a child for a while; it is skipped
        // so that only banners still on show count.
        for (GameObject* banner : rt.FindWithTag(tag)->children())
            if (auto* n = banner->GetComponent<NotificationScript>();
                n && !banner->destroyRequested())
                out.push_back(n->txtNotification->text);
        return out;
    }
    // The panel has five entries but at most three players here, so entries that are switched off
    // are passed over. Returns null when no active entry shows the actor.
    FriendScript* EntryOf(Runtime& rt, int actor) {
        for (auto& e : G(rt).friendScripts)
            if (e && e->userIndex == actor && e->gameObject().activeSelf()) return e.get();
        return nullptr;
    }

    RoundWorld world_{0};
    std::vector<Runtime*> all_;
    bool tap_ = true;
};

// An artist whose word lists never came offers no empty words: it keeps asking during the
// choice time, then passes the turn; an empty word sent by hand is not taken either.
TEST_F(Turn, AnArtistWithoutWordsPassesTheTurn) {
    Start(2);
    Runtime& second = *all_[1];
    // The lists are emptied after Start has filled them, and only on the second client, so the
    // first artist can still offer words.
    Services& lists = *RoundWorld::Engine(second)->services;
    for (int i = 0; i < kCategoryCount; ++i)
        (lists.*kWordCategories[i].list).clear();
    RunToDrawing();
    Master().counter = 1;
    ASSERT_TRUE(
        world_.RunUntil([&] { return Master().userTurnIndex == RoundWorld::Actor(second); }));
    // Read when the second player already has the turn, so a higher count later can only mean that
    // the turn moved on.
    const int turns = Master().turnsAnnounced();
    // A word sent by hand skips the artist's own check for empty words, so the master client has
    // to refuse it.
    world_.Send(second, "RPCWordPicked", RpcTarget::MasterClient,
                {std::string(), 1, std::vector<std::string>{"", "", "", ""}});
    world_.Advance(10);
    EXPECT_EQ(RoundWorld::Panel(second), nullptr) << "no panel of empty words";
    EXPECT_TRUE(Master().wordPicked.empty());
    ASSERT_TRUE(world_.RunUntil([&] { return Master().turnsAnnounced() > turns; }, 10))
        << world_.Logs();
    EXPECT_NE(Master().userTurnIndex, RoundWorld::Actor(second));
    EXPECT_TRUE(second.log().Contains("No words to offer; the turn passes"));
}

// While the next word is chosen, no client shows the last word's letter count or hint.
TEST_F(Turn, TheLastWordsLetterCountGoesWithItsTurn) {
    Start(2);
    RunToDrawing();
    world_.Advance(0.5);
    Runtime* guesser = nullptr;
    // With two players exactly one is not the artist, and that is the client that sees the letter
    // count.
    for (Runtime* rt : all_)
        if (RoundWorld::Actor(*rt) != Master().userTurnIndex) guesser = rt;
    ASSERT_TRUE(guesser);
    // The word is "w" and one digit, hence two letters.
    EXPECT_EQ(G(*guesser).txtNumberOfLetters->text, "2 Letters");
    const int turns = Master().turnsAnnounced();
    // The next artist leaves its panel open, so no new word can overwrite the header before it is
    // checked.
    tap_ = false;
    Master().counter = 1;
    ASSERT_TRUE(world_.RunUntil([&] { return Master().turnsAnnounced() > turns; }));
    world_.Advance(0.5);
    for (Runtime* rt : all_) {
        EXPECT_EQ(G(*rt).txtNumberOfLetters->text, "");
        EXPECT_EQ(G(*rt).txtWordPicked->text, "");
    }
}

TEST_F(Turn, WithoutATapAWordIsChosenAfterFifteenSeconds) {
    tap_ = false;
    Start(2);
    Runtime& ann = *all_[0];
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Panel(ann) != nullptr; }, 5));
    // A copy, because the panel and its list are gone by the time the chosen word is compared.
    const OfferedWords offered = RoundWorld::Panel(ann)->wordsList;
    // Stops 0.2 seconds short of the fallback. The wait that follows allows 1.5 more, which
    // reaches 16.3 and so covers 15 seconds and the one second of completion.
    world_.Advance(14.8);
    EXPECT_EQ(Master().wordPicked, "");
    EXPECT_TRUE(RoundWorld::Panel(ann));
    // 15 seconds, then the one-second completion of the choice.
    ASSERT_TRUE(world_.RunUntil([&] { return !Master().wordPicked.empty(); }, 1.5));
    // The search covers the first three offered words and returns begin() + 3 when none matches,
    // so inequality means the word is one of them.
    EXPECT_NE(std::find(offered.begin(), offered.begin() + 3, Master().wordPicked),
              offered.begin() + 3);
    EXPECT_FALSE(G(ann).isPickingAWord);
    world_.Advance(0.2);
    EXPECT_FALSE(RoundWorld::Panel(ann));
    EXPECT_FALSE(G(*all_[1]).infoCanvas) << "the pop-up naming the artist goes with the hint";
}

TEST_F(Turn, HeaderTicksInTheNormalColourDownToElevenThenWarns) {
    Start(2);
    RunToDrawing();
    // Ben does not draw in the first turn, so this checks the header of a client that follows the
    // count from the network.
    Runtime& ben = *all_[1];
    GameScript& g = G(ben);
    SoundManager* sounds = With(ben, [] { return SoundManager::instance->get(); });
    // The comparison is with the text shown, so the loop stops on the very step at which 11
    // appears, before the next number changes colour or sound.
    ASSERT_TRUE(world_.RunUntil([&] { return g.txtCounter->text == "11"; }, 60));
    EXPECT_EQ(g.txtCounter->color, g.normalColor);
    EXPECT_EQ(sounds->played().back(), SoundType::Timer);
    ASSERT_TRUE(world_.RunUntil([&] { return g.txtCounter->text == "10"; }, 2));
    EXPECT_EQ(g.txtCounter->color, g.timerLessThan10Color);
    EXPECT_EQ(sounds->played().back(), SoundType::TimerLess10s);
    // One tick per change of the number.
    const size_t ticks =
        sounds->CountPlayed(SoundType::Timer) + sounds->CountPlayed(SoundType::TimerLess10s);
    // The loop stopped when 10 appeared, so half a second later the same number is still shown and
    // no further tick may have played.
    world_.Advance(0.5);
    EXPECT_EQ(sounds->CountPlayed(SoundType::Timer) + sounds->CountPlayed(SoundType::TimerLess10s),
              ticks);
}

TEST_F(Turn, AnnouncementsRepeatsAndThePreviousWord) {
    // Three players, so that the turn goes on after Ben's guess and Cid is left as the one who
    // missed the word.
    Start(3);
    Runtime& ann = *all_[0];
    Runtime& ben = *all_[1];
    Runtime& cid = *all_[2];
    RunToDrawing();
    for (Runtime* rt : all_)
        EXPECT_TRUE(Notices(*rt, "AboveAll").empty()) << "the first turn has no previous word";
    const std::string word = Master().wordPicked;
    const int multi = Master().wordMulti;
    // The names with an underscore are actor numbers here; ben and ann without it are the clients.
    const int ben_ = RoundWorld::Actor(ben);
    const int ann_ = RoundWorld::Actor(ann);
    world_.Guess(ben, word);
    world_.Advance(0.1);
    const int c = 60;
    // Ben guesses straight after the word is chosen, with the counter still at 60, and is the
    // first to do so. That gives the 125 points the banners name.
    EXPECT_EQ(RoundWorld::Me(ben)->score, CalculateScoreFor(c, 1, 60));
    EXPECT_EQ(Notices(ben, "NotificationCanvas"),
              std::vector<std::string>{"YOU Guessed the word +125 pts"});
    EXPECT_EQ(Notices(cid, "NotificationCanvas"),
              std::vector<std::string>{"Ben Guessed the word +125 pts"});
    EXPECT_EQ(Notices(ann, "NotificationCanvas"),
              std::vector<std::string>{"Ben Guessed the word +125 pts"});
    // Read on Cid's client, to show that the designs of the other two players arrive there and are
    // not just set locally.
    EXPECT_EQ(EntryOf(cid, ben_)->design(), FriendScript::Design::Guessed);
    EXPECT_EQ(EntryOf(cid, ann_)->design(), FriendScript::Design::Drawing);
    // The same guess again (an honest client never sends it) is not paid again: the artist
    // keeps one award and the turn goes on for Cid.
    for (int i = 0; i < 3; ++i)
        world_.Guess(ben, word);
    world_.Advance(0.1);
    EXPECT_EQ(RoundWorld::Me(ben)->score, 125);
    // The artist is paid by its own formula, which also takes the word's number. The exact match
    // shows that the three repeats added nothing.
    EXPECT_EQ(RoundWorld::Me(ann)->score, CalculateScoreToArtistFor(c, 60, multi));
    // The turn would have been cut to 3 if the repeats had counted as guesses by all players.
    EXPECT_GT(Master().counter, 3);
    EXPECT_TRUE(ann.log().Contains("Ignored a guess from " + std::to_string(ben_)));
    Master().counter = 3;  // the turn runs out for Cid
    // The standings moved Ben up once the announcement played.
    world_.Advance(1);
    EXPECT_EQ(EntryOf(cid, ben_)->rank, 1);
    // Next turn: Cid, who missed the word, is told; Ben (guessed) and Ann (the artist) are not.
    const int announced = Master().turnsAnnounced();
    // The counter was set to 3 and a second has passed since, so four seconds are enough for the
    // next turn to be announced.
    ASSERT_TRUE(world_.RunUntil([&] { return Master().turnsAnnounced() > announced; }, 4));
    world_.Advance(0.05);  // the other clients hear of it, and each entry's design follows
    EXPECT_EQ(Notices(cid, "AboveAll"), std::vector<std::string>{"Previous word was: " + word});
    EXPECT_TRUE(Notices(ben, "AboveAll").empty());
    EXPECT_TRUE(Notices(ann, "AboveAll").empty());
    // The mark belongs to one turn; if it stayed set, Ben would count as having guessed a word
    // that is not yet chosen.
    EXPECT_FALSE(RoundWorld::Me(ben)->didGuessRoundWord);
    for (Runtime* rt : all_)
        EXPECT_EQ(EntryOf(*rt, ben_)->design(), FriendScript::Design::Drawing);
    // Banners remove themselves.
    world_.Advance(4.5);
    EXPECT_TRUE(Notices(cid, "AboveAll").empty());
}

TEST_F(Turn, WithTwoPlayersTheFirstGuessEndsTheTurn) {
    Start(2);
    RunToDrawing();
    Runtime& ben = *all_[1];
    // A wrong guess comes first: it flashes the guesser's own display and pays nothing, and Ben
    // can still guess again.
    world_.Guess(ben, "not it");
    world_.Advance(0.1);
    EXPECT_TRUE(G(ben).IsTaskRunning("AnimateWrongHud"));
    EXPECT_EQ(RoundWorld::Me(ben)->score, 0);
    world_.Guess(ben, Master().wordPicked);
    world_.Advance(0.1);
    // Ben was the only guesser, so the turn is cut down to its last 3 counts instead of stopping
    // at once.
    EXPECT_EQ(Master().counter, 3);
    for (Runtime* rt : all_)
        EXPECT_FALSE(G(*rt).txtWordPicked->gameObject().activeSelf());
}

// The master client may reach the first turn before any player object has arrived; the retry
// two seconds later still gives that first turn to position 0 of the turn order.
TEST_F(Turn, TheFirstTurnAfterARetryGoesToTheFirstPosition) {
    Start(3);
    Runtime& master = *world_.Master();
    std::vector<GameObject*> hidden = FindPlayerObjects(master);
    ASSERT_EQ(hidden.size(), 3u);
    std::vector<int> order;
    for (GameObject* object : hidden) {
        order.push_back(object->GetComponent<PlayerScript>()->userIndex);
        object->SetTag("Untagged");
    }
    ASSERT_TRUE(world_.RunUntil(
        [&] { return master.log().Contains("No player objects yet; next turn in 2 seconds"); }, 4))
        << world_.Logs();
    EXPECT_EQ(Master().turnsAnnounced(), 0);
    for (GameObject* object : hidden)
        object->SetTag("Player");
    ASSERT_TRUE(world_.RunUntil([&] { return Master().turnsAnnounced() > 0; }, 4)) << world_.Logs();
    EXPECT_EQ(Master().userIndexCount, 0);
    EXPECT_EQ(Master().userTurnIndex, order[0]);
}

}  // namespace
}  // namespace pendrix
