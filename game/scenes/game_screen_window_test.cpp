// The scene "Game" in a real window (run under a virtual X server), during a simulated turn of
// five players: one screenshot as the artist, one as a guesser, kept beside the test binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "drawing/drawing_album.h"
#include "drawing/drawing_settings.h"
#include "drawing/drawing_toolbar.h"
#include "frontend/notification_script.h"
#include "ingame/album_script.h"
#include "ingame/final_score_script.h"
#include "ingame/friend_script.h"
#include "ingame/guess_input.h"
#include "rooms/network_lobby.h"
#include "round/player_script.h"
#include "round/text.h"
#include "scenes/game_scene_parts.h"
#include "scenes/game_scene_testing.h"
#include "scenes/leave_game.h"
#include "scenes/window_testing.h"
#include "words/pick_a_word_script.h"

namespace pendrix {
namespace {

using namespace game_scene_testing;
using namespace window_testing;

// The artist's hand: strokes of the pointer over the canvas, in world points.
void Stroke(RoundWorld& world, Runtime& artist, const std::vector<Vec2>& points) {
    for (size_t i = 0; i + 1 < points.size(); ++i)
        for (int k = 0; k < 6; ++k) {
            Vec2 p = points[i] + (points[i + 1] - points[i]) * (k / 6.0f);
            artist.input().SetPointer(artist.screen().WorldToScreen(p), true);
            world.Step();
        }
    artist.input().SetPointer(artist.screen().WorldToScreen(points.back()), false);
    world.Step();
}

// A house with a sun, drawn around the canvas's centre on the screen.
void DrawHouse(RoundWorld& world, Runtime& artist) {
    DrawingSettings* tools =
        With(artist, [&] { return artist.FindObjectOfType<DrawingSettings>(); });
    ASSERT_TRUE(tools);
    auto at = [](float x, float y) { return Vec2{-245 + x, -8 + y}; };
    With(artist, [&] {
        tools->SetMarkerWidth(4);
        tools->SetBrushColor("#1E40C8");
    });
    Stroke(world, artist, {at(-120, -120), at(-120, 20), at(60, 20), at(60, -120), at(-120, -120)});
    With(artist, [&] { tools->SetBrushColor("#E53935"); });
    Stroke(world, artist, {at(-140, 20), at(-30, 110), at(80, 20)});
    With(artist, [&] { tools->SetBrushColor("#8D5524"); });
    Stroke(world, artist, {at(-50, -120), at(-50, -50), at(-10, -50), at(-10, -120)});
    With(artist, [&] { tools->SetBrushColor("#FB8C00"); });
    std::vector<Vec2> sun;
    for (int i = 0; i <= 16; ++i)
        sun.push_back(at(230 + 45 * std::cos(i * 0.3927f), 120 + 45 * std::sin(i * 0.3927f)));
    Stroke(world, artist, sun);
    With(artist, [&] { tools->SetBrushColor("#2E7D32"); });
    Stroke(world, artist,
           {at(-380, -150), at(-200, -140), at(0, -155), at(200, -140), at(380, -150)});
}

class GameScreenWindow : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    }

    // Header, five entries, and a drawing on the paper, as the capture shows them.
    void CheckPixels(Runtime& rt, const Texture& shot) {
        Color32 background = ToColor32(game_look::kBackground);
        EXPECT_GT(Distance(PixelAt(rt, shot, {-300, 347}), background), 10) << "header bar";
        GameScript& game = *RoundWorld::Game(rt);
        for (auto& entry : game.friendScripts) {
            Vec3 p = entry->gameObject().localPosition;
            EXPECT_GT(Distance(PixelAt(rt, shot, {p.x + 112, p.y}), background), 10)
                << "entry at " << p.x;
        }
        int inked = 0;
        for (int y = -200; y < 180; y += 4)
            for (int x = -600; x < 120; x += 4)
                if (Distance(PixelAt(rt, shot, {float(x), float(y)}), {255, 255, 255, 255}) > 60)
                    ++inked;
        EXPECT_GT(inked, 60) << "the drawing shows";
    }
};

