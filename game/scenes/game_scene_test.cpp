// The scene "Game" in simulated rooms on the real relay core: the guess input through a turn,
// the final scores screen, and a whole game whose lifetime scores land on the real web service.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "audio/sound_manager.h"
#include "ingame/friend_button.h"
#include "ingame/friend_script.h"
#include "ingame/guess_input.h"
#include "ingame/players_script.h"
#include "rooms/room_options_script.h"
#include "scenes/game_scene_testing.h"
#include "scenes/room_options_scene.h"
#include "testing/api_client.h"

namespace pendrix {
namespace {

using namespace game_scene_testing;

// The steps the tests share; each test makes its own RoundWorld, so no state passes between them.
// Helpers that assert return void, and a fatal failure leaves only the helper, which is why
// callers wrap them in ASSERT_NO_FATAL_FAILURE.
class GameSceneTest : public testing::Test {
  protected:
    // Every client in the room and in the waiting room, with pictures and (without a web
    // service) words.
    void Join(RoundWorld& world, std::vector<std::string> names, bool giveWords = true) {
        JoinRealScene(world, names, giveWords);
    }

    // Until the master client has the turn's word and every client had time to show it.
    void UntilDrawing(RoundWorld& world) {
        // The master client is looked up once, before the wait, so the wait watches that client's
        // word even if the role were to move meanwhile.
        GameScript& master = *RoundWorld::Game(*world.Master());
        ASSERT_TRUE(world.RunUntil([&] { return !master.wordPicked.empty(); }, 20)) << world.Logs();
        world.Advance(0.2);
    }

    // Counts whole lines that equal the text, so a longer line containing it does not count. Tests
    // use it to tell "once" from "at least once".
    static int CountLines(Runtime& rt, const std::string& text) {
        const auto& lines = rt.log().lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
};

// Gives three clients three roles, artist, desktop guesser and iPhone guesser, and checks the
// field on each. Then it follows what the desktop sends as far as the master client.
TEST_F(GameSceneTest, GuessFieldServesTheGuessersOnlyAndSendsWhatIsTyped) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}));
    Runtime& phone = *world.players()[2];
    // Set before the game starts, so the first turn already treats this client as an iPhone.
    phone.platform().kind = PlatformKind::IPhonePlayer;
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));

    Runtime& master = *world.Master();
    GameScript& masterGame = *RoundWorld::Game(master);
    Runtime& artist = *world.ClientOf(masterGame.userTurnIndex);
    // The roles must not coincide: only with artist and phone on different clients does the loop
    // below leave exactly one client for the desktop.
    ASSERT_NE(&artist, &phone) << "the first artist is the first player object";
    Runtime* desktop = nullptr;
    for (Runtime* rt : world.players())
        if (rt != &artist && rt != &phone) desktop = rt;

    // The artist's field stays disabled, even when asked to show it.
    GameScript& artistGame = *RoundWorld::Game(artist);
    // Asks for the field directly, so the checks prove a refusal and not merely that nobody asked.
    With(artist, [&] { ShowKeyboard(artistGame, true); });
    world.Advance(0.5);
    EXPECT_FALSE(artistGame.txtInput->interactable);
    EXPECT_FALSE(artistGame.txtInput->isFocused());
    EXPECT_FALSE(Keyboard(artist)->keyboard->activeInHierarchy());

    // A guesser on a desktop: the field and the custom keyboard are there and focused.
    GameScript& desktopGame = *RoundWorld::Game(*desktop);
    EXPECT_TRUE(desktopGame.txtInput->interactable);
    EXPECT_TRUE(desktopGame.txtInput->isFocused());
    EXPECT_EQ(desktopGame.inputGameobject->localScale, (Vec3{1, 1, 1}));
    EXPECT_TRUE(Keyboard(*desktop)->keyboard->activeInHierarchy());

    // On an iPhone the field is invisible while the game runs, yet focused for the device's
    // own keyboard.
    GameScript& phoneGame = *RoundWorld::Game(phone);
    // Scale zero hides the field without disabling it, which is why the next two checks can still
    // find it interactable and focused.
    EXPECT_EQ(phoneGame.inputGameobject->localScale, (Vec3{0, 0, 0}));
    EXPECT_TRUE(phoneGame.txtInput->interactable);
    EXPECT_TRUE(phoneGame.txtInput->isFocused());

    // What reaches the master client, from here on.
    std::vector<std::pair<std::string, int>> seen;
    // The handler notes the two arguments of each call, the word and the guesser's number. It is
    // registered after the turn has begun, so the list starts empty.
    With(master, [&] {
        masterGame.view()->RegisterRpc("RPCCheckIfWordCorrect", [&](const RpcCall& call) {
            seen.emplace_back(call.String(0), call.Int(1));
        });
    });
    // Enter in the field sends the typed guess; the field empties and keeps its focus.
    desktop->input().TypeText("Cat");
    // One step between text and key lets the field take in the letters before Enter arrives.
    world.Step();
    desktop->input().PressKey(Key::Enter);
    world.Advance(0.2);
    // The custom keyboard's send key with nothing typed sends an empty guess.
    With(*desktop, [&] { Keyboard(*desktop)->SendWord(); });
    world.Advance(0.2);
    const int guesser = RoundWorld::Actor(*desktop);
    // A fatal check, since the next lines index into the list. Exactly two also means that neither
    // Enter nor the send key sent a guess twice.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("Cat"), guesser));
    EXPECT_EQ(seen[1], std::make_pair(std::string(), guesser));
    EXPECT_EQ(desktopGame.txtInput->text, "");
    // The focus must survive both ways of sending, or the player would have to tap the field
    // before each guess.
    EXPECT_TRUE(desktopGame.txtInput->isFocused());

    // After the game the iPhone's field is visible again.
    With(master, [&] { masterGame.ForceEndGame(); });
    world.Advance(0.2);
    ASSERT_TRUE(phoneGame.didGameEnd);
    // Asks for the field to be put away after the end: it becomes visible at full scale but takes
    // no input.
    With(phone, [&] { ShowKeyboard(phoneGame, false); });
    EXPECT_EQ(phoneGame.inputGameobject->localScale, (Vec3{1, 1, 1}));
    EXPECT_FALSE(phoneGame.txtInput->interactable);
}

