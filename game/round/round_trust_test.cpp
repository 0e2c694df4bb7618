// Forged and malformed calls and streams change nothing on any client.
#include <gtest/gtest.h>

#include <limits>

#include "round/round_limits.h"
#include "round/round_world.h"
#include "words/words_script.h"

namespace pendrix {
namespace {

// Sends forged, malformed and flooded calls and streams at three simulated clients and checks that
// none of it changes the game. A Snapshot holds what such input could alter on one client, so a
// test compares one from before the attempt with one from after it. The fixture starts a game with
// Ann as master client and Ben and Cid as the others, and `tap_` decides whether artists choose a
// word. Tests that need a running turn wait for the master client's word first. Several end with a
// genuine guess, to show that honest play still counts.
struct Snapshot {
    int userTurnIndex;
    std::string wordPicked;
    bool didGameEnd;
    bool isPickingAWord;
    int turnsAnnounced;
    bool headerShown;
    bool hudFlashing;
    size_t wordsPicked;
    size_t notices;
    bool finalSceneDue;
    std::vector<std::tuple<int, std::string, int>> players;  // userIndex, userID, score
    // Compares every field, so a field added here is checked at once. Take fills the struct by
    // position and must gain the value in the same place. The turn's counter is left out because
    // it runs on between two snapshots and would make them differ.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// googletest finds this by its name and argument type, so it must stay in Snapshot's namespace. It
// is what makes a failed comparison readable.
void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << "{turn " << s.userTurnIndex << " word '" << s.wordPicked << "' ended " << s.didGameEnd
        << " picking " << s.isPickingAWord << " announced " << s.turnsAnnounced << " header "
        << s.headerShown << " flash " << s.hudFlashing << " used " << s.wordsPicked << " notices "
        << s.notices << " final " << s.finalSceneDue << " players";
    for (auto& [index, id, score] : s.players)
        *os << " " << index << "/" << id << "/" << score;
    *os << "}";
}

// Reads the state straight from the client's objects and sends nothing. The last initializer
// leaves `players` empty for the loop below to fill. The vector comparison depends on order, so
// two snapshots match only if FindPlayerObjects returns the players in the same order both times.
Snapshot Take(Runtime& rt) {
    GameScript& g = *RoundWorld::Game(rt);
    Snapshot s{g.userTurnIndex,
               g.wordPicked,
               g.didGameEnd,
               g.isPickingAWord,
               g.turnsAnnounced(),
               g.txtCounter->gameObject().activeSelf(),
               g.IsTaskRunning("AnimateWrongHud"),
               With(rt, [] { return WordsScript::instance->get()->wordsPicked.size(); }),
               rt.FindWithTag("NotificationCanvas")->children().size() +
                   rt.FindWithTag("AboveAll")->children().size(),
               g.IsInvoking("ShowFinalScene"),
               {}};
    for (GameObject* o : With(rt, [&] { return FindPlayerObjects(rt); })) {
        auto* p = o->GetComponent<PlayerScript>();
        s.players.emplace_back(p->userIndex, p->userID, p->score);
    }
    return s;
}

class Trust : public testing::Test {
  protected:
    void SetUp() override {
        // Reads `tap_` at the moment of the choice, so a test can change it in mid-game. Slot 0
        // takes the first word; -1 leaves the panel open with nothing chosen.
        world_.chooseSlot = [this](const PickAWordScript&) { return tap_ ? 0 : -1; };
        for (const char* name : {"Ann", "Ben", "Cid"})
            world_.AddPlayer(name);
        ASSERT_TRUE(world_.Connect());
        ASSERT_TRUE(world_.IntoRoom()) << world_.Logs();
        ASSERT_TRUE(world_.StartGame(1000, 60)) << world_.Logs();
        world_.GiveWords({{"narwhal", 2}});
        ann_ = world_.players()[0];
        ben_ = world_.players()[1];
        cid_ = world_.players()[2];
        // Master() and the tests take Ann for the master client, so the setup stops here if the
        // relay named another.
        ASSERT_TRUE(RoundWorld::Net(*ann_).IsMasterClient());
    }
    // One snapshot for each client in the order of players(), so equal positions in two results
    // are the same client.
    std::vector<Snapshot> All() {
        std::vector<Snapshot> out;
        for (Runtime* rt : world_.players())
            out.push_back(Take(*rt));
        return out;
    }
    GameScript& Master() { return *RoundWorld::Game(*ann_); }