TEST_F(GameScreenWindow, ArtistAndGuesserScreensDuringATurn) {
    RoundWorld world(0);
    // Two names of the longest length allowed, in wide letters: every place cuts them.
    const std::vector<std::string> names = {"Ann", "Bartholomew Wolfgang Max", "Cid", "Dee",
                                            "WWWWWWWWWWWWWWWWWWWWWWWW"};
    for (const std::string& name : names)
        UseRealScene(world.AddPlayer(name));
    ASSERT_TRUE(world.Connect());
    int picture = 1;
    for (Runtime* rt : world.players()) {
        GivePictures(*rt);
        GiveWords(*rt);
        rt->prefs().SetInt("ProfileImageID", picture++);
    }
    ASSERT_TRUE(world.IntoRoom()) << world.Logs();
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    GameScript& masterGame = *RoundWorld::Game(*world.Master());
    // While the artist chooses, the others see who it is over the game screen.
    world.chooseSlot = [](const PickAWordScript&) { return -1; };
    world.Advance(2.8);
    Runtime& waiting = *world.players()[1];
    ASSERT_TRUE(RoundWorld::Game(waiting)->infoCanvas);
    auto choosing = Shoot(waiting, "tests/game_screen_choosing.png");
    ASSERT_TRUE(choosing);
    EXPECT_GT(Distance(PixelAt(waiting, *choosing, {-250, 0}), {255, 255, 255, 255}), 100)
        << "the pop-up is drawn above the paper";
    Runtime& chooser = *world.ClientOf(masterGame.userTurnIndex);
    PickAWordScript* panel = RoundWorld::Panel(chooser);
    ASSERT_TRUE(panel);
    // The artist sees the four words and the seconds left to choose.
    EXPECT_EQ(panel->txtSecondsLeft->text, "15 seconds left");
    ASSERT_TRUE(Shoot(chooser, "tests/game_screen_picking.png"));
    With(chooser, [&] { panel->ButtonClicked(0); });
    ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty(); }, 20));
    world.Advance(0.3);
    const std::string word = masterGame.wordPicked;
    Runtime& artist = *world.ClientOf(masterGame.userTurnIndex);
    std::vector<Runtime*> guessers;
    for (Runtime* rt : world.players())
        if (rt != &artist) guessers.push_back(rt);

    ASSERT_NO_FATAL_FAILURE(DrawHouse(world, artist));
    world.Advance(3.2);  // the picture reaches the guessers
    // One guesser finds the word; another is typing.
    With(*guessers[0], [&] { SendWord(*RoundWorld::Game(*guessers[0]), word); });
    guessers[1]->input().TypeText("ho");
    // A third sends the donkey, which every screen shows on that player's entry.
    With(*guessers[2], [&] { RoundWorld::Me(*guessers[2])->PlayEmoji(2); });
    world.Advance(1.6);  // the standings have moved; the banner is still up

    // The artist: the word in the header, the letter count hidden, the tools out.
    GameScript& artistGame = *RoundWorld::Game(artist);
    EXPECT_EQ(artistGame.txtWordPicked->text, word);
    EXPECT_FALSE(artistGame.txtNumberOfLetters->gameObject().activeSelf());
    EXPECT_EQ(artistGame.txtMaxWinningScore->text, "1000");
    EXPECT_TRUE(artistGame.drawingPanel->activeSelf());
    std::set<std::string> shownNames;
    for (auto& entry : artistGame.friendScripts) {
        EXPECT_TRUE(entry->gameObject().activeSelf());
        shownNames.insert(entry->txtUsername->text);
        if (entry->userIndex == RoundWorld::Actor(artist)) {
            EXPECT_EQ(entry->design(), FriendScript::Design::Drawing);
        }
    }
    EXPECT_EQ(shownNames, std::set<std::string>(names.begin(), names.end()));

    // A guesser: the hint and the letter count, the field with what is typed.
    Runtime& guesser = *guessers[1];
    GameScript& guesserGame = *RoundWorld::Game(guesser);
    int letters = 0;
    EXPECT_EQ(guesserGame.txtWordPicked->text, BuildHint(word, &letters));
    EXPECT_EQ(guesserGame.txtNumberOfLetters->text, std::to_string(letters) + " Letters");
    EXPECT_TRUE(guesserGame.txtNumberOfLetters->gameObject().activeSelf());
    EXPECT_EQ(guesserGame.txtInput->text, "ho");
    EXPECT_EQ(artistGame.txtCounter->text, guesserGame.txtCounter->text);

    auto artistShot = Shoot(artist, "tests/game_screen_artist.png");
    ASSERT_TRUE(artistShot);
    CheckPixels(artist, *artistShot);
    auto guesserShot = Shoot(guesser, "tests/game_screen_guesser.png");
    ASSERT_TRUE(guesserShot);
    CheckPixels(guesser, *guesserShot);
    std::vector<Label*> entryNames;
    for (auto& entry : guesserGame.friendScripts)
        entryNames.push_back(entry->txtUsername.get());
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnInside(guesser, entryNames));
    for (auto& entry : guesserGame.friendScripts) {
        if (entry->userIndex != RoundWorld::Actor(*guessers[2])) {
            EXPECT_EQ(entry->emojiHolder->localScale.x, 0) << entry->userIndex;
            continue;
        }
        // The bubble's white edge, and the donkey's grey head inside it.
        Vec3 bubble = entry->emojiHolder->WorldPosition();
        EXPECT_LT(Distance(PixelAt(guesser, *guesserShot, {bubble.x - 62, bubble.y}),
                           {255, 255, 255, 255}),
                  30);
        EXPECT_LT(Distance(PixelAt(guesser, *guesserShot, {bubble.x, bubble.y}),
                           ToColor32(kit::Hex(0x9A8F86))),
                  40);
        EXPECT_EQ(entry->animEmoji->currentAnimation(), "Donkey");
    }

    // The same guesser with the emoticon panel open and the keyboard on its emoticon page.
    With(guesser, [&] {
        RoundWorld::Me(guesser)->friendScript->ShowEmojiesPanel();
        Keyboard(guesser)->ShowEmojiKeyboard();
    });
    world.Advance(0.5);
    EXPECT_EQ(guesserGame.emoticonsCanvas->localScale.y, 1);
    ASSERT_TRUE(Shoot(guesser, "tests/game_screen_emoticons.png"));
    With(guesser, [&] {
        RoundWorld::Me(guesser)->friendScript->ShowEmojiesPanel();
        Keyboard(guesser)->ShowEmojiKeyboard();
    });
    world.Advance(0.5);

    // The final screen: five rows, best first.
    int points = 1000;
    for (Runtime* rt : world.players()) {
        world.SetScore(*rt, points);
        points -= 150;
    }
    world.Advance(0.5);
    With(guesser, [&] { guesserGame.CheckIfRoundEnded(); });
    world.Advance(4);
    std::vector<std::string> rows = FinalRows(guesser);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "1 Ann 1000");
    EXPECT_EQ(rows[4], "5 WWWWWWWWWWWWWWWWWWWWWWWW 400");
    auto finalShot = Shoot(guesser, "tests/game_screen_final.png");
    ASSERT_TRUE(finalShot);
    std::vector<Label*> finalNames;
    for (auto& row : guesserGame.finalScoreScript->rankItems)
        if (row && row->activeSelf())
            finalNames.push_back(row->GetComponent<RankItemScript>()->txtName.get());
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnInside(guesser, finalNames));

    // The album from the final screen: the turn's picture with its word and artist.
    AlbumScript* album = With(guesser, [&] {
        auto* a = guesser.FindObjectOfType<AlbumScript>(true);
        if (a) a->Open();
        return a;
    });
    ASSERT_TRUE(album);
    world.Advance(0.2);
    EXPECT_FALSE(album->cells[0].word->text.empty());
    EXPECT_EQ(album->cells[0].artist->text.rfind("by ", 0), 0u);
    auto albumShot = Shoot(guesser, "tests/game_screen_album.png");
    ASSERT_TRUE(albumShot);
    Color32 background = ToColor32(game_look::kBackground);
    EXPECT_GT(Distance(PixelAt(guesser, *albumShot, {-429, 154}), background), 40)
        << "the turn's picture shows";
    // The line that says where the album went stays clear of every caption.
    With(guesser, [&] { album->txtStatus->text = "Saved to /home/player/.local/share/pendrix"; });
    Rect status = album->txtStatus->WorldRect();
    for (const auto& cell : album->cells)
        for (const Label* caption : {cell.word.get(), cell.artist.get()}) {
            Rect r = caption->WorldRect();
            EXPECT_TRUE(r.y >= status.y + status.height || r.y + r.height <= status.y)
                << caption->text << " under the status line";
        }
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnInside(guesser, {album->txtStatus.get()}));

    // The saved sheet carries each picture's word and artist, drawn with the window's fonts in
    // the band under the picture.
    album->albumsDir = std::filesystem::path("tests") / "game_screen_albums";
    std::filesystem::remove_all(album->albumsDir);
    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(guesser, &error);
    ASSERT_TRUE(window) << error;
    With(guesser, [&] { album->Save(); });
    ASSERT_EQ(album->txtStatus->text.rfind("Saved to ", 0), 0u) << album->txtStatus->text;
    std::ifstream in(std::filesystem::path(album->txtStatus->text.substr(9)) / "album.png",
                     std::ios::binary);
    std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    std::shared_ptr<Texture> sheet = LoadPNG(png, {});
    ASSERT_TRUE(sheet);
    // Rows from the top: the picture, then the word's line, then the artist's.
    auto brightIn = [&](int fromTop, int toTop, int minLevel) {
        int n = 0;
        for (int y = fromTop; y < toTop; ++y)
            for (int x = kSheetMargin; x < kSheetMargin + kSheetCellWidth; ++x) {
                Color32 c = sheet->GetPixel(x, sheet->height() - 1 - y);
                n += c.r > minLevel && c.g > minLevel && c.b > minLevel;
            }
        return n;
    };
    int band = kSheetMargin + kSheetCellHeight;
    EXPECT_GT(brightIn(band, band + 40, 230), 150) << "the word under the picture";
    EXPECT_GT(brightIn(band + 40, band + kSheetCaptionHeight, 170), 80) << "the artist";
    EXPECT_EQ(brightIn(band + kSheetCaptionHeight, band + kSheetCaptionHeight + kSheetMargin, 170),
              0)
        << "nothing drawn into the margin";
}

