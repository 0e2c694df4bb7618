// The room feed and chat in a running game on the real relay core: what each player sees of the
// others' guesses, the close hint, who guessed, the end of a turn, chat among the players who
// know the word, and what forged or flooded calls leave behind (nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chat/feed_log.h"
#include "chat/talk_limits.h"
#include "round/kick_vote.h"
#include "round/room_chat.h"
#include "round/round_world.h"

namespace pendrix {
namespace {

std::vector<std::string> FeedOf(Runtime& rt) {
    std::vector<std::string> out;
    for (const FeedLine& line : FeedLog::Of(rt).lines())
        out.push_back(line.text);
    return out;
}

bool Shows(Runtime& rt, const std::string& text) {
    auto lines = FeedOf(rt);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Any line that holds `part`.
bool Mentions(Runtime& rt, const std::string& part) {
    auto lines = FeedOf(rt);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

std::string Dump(Runtime& rt) {
    std::string out;
    for (const std::string& l : FeedOf(rt))
        out += "  | " + l + "\n";
    return out;
}

// Four players in a game whose only word is "narwhal"; Ann (the master client) draws first.
class Feed : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"Ann", "Ben", "Cid", "Dee"})
            world_.AddPlayer(name);
        ASSERT_TRUE(world_.Connect());
        ASSERT_TRUE(world_.IntoRoom()) << world_.Logs();
        ASSERT_TRUE(world_.StartGame(100000, 60)) << world_.Logs();
        world_.GiveWords({{"narwhal", 2}});
        auto players = world_.players();
        ann_ = players[0], ben_ = players[1], cid_ = players[2], dee_ = players[3];
        ASSERT_TRUE(world_.RunUntil([&] {
            for (Runtime* rt : world_.players())
                if (RoundWorld::Game(*rt)->wordPicked.empty()) return false;
            return true;
        })) << world_.Logs();
        ASSERT_EQ(RoundWorld::Game(*ann_)->userTurnIndex, RoundWorld::Actor(*ann_));
    }
    void Settle() { world_.Advance(0.5); }
    bool Chat(Runtime& rt, const std::string& text) {
        return With(rt, [&] { return SendChat(rt, text); });
    }
    std::vector<Runtime*> All() const { return {ann_, ben_, cid_, dee_}; }

    RoundWorld world_{0};
    Runtime *ann_ = nullptr, *ben_ = nullptr, *cid_ = nullptr, *dee_ = nullptr;
};

TEST_F(Feed, EveryoneSeesWrongGuessesButNeverTheWord) {
    struct Case {
        const char* guess;
        const char* everyone;  // the line all four see; nullptr: nobody sees it
        const char* guesser;   // the line only the guesser sees
    } cases[] = {
        {"  zebra   fish ", "Ben: zebra fish", nullptr},
        {"what the fuck", "Ben: what the ****", nullptr},  // a hidden word
        {"narwhall", nullptr, "'narwhall' is close!"},     // one letter extra
        {"NARWAHL", nullptr, "'NARWAHL' is close!"},       // two swapped
        {"is it a narwhal?", nullptr, nullptr},            // the word inside a longer guess
        {"narwhals", nullptr, "'narwhals' is close!"},
    };
    for (const Case& c : cases) {
        size_t before = FeedLog::Of(*ann_).lines().size();
        world_.Guess(*ben_, c.guess);
        Settle();
        for (Runtime* rt : All()) {
            if (c.everyone) {
                EXPECT_TRUE(Shows(*rt, c.everyone)) << c.guess << "\n" << Dump(*rt);
            }
            if (c.guesser) {
                EXPECT_EQ(Shows(*rt, c.guesser), rt == ben_) << c.guess << "\n" << Dump(*rt);
            }
        }
        if (!c.everyone) {
            EXPECT_EQ(FeedLog::Of(*ann_).lines().size(), before) << c.guess;
        }
    }
    // The phone keyboard's blanks around a right guess: right, and announced without the word.
    world_.Guess(*cid_, "  NARWHAL ");
    Settle();
    for (Runtime* rt : All())
        EXPECT_TRUE(Shows(*rt, "Cid guessed the word!")) << Dump(*rt);
    // Said again by the one who has guessed: no line, no points.
    int score = RoundWorld::Me(*cid_)->score;
    world_.Guess(*cid_, "narwhal");
    world_.Guess(*cid_, "narwhal!");
    Settle();
    EXPECT_EQ(RoundWorld::Me(*cid_)->score, score);
    EXPECT_FALSE(Mentions(*dee_, "narwhal")) << Dump(*dee_);

    // The end of the turn: the word, then the points of the turn, the best first.
    RoundWorld::Game(*ann_)->counter = 1;
    ASSERT_TRUE(world_.RunUntil([&] { return Shows(*dee_, "The word was narwhal"); }))
        << Dump(*dee_);
    for (Runtime* rt : All()) {
        auto lines = FeedOf(*rt);
        auto word = std::find(lines.begin(), lines.end(), "The word was narwhal");
        ASSERT_NE(word, lines.end());
        ASSERT_NE(word + 1, lines.end());
        EXPECT_EQ(*(word + 1), "Cid +125,  Ann +70") << Dump(*rt);
    }
}

