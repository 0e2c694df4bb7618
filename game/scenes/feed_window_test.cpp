// The room feed, chat, a vote and the way back in a real window (run under a virtual X server):
// a guesser who sees the others' guesses and its own close one, a player who guessed and chats
// with the artist, a vote in progress, the menu's rejoin card and the turn it leads back to,
// and the waiting room's chat. Each capture is kept beside the test binary.
#include <gtest/gtest.h>

#include <cstdlib>

#include "chat/feed_log.h"
#include "ingame/friend_script.h"
#include "ingame/guess_input.h"
#include "rooms/network_lobby.h"
#include "rooms/room_options_script.h"
#include "round/room_chat.h"
#include "round/text.h"
#include "scenes/game_scene_testing.h"
#include "scenes/leave_game.h"
#include "scenes/menu_scene.h"
#include "scenes/player_actions.h"
#include "scenes/room_options_scene.h"
#include "scenes/window_testing.h"

namespace pendrix {
namespace {

using namespace game_scene_testing;
using namespace window_testing;

bool Shows(Runtime& rt, const std::string& text) {
    for (const FeedLine& line : FeedLog::Of(rt).lines())
        if (line.text == text) return true;
    return false;
}

// A wobbly sun in the middle of the canvas.
void DrawSun(RoundWorld& world, Runtime& artist) {
    for (int i = 0; i <= 24; ++i) {
        Vec2 p{-245 + 90 * std::cos(i * 0.2618f), -8 + 90 * std::sin(i * 0.2618f)};
        artist.input().SetPointer(artist.screen().WorldToScreen(p), true);
        world.Step();
    }
    artist.input().SetPointer({0, 0}, false);
    world.Step();
}

class FeedWindow : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    }
};

TEST_F(FeedWindow, GuessesTheCloseHintChatAVoteAndTheWayBack) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(JoinRealScene(world, {"Ann", "Ben", "Cid", "Dee"}));
    // Dee's menu is the real one, for the rejoin card.
    Runtime& dee = *world.players()[3];
    With(dee, [&] { RegisterGameScenes(dee); });
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    GameScript& master = *RoundWorld::Game(*world.Master());
    ASSERT_TRUE(world.RunUntil([&] { return !master.wordPicked.empty(); }, 30));
    world.Advance(0.3);
    const std::string word = master.wordPicked;
    Runtime& artist = *world.ClientOf(master.userTurnIndex);
    std::vector<Runtime*> guessers;
    for (Runtime* rt : world.players())
        if (rt != &artist) guessers.push_back(rt);
    ASSERT_EQ(guessers.size(), 3u);
    Runtime &first = *guessers[0], &close = *guessers[1], &third = *guessers[2];
    DrawSun(world, artist);

    auto guess = [&](Runtime& rt, const std::string& text) {
        With(rt, [&] { SendWord(*RoundWorld::Game(rt), text); });
        world.Advance(0.6);
    };
    guess(first, "the sun");
    guess(third, "orange");
    guess(first, "a ball?");
    std::string near = word.substr(0, word.size() - 1) + (word.back() == 'x' ? "y" : "x");
    guess(close, near);
    guess(third, "circle");
    ASSERT_TRUE(Shows(close, "'" + near + "' is close!"));
    ASSERT_FALSE(Shows(first, "'" + near + "' is close!"));
    world.Advance(3.2);  // the picture reaches the guessers
    ASSERT_TRUE(Shoot(close, "tests/feed_close.png"));

    // The first guesser finds the word and chats with the artist; the others see neither line.
    guess(first, word);
    With(first, [&] { SendWord(*RoundWorld::Game(first), "nice sun!"); });
    world.Advance(0.5);
    With(artist, [&] { SendChat(artist, "thank you :)"); });
    world.Advance(0.5);
    const std::string firstName = RoundWorld::Net(first).LocalPlayer()->nickName;
    EXPECT_TRUE(Shows(artist, firstName + ": nice sun!"));
    EXPECT_FALSE(Shows(third, firstName + ": nice sun!"));
    world.Advance(2);
    ASSERT_TRUE(Shoot(first, "tests/feed_guessed_chat.png"));
    ASSERT_TRUE(Shoot(artist, "tests/feed_artist.png"));

    // A vote against the third guesser, with the card open on the close guesser's screen.
    int target = RoundWorld::Actor(third);
    PlayerActions* actions = With(close, [&] { return close.FindObjectOfType<PlayerActions>(); });
    ASSERT_TRUE(actions);
    With(close, [&] {
        for (auto& entry : RoundWorld::Game(close)->friendScripts)
            if (entry->userIndex == target)
                actions->Toggle(target, entry->gameObject().localPosition.x);
        actions->Vote();
    });
    world.Advance(0.6);
    EXPECT_EQ(actions->txtVote->text, "Voted: 1 of 2");
    ASSERT_TRUE(Shoot(close, "tests/feed_vote.png"));

    // Dee leaves the running game: the menu offers the way back.
    With(dee, [&] { dee.FindObjectOfType<LeaveGame>()->Leave(); });
    ASSERT_TRUE(world.RunUntil([&] { return RoundWorld::Net(dee).InLobby(); }));
    world.Advance(1.5);
    NetworkLobby* lobby = RoundWorld::Lobby(dee);
    ASSERT_TRUE(lobby);
    EXPECT_TRUE(With(dee, [&] { return lobby->CanRejoin(); }));
    ASSERT_TRUE(Shoot(dee, "tests/feed_rejoin_card.png"));

    // Back in the running turn: the header shows the word's blanks again, beside the timer.
    With(dee, [&] { lobby->Rejoin(); });
    ASSERT_TRUE(world.RunUntil([&] {
        GameScript* game = RoundWorld::Game(dee);
        return game && !game->wordPicked.empty() && game->txtWordPicked &&
               !game->txtWordPicked->text.empty();
    })) << world.Logs();
    int letters = 0;
    EXPECT_EQ(RoundWorld::Game(dee)->txtWordPicked->text,
              &artist == &dee ? word : BuildHint(word, &letters));
    world.Advance(3.5);
    ASSERT_TRUE(Shoot(dee, "tests/feed_rejoined.png"));
}