// The artist's tool bar under real mouse events in the window: a burst of taps lands in one
// frame, the eraser shows as the tool in hand, a colour tap takes the brush back, and the next
// turn of the same artist starts with the brush.
TEST_F(GameScreenWindow, ToolBarTapsAsAPlayerMakesThem) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(JoinRealScene(world, {"Ann", "Ben"}));
    ASSERT_TRUE(world.StartGame(100000, 60)) << world.Logs();
    GameScript& masterGame = *RoundWorld::Game(*world.Master());
    ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty(); }, 30));
    world.Advance(0.3);
    Runtime& artist = *world.ClientOf(masterGame.userTurnIndex);

    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(artist, &error);
    ASSERT_TRUE(window) << error;
    DrawingSettings* tools =
        With(artist, [&] { return artist.FindObjectOfType<DrawingSettings>(); });
    ASSERT_TRUE(tools);
    GameObject& bar = tools->gameObject();
    auto part = [&](const char* name) { return bar.FindChild(name); };
    // Taps queued in the window as a player's mouse makes them, all before the next frame.
    auto tap = [&](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i)
            Tap(artist, *window, part(name)->WorldPosition());
    };
    world.Step();

    // A screen that does not change is not drawn again (the counter may tick once).
    world.Advance(0.5);
    const uint64_t still = window->framesPresented();
    for (int i = 0; i < 8; ++i)
        world.Step();
    EXPECT_LE(window->framesPresented(), still + 1) << "a still screen is drawn again";

    ASSERT_EQ(tools->penWidth, 2);
    const uint64_t beforeTaps = window->framesPresented();
    tap("Plus", 3);
    world.Step();
    EXPECT_EQ(tools->penWidth, 5) << "every tap of the burst lands in its frame";
    EXPECT_GT(window->framesPresented(), beforeTaps) << "a change is drawn in its frame";

    tap("Eraser");
    world.Step();
    world.Step();
    EXPECT_FALSE(tools->isBrush);
    EXPECT_TRUE(part("EraserFrame")->activeSelf()) << "the eraser shows as the tool in hand";
    EXPECT_FALSE(part("Selected")->activeSelf());
    world.Advance(0.3);
    ASSERT_TRUE(CaptureAndKeep(artist, *window, "tests/game_screen_eraser.png"));

    tap("Color3");
    world.Step();
    world.Step();
    EXPECT_TRUE(tools->isBrush) << "a colour tap takes the brush back";
    EXPECT_EQ(tools->lastColorSelected, std::string(kPalette[3]));
    Color red = *ParseHtmlColour(std::string(kPalette[3]));
    Color pen = With(artist, [] { return Drawable::Pen_Colour.get(); });
    EXPECT_NEAR(pen.r, red.r, 1e-4);
    EXPECT_NEAR(pen.g, red.g, 1e-4);
    EXPECT_TRUE(part("Selected")->activeSelf());
    EXPECT_FALSE(part("EraserFrame")->activeSelf());

    // Erasing when the turn ends: the artist's next turn starts with the brush.
    tap("Eraser");
    world.Step();
    ASSERT_FALSE(tools->isBrush);
    const int turns = masterGame.turnsAnnounced();
    for (int t = 0; t < 2; ++t) {
        masterGame.counter = 1;
        ASSERT_TRUE(world.RunUntil([&] { return masterGame.turnsAnnounced() > turns + t; }, 30));
        ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty(); }, 30));
    }
    world.Advance(0.3);
    ASSERT_EQ(world.ClientOf(masterGame.userTurnIndex), &artist);
    EXPECT_TRUE(tools->isBrush) << "the turn starts with the brush in hand";
}