// Repeats the same checks on every client, since each must recognise a different entry as its own.
TEST_F(GameSceneTest, OnlyTheOwnEntryIsMarkedAndOpensTheEmoticons) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));
    for (Runtime* rt : world.players()) {
        SCOPED_TRACE(rt->prefs().GetString("Username"));
        GameScript& game = *RoundWorld::Game(*rt);
        const int me = RoundWorld::Actor(*rt);
        int marked = 0;
        for (auto& entry : game.friendScripts) {
            // The row has five entries for three players; those not in use are inactive and carry
            // no player to compare.
            if (!entry->gameObject().activeSelf()) continue;
            bool own = entry->userIndex == me;
            EXPECT_EQ(entry->imgGif->gameObject().activeSelf(), own) << entry->userIndex;
            marked += own;
        }
        // The comparison in the loop would also hold if no entry belonged to this client, so the
        // count makes sure that one does.
        EXPECT_EQ(marked, 1);
        // A tap on someone else's entry does nothing; on the own entry it opens the panel.
        auto tap = [&](bool own) {
            // With own false this taps the entries of both other players, with own true the single
            // entry of this client.
            for (auto& entry : game.friendScripts)
                if (entry->gameObject().activeSelf() && (entry->userIndex == me) == own)
                    With(*rt, [&] {
                        entry->gameObject().FindChild("Tap")->GetComponent<Button>()->Click();
                    });
        };
        tap(false);
        // Half a second is longer than the panel's tween of 0.2 s, so the scale is read at rest
        // and can be compared exactly.
        world.Advance(0.5);
        EXPECT_EQ(game.emoticonsCanvas->localScale.y, 0);
        tap(true);
        world.Advance(0.5);
        EXPECT_EQ(game.emoticonsCanvas->localScale.y, 1);
        // The same tap closes the open panel again.
        tap(true);
        world.Advance(0.5);
        EXPECT_EQ(game.emoticonsCanvas->localScale.y, 0);
    }
}