TEST_F(FeedWindow, LetterHintsOpenInTheSecondHalfOfATurn) {
    RoundWorld world(0);
    for (const char* name : {"Ann", "Ben", "Cid"})
        UseRealScene(world.AddPlayer(name));
    ASSERT_TRUE(world.Connect());
    for (Runtime* rt : world.players()) {
        GivePictures(*rt);
        GiveWords(*rt);
    }
    ASSERT_TRUE(world.IntoRoom("Hints", {{kLetterHintsProperty, NetValue(int32_t{1})}}));
    ASSERT_TRUE(world.StartGame(1000, 40)) << world.Logs();
    GameScript& master = *RoundWorld::Game(*world.Master());
    ASSERT_TRUE(world.RunUntil([&] { return !master.wordPicked.empty(); }, 30));
    world.Advance(0.5);
    Runtime* guesser = nullptr;
    for (Runtime* rt : world.players())
        if (RoundWorld::Actor(*rt) != master.userTurnIndex) guesser = rt;
    GameScript& game = *RoundWorld::Game(*guesser);
    int letters = 0;
    const std::string blank = BuildHint(master.wordPicked, &letters);
    EXPECT_EQ(game.txtWordPicked->text, blank) << "nothing in the first half";
    master.counter = 3;  // late in the turn
    world.Advance(1.2);
    EXPECT_EQ(game.txtWordPicked->text,
              BuildHintWithLetters(master.wordPicked, letters / 2, nullptr));
    if (letters >= 2) {
        EXPECT_NE(game.txtWordPicked->text, blank);
    }
    ASSERT_TRUE(Shoot(*guesser, "tests/feed_letter_hints.png"));
}

TEST_F(FeedWindow, TheWaitingRoomChats) {
    RoundWorld world(0);
    for (const char* name : {"Ann", "Ben", "Cid"}) {
        Runtime& rt = world.AddPlayer(name);
        With(rt, [&] { RegisterRoomOptionsScene(rt); });
    }
    ASSERT_TRUE(world.Connect());
    for (Runtime* rt : world.players())
        With(*rt, [&] { RoundWorld::Engine(*rt)->profileImages = MakeProfileImages(); });
    ASSERT_TRUE(world.IntoRoom("Den")) << world.Logs();
    world.Advance(1);
    auto players = world.players();
    With(*players[1], [&] { SendChat(*players[1], "hi all! ready?"); });
    world.Advance(0.3);
    With(*players[0], [&] { SendChat(*players[0], "one more and we start"); });
    world.Advance(0.3);
    With(*players[2], [&] { SendChat(*players[2], "what the fuck is this room name"); });
    world.Advance(0.5);
    EXPECT_TRUE(Shows(*players[0], "Cid: what the **** is this room name"));
    ASSERT_TRUE(Shoot(*players[0], "tests/feed_waiting_room.png"));
}

}  // namespace
}  // namespace pendrix