// Real keys and clicks in a guesser's window: Ctrl+V pastes a guess; Escape asks and Escape
// again stays; the leave button asks, and "Leave" takes the player to the menu, out of the room.
TEST_F(GameScreenWindow, EscapeAndTheLeaveButtonAskThenLeaveTheRoom) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(JoinRealScene(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(100000, 60)) << world.Logs();
    GameScript& masterGame = *RoundWorld::Game(*world.Master());
    ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty(); }, 30));
    Runtime* guesser = nullptr;
    for (Runtime* rt : world.players())
        if (rt != world.ClientOf(masterGame.userTurnIndex) && rt != world.Master()) guesser = rt;
    ASSERT_TRUE(guesser);

    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(*guesser, &error);
    ASSERT_TRUE(window) << error;
    LeaveGame* leave = With(*guesser, [&] { return guesser->FindObjectOfType<LeaveGame>(); });
    ASSERT_TRUE(leave);
    auto click = [&](GameObject& target) { Tap(*guesser, *window, target.WorldPosition()); };
    world.Step();

    // Ctrl+V pastes the clipboard's first line into the guess field.
    SdlWindow::SetClipboardText("rocket\nand more");
    window->PushPaste();
    world.Step();
    EXPECT_EQ(RoundWorld::Game(*guesser)->txtInput->text, "rocket");
    // An emoji typed after it shows in its colours (the emoji font), not as a box.
    window->PushText("\xF0\x9F\x99\x82");
    world.Step();
    InputField& field = *RoundWorld::Game(*guesser)->txtInput;
    EXPECT_EQ(field.text, "rocket\xF0\x9F\x99\x82");
    auto typed = CaptureAndKeep(*guesser, *window, "tests/game_screen_emoji.png");
    ASSERT_TRUE(typed);
    Rect box = field.WorldRect();
    int yellow = 0;
    for (float y = box.y; y < box.y + box.height; y += 1)
        for (float x = box.x; x < box.x + box.width; x += 1) {
            Color32 p = PixelAt(*guesser, *typed, {x, y});
            if (p.r > 200 && p.g > 150 && p.b < 110) ++yellow;
        }
    EXPECT_GT(yellow, 40) << "the emoji is drawn in colour";

    window->PushKey(Key::Escape);
    world.Step();
    EXPECT_TRUE(leave->asking());
    window->PushKey(Key::Escape);
    world.Step();
    EXPECT_FALSE(leave->asking()) << "Escape on the question stays";
    EXPECT_EQ(guesser->activeScene(), "Game");

    click(leave->btnLeave->gameObject());
    world.Step();
    ASSERT_TRUE(leave->asking());
    world.Advance(0.2);
    ASSERT_TRUE(CaptureAndKeep(*guesser, *window, "tests/game_screen_leave.png"));
    click(*leave->question->FindChild("Card/btnLeave"));
    ASSERT_TRUE(world.RunUntil([&] { return guesser->activeScene() == "Menu"; }, 5));
    ASSERT_TRUE(world.RunUntil(
        [&] {
            return !RoundWorld::Net(*guesser).InRoom() &&
                   RoundWorld::Net(*world.Master()).CurrentRoom()->playerCount() == 2;
        },
        10));
    EXPECT_EQ(world.Master()->activeScene(), "Game") << "the others play on";
}