// What each client shows of the emoticons: for every entry in use, the animation playing in its
// bubble ("" when the bubble is closed).
std::map<int, std::string> Bubbles(Runtime& rt) {
    // The exclamation mark tells an open bubble from a closed one even when no animation is
    // playing: open gives "!" or "Donkey!", closed gives an empty text. Open means that the
    // holder's scale is above zero.
    std::map<int, std::string> shown;
    for (auto& entry : RoundWorld::Game(rt)->friendScripts)
        if (entry->gameObject().activeSelf())
            shown[entry->userIndex] = entry->emojiHolder->localScale.x > 0
                                          ? entry->animEmoji->currentAnimation() + "!"
                                          : "";
    return shown;
}

// Goes through the client's own player object instead of searching the row. The entry must be
// assigned already, as it is once a turn is being drawn.
FriendScript& OwnEntry(Runtime& rt) {
    return *RoundWorld::Me(rt)->friendScript;
}

// Clicks the button itself, so the tap works whether or not the panel is open. The id runs from 1
// to 9, like the button names that BuildEmoticons gives.
void TapEmoticon(Runtime& rt, int id) {
    GameScript& game = *RoundWorld::Game(rt);
    With(rt, [&] {
        game.emoticonsCanvas->FindChild("Emoticon" + std::to_string(id))
            ->GetComponent<Button>()
            ->Click();
    });
}

// Walks one sender through a whole cool-down. With the first emoticon tapped at 0 s, the second
// tap comes at 1.0 s, the closed bubble is checked at 4.7 s and the right to send at 5.7 s.
TEST_F(GameSceneTest, AnEmoticonShowsOnTheSendersEntryOnEveryClientAndOncePerFiveSeconds) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));
    Runtime& ann = *world.players()[0];
    const int sender = RoundWorld::Actor(ann);
    GameScript& game = *RoundWorld::Game(ann);
    // Checks every entry on every client: the sender's must show the given animation and all
    // others must be closed. An empty text therefore demands that no bubble is open anywhere.
    auto expectEverywhere = [&](const std::string& animation) {
        for (Runtime* rt : world.players())
            for (const auto& [actor, shown] : Bubbles(*rt))
                EXPECT_EQ(shown, actor == sender ? animation : "")
                    << rt->prefs().GetString("Username") << " entry " << actor;
    };

    With(ann, [&] { OwnEntry(ann).ShowEmojiesPanel(); });
    world.Advance(0.5);
    ASSERT_EQ(game.emoticonsCanvas->localScale.y, 1);
    TapEmoticon(ann, 2);
    world.Advance(0.5);
    EXPECT_EQ(game.emoticonsCanvas->localScale.y, 0) << "the tap closes the panel";
    expectEverywhere("Donkey!");
    // The badge that invites a tap gives way while the own bubble is open.
    EXPECT_FALSE(OwnEntry(ann).imgGif->gameObject().activeSelf());

    // A second tap within the cool-down still toggles the panel but sends nothing.
    With(ann, [&] { OwnEntry(ann).ShowEmojiesPanel(); });
    world.Advance(0.5);
    TapEmoticon(ann, 4);
    world.Advance(0.5);
    EXPECT_EQ(game.emoticonsCanvas->localScale.y, 0);
    // Still the animation of emoticon 2. Had the second tap gone out, the bubbles would show
    // "laugh!", the animation of emoticon 4.
    expectEverywhere("Donkey!");

    // The bubble closes 4 seconds after it opened, the indicator comes back, and once the five
    // seconds are over the next emoticon goes out.
    world.Advance(3.2);
    // This is 4.7 s after the first tap, between the closing at 4 s and the end of the cool-down
    // at 5 s, so the two limits are told apart.
    expectEverywhere("");
    EXPECT_TRUE(OwnEntry(ann).imgGif->gameObject().activeSelf());
    EXPECT_FALSE(OwnEntry(ann).canSendEmoji);
    world.Advance(1.0);
    ASSERT_TRUE(OwnEntry(ann).canSendEmoji);
    With(ann, [&] { OwnEntry(ann).ShowEmojiesPanel(); });
    world.Advance(0.5);
    TapEmoticon(ann, 4);
    world.Advance(0.5);
    // Emoticon 4 was held back before and goes out now, so the cool-down and not the id decided.
    expectEverywhere("laugh!");
}

