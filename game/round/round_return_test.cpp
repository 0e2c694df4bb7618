// A player whose link ends in a running game comes back with the relay's token: it keeps its
// points and its place in the turn order, and nobody else can take them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "chat/feed_log.h"
#include "round/round_world.h"

namespace pendrix {
namespace {

class Return : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"Ann", "Ben", "Cid"})
            world_.AddPlayer(name);
        ASSERT_TRUE(world_.Connect());
        ASSERT_TRUE(world_.IntoRoom()) << world_.Logs();
        ASSERT_TRUE(world_.StartGame(100000, 60)) << world_.Logs();
        auto players = world_.players();
        ann_ = players[0], ben_ = players[1], cid_ = players[2];
        ASSERT_TRUE(RoundWorld::Net(*ann_).IsMasterClient());
        order_ = RoundWorld::Game(*ann_)->TurnOrder();
        ASSERT_EQ(order_, (std::vector<int>{1, 2, 3}));
        world_.SetScore(*ben_, 300);
        world_.SetScore(*cid_, 50);
        ASSERT_TRUE(world_.RunUntil([&] { return ScoreOn(*ann_, 2) == 300; })) << world_.Logs();
    }
    // The score that `viewer` shows for `actor`'s player object; -1 when it has none.
    static int ScoreOn(Runtime& viewer, int actor) {
        for (GameObject* o : With(viewer, [&] { return FindPlayerObjects(viewer); }))
            if (auto* p = o->GetComponent<PlayerScript>(); p->userIndex == actor) return p->score;
        return -1;
    }
    // Ben's link ends; a new client comes back in his place with the token he had.
    Runtime& BenReturns() {
        std::optional<NetRejoinPass> pass = RoundWorld::Net(*ben_).RejoinPass();
        EXPECT_TRUE(pass);
        world_.Remove(*ben_);
        EXPECT_TRUE(
            world_.RunUntil([&] { return RoundWorld::Net(*ann_).PlayerList().size() == 2; }));
        Runtime& back = world_.AddPlayer("Ben");
        EXPECT_TRUE(world_.RunUntil([&] { return RoundWorld::Net(back).InLobby(); }));
        With(back, [&] { RoundWorld::Net(back).RejoinRoom(*pass); });
        return back;
    }

    RoundWorld world_{0};
    Runtime *ann_ = nullptr, *ben_ = nullptr, *cid_ = nullptr;
    std::vector<int> order_;
};

TEST_F(Return, APlayerWhoComesBackKeepsItsPointsAndItsPlace) {
    Runtime& back = BenReturns();
    ASSERT_TRUE(world_.RunUntil([&] {
        PlayerScript* me = RoundWorld::Me(back);
        return me && me->score == 300 && ScoreOn(*ann_, me->userIndex) == 300 &&
               ScoreOn(*cid_, me->userIndex) == 300;
    })) << world_.Logs();
    int actor = RoundWorld::Actor(back);
    EXPECT_EQ(actor, 4);
    EXPECT_EQ(RoundWorld::Game(*ann_)->TurnOrder(), (std::vector<int>{1, 4, 3}))
        << "Ben's place, not the end of the order";
    auto lines = FeedLog::Of(*cid_).lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const FeedLine& l) { return l.text == "Ben is back"; }));
}

TEST_F(Return, APlayerWhoLeavesARunningGameIsOfferedTheWayBack) {
    // The leave button: the way back opens, the player is in the menu.
    With(*ben_, [&] {
        RoundWorld::Lobby(*ben_)->NoteLeavingGame(false);
        RoundWorld::Net(*ben_).LeaveRoom();
        ben_->LoadScene("Menu");
    });
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Net(*ben_).InLobby(); }));
    NetworkLobby& lobby = *RoundWorld::Lobby(*ben_);
    ASSERT_TRUE(With(*ben_, [&] { return lobby.CanRejoin(); }));
    EXPECT_EQ(lobby.RejoinRoomName(), "room");
    With(*ben_, [&] { lobby.Rejoin(); });
    ASSERT_TRUE(world_.RunUntil([&] {
        PlayerScript* me = RoundWorld::Me(*ben_);
        return me && me->score == 300 && ScoreOn(*ann_, me->userIndex) == 300;
    })) << world_.Logs();
    EXPECT_FALSE(With(*ben_, [&] { return lobby.CanRejoin(); })) << "the pass has served";

    // Once the game is over there is nothing to go back to.
    With(*ben_, [&] {
        RoundWorld::Game(*ben_)->didGameEnd = true;
        lobby.NoteLeavingGame(false);
    });
    EXPECT_FALSE(With(*ben_, [&] { return lobby.CanRejoin(); }));
}

TEST_F(Return, ALinkThatComesBackGoesBackIntoTheGameAtOnce) {
    int before = RoundWorld::Actor(*ben_);
    // The link ends under the game; the connection owner reconnects a second later by itself.
    With(*ben_, [&] { RoundWorld::Net(*ben_).Disconnect(); });
    ASSERT_TRUE(world_.RunUntil(
        [&] {
            PlayerScript* me = RoundWorld::Me(*ben_);
            return RoundWorld::Net(*ben_).InRoom() && RoundWorld::Actor(*ben_) != before && me &&
                   me->score == 300 && ScoreOn(*ann_, me->userIndex) == 300;
        },
        30))
        << world_.Logs();
    EXPECT_EQ(ben_->activeScene(), "Game");
    EXPECT_EQ(RoundWorld::Game(*ann_)->TurnOrder(),
              (std::vector<int>{1, RoundWorld::Actor(*ben_), 3}));
}

TEST_F(Return, NobodyElseTakesThePointsOfAPlayerWhoLeft) {
    world_.Remove(*ben_);
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Net(*ann_).PlayerList().size() == 2; }));
    // Cid tells itself, as if it were the master client, that it came back as Ben.
    world_.Send(*cid_, "RPCWelcomeBack", RpcTarget::All, {int32_t(2), int32_t(300)});
    // And streams Ben's points as its own.
    With(*cid_, [&] { RoundWorld::Me(*cid_)->score = 350; });
    world_.Advance(2);
    EXPECT_EQ(ScoreOn(*ann_, 3), 50) << "the others believe only the master client's awards";
    // A stranger who joins by name is a new player with no points.
    Runtime& eve = world_.AddPlayer("Eve");
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Net(eve).InLobby(); }));
    With(eve, [&] { RoundWorld::Net(eve).JoinRoom("room"); });
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Me(eve) != nullptr; }, 30))
        << world_.Logs();
    world_.Advance(2);
    EXPECT_EQ(RoundWorld::Me(eve)->score, 0);
    EXPECT_EQ(ScoreOn(*ann_, RoundWorld::Actor(eve)), 0);
}

}  // namespace
}  // namespace pendrix