    RoundWorld world_{0};
    Runtime* ann_ = nullptr;
    Runtime* ben_ = nullptr;
    Runtime* cid_ = nullptr;
    bool tap_ = true;
};

TEST_F(Trust, ForgedCallsFromAPlayerChangeNothing) {
    // Ann draws (turn 0); Cid, a guesser, forges the master client's announcements.
    ASSERT_TRUE(world_.RunUntil([&] { return !Master().wordPicked.empty(); }));
    // Lets the announcements of the word reach the clients before the first snapshot; one arriving
    // later would look like a change made by the forged calls.
    world_.Advance(0.5);
    const std::vector<Snapshot> before = All();
    const int cid = RoundWorld::Actor(*cid_);
    const int ben = RoundWorld::Actor(*ben_);
    const int ann = RoundWorld::Actor(*ann_);
    // RpcTarget::All includes the sender, so Cid's own client must refuse these calls too; its log
    // is checked below.
    world_.Send(*cid_, "RPCPickAWord", RpcTarget::All, {cid});
    world_.Send(*cid_, "RPCShowHint", RpcTarget::All,
                {std::string("fake"), std::vector<std::string>{"fake"}});
    world_.Send(*cid_, "RPCAddUserScore", RpcTarget::All, {cid, 1000});
    world_.Send(*cid_, "RPCWrongAnswer", RpcTarget::All, {ben});
    world_.Send(*cid_, "RPCHideHeader", RpcTarget::All);
    world_.Send(*cid_, "RPCGameEnded", RpcTarget::All);
    world_.Send(*cid_, "RPCShowPreviousWord", RpcTarget::All, {std::string("secret")});
    // Not the artist: no word from Cid; a guess in Ben's name is not Ben's.
    world_.Send(*cid_, "RPCWordPicked", RpcTarget::MasterClient,
                {std::string("fake"), 4, std::vector<std::string>{"fake"}});
    // The word is the right one, so only the mismatch between the sender, Cid, and the named
    // guesser, Ben, can have it refused.
    world_.Send(*cid_, "RPCCheckIfWordCorrect", RpcTarget::MasterClient,
                {Master().wordPicked, ben});
    // The artist cannot guess its own word.
    world_.Send(*ann_, "RPCCheckIfWordCorrect", RpcTarget::MasterClient,
                {Master().wordPicked, ann});
    // A score announcement through Ann's object, sent by Cid.
    for (GameObject* o : With(*cid_, [&] { return FindPlayerObjects(*cid_); })) {
        auto* p = o->GetComponent<PlayerScript>();
        if (p->userIndex == ann)
            With(*cid_, [&] { p->view()->RPC("RPCAnimateScore", RpcTarget::All, {500, 0}); });
    }
    // Wrong argument types.
    world_.Send(*cid_, "RPCAddUserScore", RpcTarget::All, {std::string("x"), 1.5f});
    world_.Advance(1.5);
    EXPECT_EQ(All(), before);
    // Equal snapshots would also result from calls that never arrived. These log lines show that
    // they did arrive and were ignored.
    EXPECT_TRUE(ben_->log().Contains("Ignored RPCPickAWord from " + std::to_string(cid)));
    EXPECT_TRUE(cid_->log().Contains("Ignored RPCGameEnded from " + std::to_string(cid)));
    EXPECT_TRUE(ann_->log().Contains("Ignored RPCWordPicked from " + std::to_string(cid)));
    EXPECT_TRUE(ben_->log().Contains("Ignored RPCAnimateScore from " + std::to_string(cid)));
    // The genuine guess still counts.
    world_.Guess(*cid_, Master().wordPicked);
    world_.Advance(1);
    // About 2 seconds into the turn the counter is near 58, above 60 - 10, so the first correct
    // guess earns 100 + 25. Had the forged guess counted for Ben, Cid would be second and get 80 +
    // 25 = 105.
    EXPECT_EQ(RoundWorld::Me(*cid_)->score, 125);
}

TEST_F(Trust, TheArtistsWordIsBounded) {
    // Ben chooses in turn 1 and sends words out of bounds first.
    ASSERT_TRUE(world_.RunUntil([&] { return !Master().wordPicked.empty(); }));
    // Must come before the turn changes, or Ben's client would choose a word itself and the calls
    // below would come too late.
    tap_ = false;
    // With one second left the turn ends almost at once, and Ben is next in the order.
    Master().counter = 1;
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Panel(*ben_) != nullptr; }));
    const std::vector<std::string> four{"a", "b", "c", "d"};
    // Each of these four calls breaks one bound: multiplier 5 is above 4, -1 is below 0, five
    // words are more than four, and 65 characters are more than 64.
    world_.Send(*ben_, "RPCWordPicked", RpcTarget::MasterClient, {std::string("a"), 5, four});
    world_.Send(*ben_, "RPCWordPicked", RpcTarget::MasterClient, {std::string("a"), -1, four});
    world_.Send(*ben_, "RPCWordPicked", RpcTarget::MasterClient,
                {std::string("a"), 2, std::vector<std::string>{"a", "b", "c", "d", "e"}});
    world_.Send(*ben_, "RPCWordPicked", RpcTarget::MasterClient, {std::string(65, 'a'), 2, four});
    world_.Advance(0.5);
    EXPECT_EQ(Master().wordPicked, "");
    EXPECT_FALSE(Master().IsTaskRunning("StartCountDown"));
    // Within bounds it is taken, once.
    world_.Send(*ben_, "RPCWordPicked", RpcTarget::MasterClient, {std::string(64, 'a'), 4, four});
    world_.Send(*ben_, "RPCWordPicked", RpcTarget::MasterClient, {std::string("b"), 1, four});
    world_.Advance(0.5);
    EXPECT_EQ(Master().wordPicked, std::string(64, 'a'));
    EXPECT_EQ(Master().wordMulti, 4);
}