// Sends calls that each break one rule and expects every client to show nothing and to log why.
// The last part takes a proper call to a client that has no entry for the sender.
TEST_F(GameSceneTest, EmoticonCallsAreBelievedOnlyForTheSendersOwnEntryAndKnownIds) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));
    Runtime& ann = *world.players()[0];
    Runtime& ben = *world.players()[1];
    Runtime& cid = *world.players()[2];
    // The arguments are the emoticon's id and the number of the entry's player; the text is the
    // reason the log must give.
    struct Forged {
        NetArgs args;
        const char* why;
    };
    // The ids 0 and 10 lie just outside the range from 1 to 9. The last case has a usable number,
    // but as a string, so only its type is wrong.
    const Forged forged[] = {
        {{int32_t(3), int32_t(RoundWorld::Actor(ann))}, "not the sender's own entry"},
        {{int32_t(0), int32_t(RoundWorld::Actor(cid))}, "no such emoticon"},
        {{int32_t(10), int32_t(RoundWorld::Actor(cid))}, "no such emoticon"},
        {{std::string("3"), int32_t(RoundWorld::Actor(cid))}, "bad arguments"},
    };
    for (const Forged& call : forged) {
        // The target is All, so the sender's own client has to refuse the call as well.
        world.Send(cid, "RPCPlayEmojiForPlayer", RpcTarget::All, call.args);
        world.Advance(0.3);
        for (Runtime* rt : world.players()) {
            for (const auto& [actor, shown] : Bubbles(*rt))
                EXPECT_EQ(shown, "") << call.why;
            // Closed bubbles alone would also fit a call that never arrived. The logged line shows
            // that it did and was turned down for the expected reason.
            EXPECT_TRUE(rt->log().Contains("Ignored RPCPlayEmojiForPlayer from " +
                                           std::to_string(RoundWorld::Actor(cid)) + ": " +
                                           call.why))
                << call.why;
        }
    }

    // A client where the sender has no entry yet shows the emoticon nowhere.
    for (auto& entry : RoundWorld::Game(ben)->friendScripts)
        if (entry->userIndex == RoundWorld::Actor(cid)) entry->userIndex = 0;
    // Only Ben's copy of the row was changed above, so his client finds no entry with Cid's number
    // while Ann's still does.
    With(cid, [&] { RoundWorld::Me(cid)->PlayEmoji(9); });
    world.Advance(0.3);
    for (const auto& [actor, shown] : Bubbles(ben))
        EXPECT_EQ(shown, "") << actor;
    // The counter-check: the emoticon did go out, so Ben's empty bubbles come from the missing
    // entry.
    EXPECT_EQ(Bubbles(ann)[RoundWorld::Actor(cid)], "Tarzan!");
}

// Goes through the keyboard's emoticon page twice within one cool-down: the page must return to
// the letters both times, though only the first emoticon is sent.
TEST_F(GameSceneTest, TheKeyboardsEmoticonPageSendsAndGoesBackToTheLetters) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));
    Runtime& master = *world.Master();
    Runtime* guesser = nullptr;
    // Any client but the artist's will do; the loop keeps the last one it meets.
    for (Runtime* rt : world.players())
        if (RoundWorld::Actor(*rt) != RoundWorld::Game(master)->userTurnIndex) guesser = rt;
    ASSERT_TRUE(guesser);
    InputScript& keys = *Keyboard(*guesser);
    SoundManager& sounds = *With(*guesser, [] { return SoundManager::instance->get(); });
    // Paths start at the keyboard's parent because the letters and the emoticons are two pages
    // side by side under it.
    auto tapKey = [&](const std::string& path) {
        With(*guesser,
             [&] { keys.keyboard->parent()->FindChild(path)->GetComponent<Button>()->Click(); });
        // At 0.4 s a tap, the second emoticon follows the first by 0.8 s, well within the five
        // seconds.
        world.Advance(0.4);
    };
    for (int round = 0; round < 2; ++round) {
        // Read afresh in each round, since the count keeps growing. Two taps must add exactly two
        // clicks, also in the round that sends nothing.
        size_t clicks = sounds.CountPlayed(SoundType::KeyboardClick);
        tapKey("Keyboard/Emoticons");
        EXPECT_EQ(keys.keyboardEmoji->localScale, (Vec3{1, 1, 1}));
        tapKey("KeyboardEmoji/Emoji" + std::to_string(round == 0 ? 7 : 9));
        EXPECT_EQ(keys.keyboardEmoji->localScale, (Vec3{0, 0, 0}));
        EXPECT_EQ(keys.keyboard->localScale, (Vec3{1, 1, 1}));
        EXPECT_EQ(sounds.CountPlayed(SoundType::KeyboardClick), clicks + 2);
    }
    // The first send went out, the second fell in the cool-down.
    for (Runtime* rt : world.players())
        EXPECT_EQ(Bubbles(*rt)[RoundWorld::Actor(*guesser)], "Fart!");
    EXPECT_FALSE(OwnEntry(*guesser).canSendEmoji);
}