TEST_F(Feed, ForgedFeedLinesAndHintsChangeNothing) {
    // A player that is not the master client speaks for another, or hands out hints.
    world_.Send(*ben_, "RPCFeedGuess", RpcTarget::All, {RoundWorld::Actor(*cid_), "I cheat"});
    world_.Send(*ben_, "RPCGuessIsClose", RpcTarget::All, {"narwha"});
    // The master client itself, with arguments out of their bounds.
    world_.Send(*ann_, "RPCFeedGuess", RpcTarget::All, {int32_t(99), "nobody"});
    world_.Send(*ann_, "RPCFeedGuess", RpcTarget::All,
                {RoundWorld::Actor(*cid_), std::string(200, 'a')});
    Settle();
    for (Runtime* rt : All()) {
        EXPECT_FALSE(Mentions(*rt, "cheat")) << Dump(*rt);
        EXPECT_FALSE(Mentions(*rt, "close")) << Dump(*rt);
        EXPECT_FALSE(Mentions(*rt, "nobody")) << Dump(*rt);
        EXPECT_FALSE(Mentions(*rt, "aaaa")) << Dump(*rt);
    }
}

TEST_F(Feed, WhileTheWordIsDrawnOnlyThoseWhoKnowItTalk) {
    world_.Guess(*ben_, "narwhal");
    Settle();
    // Ben has guessed, Ann draws: they talk; Cid and Dee never receive it.
    EXPECT_TRUE(Chat(*ben_, "easy one"));
    EXPECT_TRUE(Chat(*ann_, "thanks"));
    Settle();
    for (Runtime* rt : {ann_, ben_}) {
        EXPECT_TRUE(Shows(*rt, "Ben: easy one")) << Dump(*rt);
        EXPECT_TRUE(Shows(*rt, "Ann: thanks")) << Dump(*rt);
    }
    for (Runtime* rt : {cid_, dee_}) {
        EXPECT_FALSE(Mentions(*rt, "easy one")) << Dump(*rt);
        EXPECT_FALSE(Mentions(*rt, "thanks")) << Dump(*rt);
    }
    // Cid has not guessed: its client does not send, and a forged line to everyone on its own
    // player object is dropped by everyone.
    EXPECT_FALSE(Chat(*cid_, "it is a narwhal"));
    With(*cid_, [&] {
        calls::Send<calls::RPCChat>(RoundWorld::Me(*cid_)->GetComponent<NetworkView>(),
                                    RpcTarget::All, std::string("it is a narwhal"));
    });
    // Ben's line forged on Dee's player object: the relay stamps Ben, the object is Dee's.
    With(*ben_, [&] {
        for (GameObject* o : FindPlayerObjects(*ben_))
            if (o->GetComponent<PlayerScript>()->userIndex == RoundWorld::Actor(*dee_))
                calls::Send<calls::RPCChat>(o->GetComponent<NetworkView>(), RpcTarget::All,
                                            std::string("Dee says hi"));
    });
    Settle();
    for (Runtime* rt : All()) {
        EXPECT_FALSE(Mentions(*rt, "it is a narwhal")) << Dump(*rt);
        EXPECT_FALSE(Mentions(*rt, "Dee says hi")) << Dump(*rt);
    }

    // Past the rate: a burst goes out, the rest waits; a line too long is not sent.
    int sent = 0;
    for (int i = 0; i < 10; ++i)
        sent += Chat(*ben_, "line " + std::to_string(i));
    EXPECT_EQ(sent, static_cast<int>(kMessageBurst) - 1);  // one went out above
    EXPECT_TRUE(Shows(*ben_, "Slow down a little"));
    world_.Advance(1 / kMessagesPerSecond + 0.1);
    EXPECT_FALSE(Chat(*ben_, std::string(kMaxMessageLength + 1, 'x')));
    EXPECT_TRUE(Chat(*ben_, "what the fuck"));
    Settle();
    EXPECT_TRUE(Shows(*ann_, "Ben: what the ****")) << Dump(*ann_);

    // Ann mutes Ben on her own screen only.
    FeedLog::Of(*ann_).SetMuted(RoundWorld::Actor(*ben_), true);
    world_.Advance(1 / kMessagesPerSecond + 0.1);
    EXPECT_TRUE(Chat(*ben_, "still there?"));
    Settle();
    EXPECT_FALSE(Shows(*ann_, "Ben: still there?"));
    EXPECT_TRUE(Shows(*ben_, "Ben: still there?"));
}