// The end of a turn as the guessers see it: the word-choice panel says what a multiplier pays;
// a guesser who hammers Enter is told to slow down and keeps the guess; two "Guessed the word"
// banners at once stack; once everyone has guessed the whole header goes, letter count too.
TEST_F(GameScreenWindow, NoticesStackAndTheHeaderGoesAsOne) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(JoinRealScene(world, {"Ann", "Ben", "Cid"}));
    world.chooseSlot = [](const PickAWordScript&) { return -1; };
    ASSERT_TRUE(world.StartGame(100000, 60)) << world.Logs();
    GameScript& masterGame = *RoundWorld::Game(*world.Master());
    world.Advance(2.8);
    Runtime& chooser = *world.ClientOf(masterGame.userTurnIndex);
    PickAWordScript* panel = RoundWorld::Panel(chooser);
    ASSERT_TRUE(panel);
    int highest = *std::max_element(panel->multiList.begin(), panel->multiList.end());
    ASSERT_GE(highest, 2) << "the test's words offer a multiplier";
    EXPECT_EQ(panel->txtMultiplierNote->text, MultiplierNote(highest));
    ASSERT_TRUE(Shoot(chooser, "tests/game_screen_multiplier.png"));
    std::vector<Label*> panelTexts = {panel->txtMultiplierNote.get(), panel->txtSecondsLeft.get()};
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnInside(chooser, panelTexts));
    With(chooser, [&] { panel->ButtonClicked(0); });
    ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty(); }, 20));
    world.Advance(0.5);
    const std::string word = masterGame.wordPicked;
    std::vector<Runtime*> guessers;
    for (Runtime* rt : world.players())
        if (rt != &chooser) guessers.push_back(rt);
    ASSERT_EQ(guessers.size(), 2u);
    Runtime& hammer = *guessers[0];
    GameScript& hammerGame = *RoundWorld::Game(hammer);
    // The highest winning score fits the header whole, inside the screen.
    EXPECT_EQ(hammerGame.txtMaxWinningScore->text, "100000");
    Rect winning = hammerGame.txtMaxWinningScore->WorldRect();
    EXPECT_LE(winning.x + winning.width, Screen::kReferenceWidth / 2.0f);
    ASSERT_TRUE(Shoot(hammer, "tests/game_screen_header.png"));
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnInside(
        hammer, {hammerGame.txtMaxWinningScore.get(), hammerGame.txtNumberOfLetters.get()}));

    // Wrong guesses as fast as Enter goes: the burst passes, the next stays in the field.
    for (int i = 0; i < 5; ++i)
        With(hammer, [&] { SendWord(hammerGame, "zzz" + std::to_string(i)); });
    EXPECT_EQ(hammerGame.txtInput->text, "") << "the burst was sent";
    With(hammer, [&] {
        hammerGame.txtInput->SetTextWithoutNotify("zzz5");
        SendWord(hammerGame, hammerGame.txtInput->text);
    });
    EXPECT_EQ(hammerGame.txtInput->text, "zzz5") << "held back, not lost";
    EXPECT_TRUE(hammerGame.txtInput->allSelected()) << "the next guess typed replaces it";
    world.Advance(0.1);
    auto banners = [](Runtime& rt) {
        return With(rt, [&] {
            std::vector<NotificationScript*> out;
            for (auto* b : rt.FindObjectsOfType<NotificationScript>())
                if (b->gameObject().activeInHierarchy()) out.push_back(b);
            return out;
        });
    };
    ASSERT_EQ(banners(hammer).size(), 1u);
    EXPECT_EQ(banners(hammer)[0]->txtNotification->text, kSlowDownText);
    world.Advance(3.5);  // the banner has gone; the pace has come back

    // Both guessers find the word in the same moment.
    for (Runtime* rt : guessers)
        With(*rt, [&] { SendWord(*RoundWorld::Game(*rt), word); });
    world.Advance(0.8);
    Runtime& watcher = *guessers[1];
    std::vector<NotificationScript*> up = banners(watcher);
    ASSERT_EQ(up.size(), 2u);
    Rect a = up[0]->imgBG->WorldRect(), b = up[1]->imgBG->WorldRect();
    EXPECT_TRUE(a.y + a.height <= b.y || b.y + b.height <= a.y) << "stacked, not over each other";
    EXPECT_NE(up[0]->lane(), up[1]->lane());
    GameScript& watcherGame = *RoundWorld::Game(watcher);
    EXPECT_FALSE(watcherGame.txtCounter->gameObject().activeSelf());
    EXPECT_FALSE(watcherGame.txtNumberOfLetters->gameObject().activeSelf())
        << "the letter count goes with the header";
    auto shot = Shoot(watcher, "tests/game_screen_stacked.png");
    ASSERT_TRUE(shot);
    for (NotificationScript* banner : up) {
        Rect r = banner->imgBG->WorldRect();
        EXPECT_LT(r.y, 375 - 4) << "inside the screen";
        EXPECT_GT(r.y, -375) << "inside the screen";
        EXPECT_LT(Distance(PixelAt(watcher, *shot, {r.x + 8, r.y + r.height / 2}),
                           ToColor32(banner->imgBG->color)),
                  40)
            << "each banner shows its own card";
    }
    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(watcher, &error);
    ASSERT_TRUE(window) << error;
    std::shared_ptr<Texture> now = With(watcher, [&] { return window->Capture(); });
    ASSERT_TRUE(now);
    Change letters = WithoutText(watcher, *window, *now, *watcherGame.txtNumberOfLetters);
    ASSERT_TRUE(letters.captured);
    EXPECT_EQ(letters.inside + letters.outside, 0) << "no letter count is drawn";

    // No voice room here: the own microphone button is faded, and a tap says why.
    PlayerScript* me = RoundWorld::Me(watcher);
    ASSERT_TRUE(me && me->friendScript);
    FriendScript& entry = *me->friendScript;
    EXPECT_FALSE(entry.micAvailable());
    world.Advance(4.5);  // the banners have gone
    With(watcher, [&] { entry.MuteButtonTapped(); });
    world.Advance(0.6);
    up = banners(watcher);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]->txtNotification->text, kNoVoiceRoomText);
    EXPECT_TRUE(me->isMuted);
    auto micShot = Shoot(watcher, "tests/game_screen_no_voice.png");
    ASSERT_TRUE(micShot);
    EXPECT_LT(entry.btnMic->GetComponent<Image>()->color.a, 0.5f);
}