// Opens the panel on both guessers, has the master client begin a new round and expects the panel
// closed on the client that guesses again.
TEST_F(GameSceneTest, TheGuessersEmoticonPanelClosesWhenTheTurnChanges) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));
    Runtime& master = *world.Master();
    GameScript& masterGame = *RoundWorld::Game(master);
    // A copy, because the master's value changes with the turn and the wait below compares against
    // the old one.
    const int artist = masterGame.userTurnIndex;
    std::vector<Runtime*> guessers;
    for (Runtime* rt : world.players()) {
        if (RoundWorld::Actor(*rt) == artist) continue;
        With(*rt, [&] { OwnEntry(*rt).ShowEmojiesPanel(); });
        guessers.push_back(rt);
    }
    world.Advance(0.5);
    for (Runtime* rt : guessers)
        ASSERT_EQ(RoundWorld::Game(*rt)->emoticonsCanvas->localScale.y, 1);
    With(master, [&] { masterGame.StartNewRound(); });
    // The turn does not have to change at once, so this waits up to ten seconds for another
    // artist.
    ASSERT_TRUE(world.RunUntil([&] { return masterGame.userTurnIndex != artist; }, 10));
    world.Advance(0.5);
    for (Runtime* rt : guessers) {
        // One of the two guessers is now the artist and is left out, which leaves one client to
        // check.
        if (RoundWorld::Actor(*rt) == masterGame.userTurnIndex) continue;
        EXPECT_EQ(RoundWorld::Game(*rt)->emoticonsCanvas->localScale.y, 0)
            << rt->prefs().GetString("Username");
    }
}

// Covers the order of equal totals, the lifetime score and the leaving of the room after the game.
TEST_F(GameSceneTest, FinalScreenRanksEqualTotalsInSearchOrderAndAddsThisGameOnce) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));
    std::vector<Runtime*> players = world.players();
    // Cid's 1000 equals the goal given to StartGame and ends the game; Ann and Ben tie at 400 to
    // test their order.
    const std::map<std::string, int> points = {{"Ann", 400}, {"Ben", 400}, {"Cid", 1000}};
    for (Runtime* rt : players) {
        // An earlier lifetime score of 50 shows whether the game's points are added or merely
        // stored: Ann must end at 450, not at 400.
        rt->prefs().SetInt("Score", 50);
        world.SetScore(*rt, points.at(rt->prefs().GetString("Username")));
    }
    world.Advance(0.5);
    // Two end tests (as after a score): the game ends once.
    for (Runtime* rt : {players[0], players[1]})
        With(*rt, [&] { RoundWorld::Game(*rt)->CheckIfRoundEnded(); });
    world.Advance(3.3);

    const std::vector<std::string> expected = {"1 Cid 1000", "2 Ann 400", "3 Ben 400"};
    for (Runtime* rt : players) {
        const std::string name = rt->prefs().GetString("Username");
        SCOPED_TRACE(name);
        // The tied players take places 2 and 3 instead of sharing one, with Ann before Ben on
        // every client.
        EXPECT_EQ(FinalRows(*rt), expected);
        // The lifetime score grows by this game's points, losers included.
        const int total = 50 + points.at(name);
        EXPECT_EQ(rt->prefs().GetInt("Score"), total);
        // Ending twice would add the points twice, 850 for Ann. The single line also rules out
        // that the same total was reported again.
        EXPECT_EQ(CountLines(*rt, "New Score:" + std::to_string(total)), 1);
        // The own row is marked; every row shows picture number 1.
        GameScript& game = *RoundWorld::Game(*rt);
        for (size_t r = 0; r < expected.size(); ++r) {
            // The screen has five rows; only the first three are filled and looked at.
            auto* item = game.finalScoreScript->rankItems[r]->GetComponent<RankItemScript>();
            EXPECT_EQ(item->bgMine->gameObject().activeSelf(), item->txtName->text == name);
            EXPECT_EQ(item->profileImage->sprite, RoundWorld::Engine(*rt)->profileImages[0]);
        }
        // At 3.3 s the scores are up but the room is not left yet, which the check after the next
        // 3.2 s relies on.
        EXPECT_TRUE(RoundWorld::Net(*rt).InRoom());
    }
    // The room is left three seconds later; the screen stays until the player leaves it.
    world.Advance(3.2);
    for (Runtime* rt : players) {
        EXPECT_FALSE(RoundWorld::Net(*rt).InRoom());
        EXPECT_TRUE(RoundWorld::Game(*rt)->finalScoreScript->gameObject().activeSelf());
        // Leaving the room must not count the game's points a second time.
        EXPECT_EQ(rt->prefs().GetInt("Score"), 50 + points.at(rt->prefs().GetString("Username")));
    }
    Runtime& ann = *players[0];
    // The way back to the menu has to work although the room has been left already.
    With(ann, [&] { RoundWorld::Game(ann)->finalScoreScript->BackToLobby(); });
    world.Advance(0.2);
    EXPECT_EQ(ann.activeScene(), "Menu");
}