TEST_F(Trust, StreamsThatDisagreeWithTheRelayAreNotBelieved) {
    world_.Advance(1);
    const int cid = RoundWorld::Actor(*cid_);
    PlayerScript* cidOnBen = nullptr;
    for (GameObject* o : With(*ben_, [&] { return FindPlayerObjects(*ben_); }))
        if (o->GetComponent<PlayerScript>()->userIndex == cid)
            cidOnBen = o->GetComponent<PlayerScript>();
    ASSERT_NE(cidOnBen, nullptr);
    const std::string cidUser = cidOnBen->userID;
    const Snapshot before = Take(*ben_);
    With(*ben_, [&] {
        // Hands the values directly to Ben's copy of Cid's player object, with Cid as the sender,
        // so the check is tested without the relay in between.
        auto feed = [&](NetArgs values) {
            NetStream stream = NetStream::Reader(std::move(values));
            cidOnBen->OnSerializeView(stream, cid);
        };
        // Another player's identity, another actor number, a name too long.
        feed({std::string("Cid"), std::string("someone-else"), 900, cid, 1, true, true});
        feed({std::string("Cid"), cidUser, 900, cid + 1, 1, true, true});
        feed({std::string(65, 'x'), cidUser, 900, cid, 1, true, true});
        feed({std::string("Cid"), cidUser, std::string("900"), cid, 1, true, true});
        // The round state from a player who is not the master client.
        NetStream round = NetStream::Reader({0, false, std::string("x"), cid, 0});
        RoundWorld::Game(*ben_)->OnSerializeView(round, cid);
    });
    EXPECT_EQ(Take(*ben_), before);
    EXPECT_EQ(cidOnBen->userID, cidUser);
}

TEST_F(Trust, ScoresSaturate) {
    PlayerScript& me = *RoundWorld::Me(*ben_);
    With(*ben_, [&] {
        // Five below the maximum plus 100 would overflow a 32-bit int; the score has to stop at
        // the maximum instead.
        me.score = std::numeric_limits<int32_t>::max() - 5;
        me.AddScore(100);
    });
    EXPECT_EQ(me.score, std::numeric_limits<int32_t>::max());
}