TEST_F(Feed, AFloodOfChatIsCutAtTheRateOnEveryReceiver) {
    world_.Guess(*ben_, "narwhal");
    Settle();
    // A client that skips its own rate: the receivers keep only what the rate allows.
    With(*ben_, [&] {
        auto* view = RoundWorld::Me(*ben_)->GetComponent<NetworkView>();
        for (int i = 0; i < 30; ++i)
            calls::SendTo<calls::RPCChat>(view, RoundWorld::Actor(*ann_),
                                          "spam " + std::to_string(i));
    });
    Settle();
    long shown = std::count_if(FeedLog::Of(*ann_).lines().begin(), FeedLog::Of(*ann_).lines().end(),
                               [](const FeedLine& l) { return l.text.rfind("Ben: spam", 0) == 0; });
    EXPECT_EQ(shown, static_cast<long>(kMessageBurst) + 2);
}

KickVote& VotesOf(Runtime& rt) {
    return *RoundWorld::Game(rt)->GetComponent<KickVote>();
}

TEST_F(Feed, AMajorityOfTheOthersVotesAPlayerOutForGood) {
    int dee = RoundWorld::Actor(*dee_);
    ASSERT_EQ(KickVote::VotesNeeded(4), 2);
    // Dee votes itself, Ben votes twice, a vote against nobody: one vote stands.
    With(*dee_, [&] {
        calls::Send<calls::RPCVoteKick>(RoundWorld::Game(*dee_)->view(), RpcTarget::MasterClient,
                                        dee);
    });
    With(*ben_, [&] { VotesOf(*ben_).VoteAgainst(dee); });
    With(*ben_, [&] {
        calls::Send<calls::RPCVoteKick>(RoundWorld::Game(*ben_)->view(), RpcTarget::MasterClient,
                                        dee);
        calls::Send<calls::RPCVoteKick>(RoundWorld::Game(*ben_)->view(), RpcTarget::MasterClient,
                                        int32_t(77));
    });
    // A player that is not the master client announces a vote that has not happened.
    world_.Send(*cid_, "RPCKickVotes", RpcTarget::All, {dee, int32_t(2), int32_t(2)});
    Settle();
    for (Runtime* rt : All()) {
        EXPECT_EQ(VotesOf(*rt).Standing(dee), (std::pair{1, 2})) << Dump(*rt);
        EXPECT_TRUE(Shows(*rt, "Vote to remove Dee: 1 of 2")) << Dump(*rt);
    }
    EXPECT_EQ(RoundWorld::Net(*ann_).PlayerList().size(), 4u) << "one vote is not a majority";

    With(*cid_, [&] { VotesOf(*cid_).VoteAgainst(dee); });
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Net(*ann_).PlayerList().size() == 3; }))
        << world_.Logs();
    EXPECT_FALSE(RoundWorld::Net(*dee_).InRoom());
    EXPECT_TRUE(Shows(*ben_, "Dee was voted out")) << Dump(*ben_);
    // Out for good: neither by name nor with the pass the relay handed it.
    std::optional<NetRejoinPass> pass = RoundWorld::Net(*dee_).RejoinPass();
    ASSERT_TRUE(world_.RunUntil([&] { return RoundWorld::Net(*dee_).InLobby(); }));
    With(*dee_, [&] { RoundWorld::Net(*dee_).JoinRoom("room"); });
    world_.Advance(2);
    EXPECT_FALSE(RoundWorld::Net(*dee_).InRoom());
    EXPECT_FALSE(pass) << "a player taken out keeps no pass";
    // Its own client neither lists the room nor asks for it again.
    EXPECT_TRUE(RoundWorld::Lobby(*dee_)->WasRemovedFrom("room"));
    With(*dee_, [&] { RoundWorld::Lobby(*dee_)->JoinNamedRoom("room"); });
    world_.Advance(2);
    EXPECT_FALSE(RoundWorld::Net(*dee_).InRoom());
}

}  // namespace
}  // namespace pendrix