// Each player's own picture number, shown by every screen: the waiting room's entries (also
// after a player left and the others moved up) and the final screen's rows.
TEST_F(GameSceneTest, PicturesStayWithTheirPlayersThroughEveryScreen) {
    RoundWorld world(0);
    // All numbers differ and none is 1, so a default picture or one taken by place in the list
    // would be noticed.
    const std::map<std::string, int> pictures = {{"Ann", 2}, {"Ben", 5}, {"Cid", 7}, {"Dee", 8}};
    for (const auto& [name, picture] : pictures) {
        // The map is sorted by name, so the players join as Ann, Ben, Cid and Dee, and the indices
        // used below follow that order.
        Runtime& rt = world.AddPlayer(name);
        UseRealScene(rt);
        With(rt, [&] { RegisterRoomOptionsScene(rt); });
        // Set before the clients connect, so the number is there when they enter the room.
        rt.prefs().SetInt("ProfileImageID", picture);
    }
    ASSERT_TRUE(world.Connect());
    for (Runtime* rt : world.players()) {
        GivePictures(*rt);
        GiveWords(*rt);
    }
    ASSERT_TRUE(world.IntoRoom()) << world.Logs();
    auto sprite = [&](Runtime& rt, const std::string& name) {
        // Picture numbers count from 1 and the list from 0: Ben's 5 is the element at index 4.
        return RoundWorld::Engine(rt)->profileImages[pictures.at(name) - 1];
    };
    auto checkWaitingRoom = [&](size_t players) {
        for (Runtime* rt : world.players()) {
            RoomOptionsScript& room = *With(*rt, [] { return RoomOptionsScript::instance->get(); });
            size_t shown = 0;
            for (auto& entry : room.friendsList) {
                if (!entry->gameObject().activeInHierarchy()) continue;
                ++shown;
                const std::string name = entry->txtName->text;
                // Must be fatal, as the lookup inside sprite throws for a name that is not in the
                // map.
                ASSERT_TRUE(pictures.count(name)) << name;
                EXPECT_EQ(entry->profileImage->sprite, sprite(*rt, name)) << name;
            }
            // Without the count, a room that shows no entries at all would pass.
            EXPECT_EQ(shown, players);
        }
    };
    world.Advance(1);
    ASSERT_NO_FATAL_FAILURE(checkWaitingRoom(4));
    // Removes Ben from the middle, so Cid and Dee move up and their pictures have to move with
    // them.
    world.Remove(*world.players()[1]);
    world.Advance(1);
    ASSERT_NO_FATAL_FAILURE(checkWaitingRoom(3));

    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));
    world.SetScore(*world.players()[0], 1000);
    world.Advance(0.5);
    Runtime& last = *world.players().back();
    // The end test runs on the last client, not on Ann's, so her score must have reached it
    // before.
    With(last, [&] { RoundWorld::Game(last)->CheckIfRoundEnded(); });
    world.Advance(3.3);
    for (Runtime* rt : world.players()) {
        GameScript& game = *RoundWorld::Game(*rt);
        ASSERT_EQ(FinalRows(*rt).size(), 3u);
        for (size_t r = 0; r < 3; ++r) {
            auto* item = game.finalScoreScript->rankItems[r]->GetComponent<RankItemScript>();
            // Looks the picture up by the name in the same row, so the check holds whatever order
            // the tied players take.
            EXPECT_EQ(item->profileImage->sprite, sprite(*rt, item->txtName->text))
                << item->txtName->text;
        }
    }
}