TEST_F(Trust, RepeatedAndFloodedGuessesNeitherPayTwiceNorCloseTheMasterClient) {
    // Ann draws; Cid sends the right word again and again, Ben and Cid flood wrong guesses at
    // 90 a second each.
    ASSERT_TRUE(world_.RunUntil([&] { return !Master().wordPicked.empty(); }));
    const std::string word = Master().wordPicked;
    for (int i = 0; i < 3; ++i)
        world_.Guess(*cid_, word);
    world_.Advance(0.5);
    EXPECT_EQ(RoundWorld::Me(*cid_)->score, 125);
    const int artistPoints = RoundWorld::Me(*ann_)->score;
    EXPECT_GT(artistPoints, 0);
    // The counter drops to 3 once everybody has guessed. A repeat by Cid counted as another
    // guesser would therefore cut Ben's turn short.
    EXPECT_GT(Master().counter, 3) << "the turn goes on for Ben";
    for (int step = 0; step < 6 * 60; ++step) {
        // One guess on even steps and two on odd ones average 1.5 a step, which at 60 steps a
        // second gives the 90 a second. Over 6 seconds that is 540 from each player, while the
        // limits allow about 4 + 2 * 6 = 16 to be judged.
        for (int k = 0; k < (step % 2 ? 2 : 1); ++k) {
            world_.Guess(*ben_, "wrong" + std::to_string(step));
            world_.Guess(*cid_, "wrong" + std::to_string(step));
        }
        world_.Step();
    }
    world_.Advance(0.5);
    EXPECT_TRUE(RoundWorld::Net(*ann_).InRoom()) << world_.Logs();
    EXPECT_TRUE(RoundWorld::Net(*ann_).IsMasterClient());
    EXPECT_EQ(RoundWorld::Me(*ann_)->score, artistPoints);
    EXPECT_FALSE(Master().didGameEnd);
    EXPECT_TRUE(
        ann_->log().Contains("Dropping guesses from " + std::to_string(RoundWorld::Actor(*ben_))));
    // Ben's honest guess, after the flood, still counts.
    world_.Advance(3);
    // At 2 guesses a second, the 3 seconds just waited restore enough allowance for this one. The
    // turn is now about 10 seconds old, close to the band edge at 50, so the exact score depends
    // on timing and only a positive one is required.
    world_.Guess(*ben_, word);
    world_.Advance(1);
    EXPECT_GT(RoundWorld::Me(*ben_)->score, 0);
}

TEST_F(Trust, AStreamedScoreIsBelievedOnlyUpToTheMasterClientsAwards) {
    ASSERT_TRUE(world_.RunUntil([&] { return !Master().wordPicked.empty(); }));
    const int cid = RoundWorld::Actor(*cid_);
    // Finds the given client's own copy of Cid's player object, or null if it has none.
    auto cidOn = [&](Runtime& rt) {
        for (GameObject* o : With(rt, [&] { return FindPlayerObjects(rt); }))
            if (o->GetComponent<PlayerScript>()->userIndex == cid)
                return o->GetComponent<PlayerScript>();
        return static_cast<PlayerScript*>(nullptr);
    };
    // Cid's own client streams a winning score for Cid.
    RoundWorld::Me(*cid_)->score = 5000;
    // 5000 is above the winning score of 1000, so Cid's client is made to test for the end of the
    // game with its false score.
    With(*cid_, [&] { RoundWorld::Game(*cid_)->CheckIfRoundEnded(); });
    world_.Advance(2);
    for (Runtime* rt : {ann_, ben_}) {
        ASSERT_TRUE(cidOn(*rt));
        // The master client has awarded Cid nothing yet, so the others go on showing 0.
        EXPECT_EQ(cidOn(*rt)->score, 0);
        EXPECT_FALSE(RoundWorld::Game(*rt)->didGameEnd);
    }
    // Points the master client gives are believed.
    RoundWorld::Me(*cid_)->score = 0;
    world_.Guess(*cid_, Master().wordPicked);
    world_.Advance(2);
    for (Runtime* rt : {ann_, ben_})
        EXPECT_EQ(cidOn(*rt)->score, 125);
}

TEST_F(Trust, AnArtistThatNeverChoosesLosesItsTurn) {
    // Ann's turn ends; Ben's client shows the panel and then goes silent.
    ASSERT_TRUE(world_.RunUntil([&] { return !Master().wordPicked.empty(); }));
    tap_ = false;
    Master().counter = 1;
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Panel(*ben_) != nullptr; }));
    // Stops the task by its name, so the string must match the name it was started under. Without
    // this Ben's client could still act on its own choice time.
    With(*ben_, [&] { RoundWorld::Game(*ben_)->StopTask("IEPickAWorld"); });
    const int ben = RoundWorld::Actor(*ben_);
    ASSERT_EQ(Master().userTurnIndex, ben);
    world_.Advance(kWordChoiceSeconds);
    EXPECT_EQ(Master().userTurnIndex, ben) << "the artist has its choice time";
    // The turn passes after 15 + 5 = 20 seconds. 15 have gone by, so the wait of up to 7 more
    // leaves 2 seconds of margin.
    ASSERT_TRUE(
        world_.RunUntil([&] { return Master().userTurnIndex != ben; }, kArtistGraceSeconds + 2))
        << world_.Logs();
    EXPECT_TRUE(ann_->log().Contains("did not choose a word in time"));
    EXPECT_FALSE(Master().didGameEnd);
}

}  // namespace
}  // namespace pendrix