// The final scores offer the album, another game and the menu; "Play again" goes back to the
// menu on the way to the next room of the finished one.
TEST_F(GameScreenWindow, FinalScoresPlayAgainHeadsForTheNextRoom) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(JoinRealScene(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    GameScript& masterGame = *RoundWorld::Game(*world.Master());
    ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty(); }, 30));
    Runtime& ben = *world.players()[1];
    const std::string room = RoundWorld::Net(ben).CurrentRoom()->name;
    With(*world.Master(), [&] { masterGame.ForceEndGame(); });
    FinalScoreScript& final = *RoundWorld::Game(ben)->finalScoreScript;
    ASSERT_TRUE(world.RunUntil([&] { return final.isOnScreen; }, 10));

    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(ben, &error);
    ASSERT_TRUE(window) << error;
    world.Advance(1.5);
    GameObject* again = final.gameObject().FindChild("Card/btnPlayAgain");
    ASSERT_TRUE(again);
    for (const char* other : {"Card/btnAlbum", "Card/btnBackToLobby"}) {
        GameObject* button = final.gameObject().FindChild(other);
        ASSERT_TRUE(button) << other;
        EXPECT_GE(std::abs(again->WorldPosition().x - button->WorldPosition().x), 260) << other;
    }
    auto shot = CaptureAndKeep(ben, *window, "tests/play_again.png");
    ASSERT_TRUE(shot);
    const Vec3 at = again->WorldPosition();
    EXPECT_GT(Distance(PixelAt(ben, *shot, {at.x - 110, at.y}), ToColor32(game_look::kCardBottom)),
              30)
        << "the button shows on the card";

    Tap(ben, *window, again->WorldPosition());
    ASSERT_TRUE(world.RunUntil([&] { return ben.activeScene() == "Menu"; }, 5));
    EXPECT_EQ(RoundWorld::Lobby(ben)->playAgainRoom(), NextRoomName(room));
}

}  // namespace
}  // namespace pendrix