// Lets players leave one after the other: with two left the game goes on, and with one left it
// ends by itself.
TEST_F(GameSceneTest, ForcedEndShowsThePlayersStillPresent) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(UntilDrawing(world));
    Runtime& ann = *world.players()[0];
    // Written on Ann's own client only, which is also the only screen read at the end.
    RoundWorld::Me(ann)->score = 70;
    world.Remove(*world.players()[2]);
    world.Advance(1);
    EXPECT_FALSE(RoundWorld::Game(ann)->didGameEnd) << "two players still play";
    world.Remove(*world.players()[1]);
    world.Advance(3.5);
    EXPECT_TRUE(RoundWorld::Game(ann)->didGameEnd);
    // A single row: those who left are not listed, and the points already made are kept.
    EXPECT_EQ(FinalRows(ann), std::vector<std::string>{"1 Ann 70"});
}

// Plays a real game instead of setting scores, so results are compared with each other and not
// with fixed numbers.
TEST_F(GameSceneTest, WholeGameEndsOnEveryScreenWithTheScoresOnTheWebService) {
    api::testing::TestService api(api::testing::Backend::kSqlite);
    ASSERT_TRUE(api.error().empty()) << api.error();
    // The other tests pass 0 here and do without a web service; this one gives the port of the
    // service started above.
    RoundWorld world(api.port());
    // No words are handed out, since they are to come from the web service.
    ASSERT_NO_FATAL_FAILURE(Join(world, {"Ann", "Ben", "Cid"}, false));
    ASSERT_TRUE(world.StartGame(400, 60)) << world.Logs();
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(world));
    std::vector<Runtime*> players = world.players();

    auto board = api.Post("GetLeaderboard", "{ }");
    ASSERT_EQ(board.status, 200) << board.body;
    nlohmann::json users = board.Doc();
    for (Runtime* rt : players) {
        const std::string name = rt->prefs().GetString("Username");
        SCOPED_TRACE(name);
        GameScript& game = *RoundWorld::Game(*rt);
        // Every screen lists the three players best first.
        std::vector<std::string> rows = FinalRows(*rt);
        // Fatal, because the rows are indexed below.
        ASSERT_EQ(rows.size(), 3u);
        const auto& shown = game.finalScoreScript->shownScores;
        for (size_t r = 0; r < shown.size(); ++r)
            EXPECT_EQ(rows[r], std::to_string(r + 1) + " " + shown[r].name + " " +
                                   std::to_string(shown[r].score));
        // The game ends on reaching the goal of 400, so the best score cannot be lower.
        EXPECT_GE(shown[0].score, 400);
        // The standings row ordered the entries by score too.
        for (size_t r = 0; r < shown.size(); ++r) {
            // Finds the entry by the player's number and expects it at the position of its final
            // rank: the winner's at x -520, the second's at -260.
            FriendScript* entry = game.playersScript->GetFriendScript(shown[r].Index);
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->gameObject().localPosition.x, game.playersScript->rankPositions[r]);
        }
        // The lifetime score, on the device and on the web service.
        const int mine = RoundWorld::Me(*rt)->score;
        // No earlier score was set here, so the lifetime score equals this game's points.
        EXPECT_EQ(rt->prefs().GetInt("Score"), mine);
        // Stays false when the name is missing from the board, and a user without a score counts
        // as -1, which no score of zero or more can match.
        bool stored = false;
        for (auto& user : users)
            if (user.value("UserName", "") == name) stored = user.value("score", -1) == mine;
        EXPECT_TRUE(stored) << users.dump();
    }
}

}  // namespace
}  // namespace pendrix
