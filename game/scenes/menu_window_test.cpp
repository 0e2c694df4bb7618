// The start-up scene and every screen and panel of the scene "Menu" in a real window (run under a
// virtual X server), with rooms in the lobby and players on the real web service's leaderboard.
// Each capture is kept beside the test binary; the checks read key pixels and texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "drawing/album_shelf.h"
#include "drawing/canvas_size.h"
#include "drawing/picture_texture.h"
#include "frontend/menu_script.h"
#include "ingame/album_shelf_script.h"
#include "platform/relay/testing/relay_simulation.h"
#include "profile/leaderboard_script.h"
#include "profile/store_script.h"
#include "rooms/lobby_script.h"
#include "rooms/room_button.h"
#include "round/game_engine.h"
#include "round/round_world.h"
#include "scenes/menu_scene.h"
#include "scenes/scene_kit.h"
#include "scenes/window_testing.h"
#include "testing/api_client.h"

namespace pendrix {
namespace {

using api::testing::Body;
using namespace window_testing;

// Runs the menu against a web service on a SQLite backend and a simulated relay, both owned by the
// fixture. Client and Host put players into them, and the tests then move simulated time on with
// sim.Advance or sim.RunUntil before they read a text or take a capture.
class MenuWindow : public testing::Test {
  protected:
    // Without a display the test is skipped here and its body does not run. A service that failed
    // to start ends the test here too, with its error text in the message.
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        ASSERT_EQ(service.error(), "");
    }

    // Gives a client that is already loading the menu. An empty name posts no profile, so the menu
    // meets a device it has no username for; a score of 0 posts no score, which keeps the player
    // from getting one on the leaderboard.
    Runtime& Client(const std::string& name, int picture, int score) {
        Runtime& rt = sim.AddClient(name.empty() ? "fresh" : name, [&](Runtime& r) {
            r.settings().Set("api",
                             "http://127.0.0.1:" + std::to_string(service.port()) + "/Pendrix/api");
            RegisterGameScenes(r);
        });
        if (!name.empty()) {
            service.Post("SetUsername", Body({{"deviceID", rt.deviceId()},
                                              {"username", name},
                                              {"ProfImgID", std::to_string(picture)}}));
            if (score)
                service.Post("SetScore",
                             Body({{"username", name}, {"score", std::to_string(score)}}),
                             rt.deviceId());
        }
        // Loaded last: the name, picture and score are on the service before the menu can ask for
        // them.
        With(rt, [&] { rt.LoadScene(kMenuScene); });
        return rt;
    }

    // Opens a room the way a player does, through the fields and setters of the lobby screen and
    // its create button. An ASSERT in here leaves only this method, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Host(const std::string& name, int picture, const std::string& room, int score, int time,
              const char* lang, bool letterHints = false) {
        Runtime& rt = Client(name, picture, 0);
        // The create button is pressed only once the client is in the lobby, and the wait for the
        // room below makes sure it exists before the next client looks for it.
        ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(rt).InLobby(); }));
        With(rt, [&] {
            LobbyScript& screen = *LobbyScript::instance->get();
            screen.txtRoomName->text = room;
            screen.SetMaxScore(score);
            screen.SetDrawingTime(time);
            screen.SetLanguage(lang);
            screen.SetLetterHints(letterHints);
            MenuScript::instance->get()->OnCreateRoomButtonClicked();
        });
        ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(rt).InRoom(); }));
    }

    // The palette colour in the byte form that captured pixels have, so that Distance can compare
    // the two.
    static Color32 Accent() { return ToColor32(kit::palette::kAccent); }

    // Declared before the simulation and so destroyed after it: the clients are gone before the
    // service they talk to.
    api::testing::TestService service{api::testing::Backend::kSqlite};
    RelaySimulation sim;
};

// Walks one client through every screen in a fixed order. The steps lean on each other: the main
// capture is compared with later ones, and the rank and the room rows follow from the players set
// up first.
TEST_F(MenuWindow, EveryScreenAndPanel) {
    for (int i = 0; i < 7; ++i) {
        char device[33];
        // "%032x" pads to 32 hex digits, and the terminating zero makes 33, the size of the
        // buffer.
        std::snprintf(device, sizeof device, "%032x", 0x7100 + i);
        std::string name = std::vector<std::string>{
            "Picasso", "Doodle Queen",         "Sketchy", "Inky", "Crayon Kid",
            "Mona",    "Bartholomew the Great"}[i];
        // The name is posted before the score, because the score is filed under that name.
        service.Post(
            "SetUsername",
            Body({{"deviceID", device}, {"username", name}, {"ProfImgID", std::to_string(1 + i)}}));
        // Scores fall by 900 from 9000, so the seventh player has 9000 - 5400 = 3600, still above
        // Ann's 3100.
        service.Post("SetScore",
                     Body({{"username", name}, {"score", std::to_string(9000 - 900 * i)}}), device);
    }
    ASSERT_NO_FATAL_FAILURE(Host("Hal", 5, "Friday night doodle club", 1000, 60, "EN"));
    ASSERT_NO_FATAL_FAILURE(Host("Rosa", 7, "Les artistes", 1500, 80, "FR", true));
    ASSERT_NO_FATAL_FAILURE(Host("Ned", 2, "Quick sketch", 500, 40, "EN"));
    Runtime& me = Client("Ann", 4, 3100);
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(me).InLobby(); }));
    // Being in the lobby does not mean that the profile and the room list have been answered; this
    // leaves simulated time for both.
    sim.Advance(1.5);
    // The reference is kept for the whole test, which holds because this client never loads
    // another scene: the screens and panels below are all parts of the menu.
    MenuScript& menu = *With(me, [&] { return MenuScript::instance->get(); });

    // The main screen: the header with the stored profile, the title and the big button.
    auto main = Shoot(me, "tests/menu_main.png");
    ASSERT_TRUE(main);
    EXPECT_EQ(menu.inputUsername->text, "Ann");
    EXPECT_EQ(menu.txtScore->text, "3100");
    // Seven seeded players score more than 3100 and the three hosts posted no score, so Ann comes
    // eighth.
    EXPECT_EQ(menu.txtRank->text, "8");
    EXPECT_LT(Distance(PixelAt(me, *main, {-200, -88}), Accent()), 12) << "PLAY button";
    // Compares with a point beside the picture, so it proves that something is drawn there, not
    // which picture it is.
    EXPECT_GT(Distance(PixelAt(me, *main, {-582, 288}), PixelAt(me, *main, {-640, 150})), 30)
        << "the profile picture";

    // The play screen with the three rooms.
    With(me, [&] { menu.GoToPlayCanvas(); });
    sim.Advance(1);
    auto play = Shoot(me, "tests/menu_play.png");
    ASSERT_TRUE(play);
    ASSERT_EQ(menu.rooms.size(), 3u);
    EXPECT_FALSE(menu.txtNoRoomsAvailable->activeSelf());
    std::vector<std::string> rows;
    // Each row is flattened to name, players, language, winning score and drawing time, with "
    // hints" at the end if its tag is on. One comparison then checks contents and order together,
    // and only Rosa's room may carry the tag.
    for (GameObject* row : menu.scrollContent->children()) {
        auto* b = row->GetComponent<RoomButton>();
        rows.push_back(b->txtName->text + " " + b->txtNumber->text + " " + b->txtLang->text + " " +
                       b->txtScore->text + " " + b->txttime->text +
                       (b->tagHints->activeSelf() ? " hints" : ""));
        Vec3 at = row->WorldPosition();
        EXPECT_LT(Distance(PixelAt(me, *play, {at.x + 312, at.y}), Accent()), 12) << "JOIN pill";
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Friday night doodle club 1/5 EN 1000 60",
                                              "Les artistes 1/5 FR 1500 80 hints",
                                              "Quick sketch 1/5 EN 500 40"}));

    // The create-game screen: the chosen values lit.
    With(me, [&] {
        menu.GoToCreateGameCanvas();
        // Set after the screen is open, so the capture must show the change. Reading both 1500 and
        // 500 catches a screen that lights every choice or none.
        LobbyScript::instance->get()->SetMaxScore(1500);
    });
    sim.Advance(1);
    auto create = Shoot(me, "tests/menu_create.png");
    ASSERT_TRUE(create);
    LobbyScript& lobby = *With(me, [&] { return LobbyScript::instance->get(); });
    EXPECT_LT(Distance(PixelAt(me, *create,
                               lobby.txtWinning3->gameObject().WorldPosition().xy() + Vec2{60, 0}),
                       Accent()),
              12)
        << "1500 lit";
    EXPECT_GT(Distance(PixelAt(me, *create,
                               lobby.txtWinning1->gameObject().WorldPosition().xy() + Vec2{60, 0}),
                       Accent()),
              60)
        << "500 not lit";
    EXPECT_TRUE(menu.createRoomBtn->interactable);
    // The screens are left in the reverse order of entering them, which brings the main screen
    // back for the panels.
    With(me, [&] {
        menu.BackFromCreateGameCanvas();
        menu.BackFromPlayCanvas();
    });
    sim.Advance(1);

    // The three panels, each over the main screen, the header hidden.
    With(me, [&] { menu.ShowSettings(); });
    sim.Advance(1.2);
    auto settings = Shoot(me, "tests/menu_settings.png");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(menu.profileCanvas->activeSelf());
    EXPECT_GT(Distance(PixelAt(me, *settings, {0, 300}), PixelAt(me, *main, {0, 300})), 10)
        << "the panel covers the title";

    // Settings has not been closed, so the leaderboard has to come up in its place; the store
    // below is opened over the leaderboard in the same way.
    With(me, [&] { menu.ShowLeaderBoard(); });
    sim.Advance(1.2);
    auto board = Shoot(me, "tests/menu_leaderboard.png");
    ASSERT_TRUE(board);
    LeaderboardScript& list = *menu.leaderboard;
    ASSERT_TRUE(list.myTarget);
    // From #1 down, five rows in view; Ann (#8) pinned at the bottom, marked.
    Rect view = list.scrollRect->WorldRect();
    int rowsInView = 0;
    for (GameObject* row : list.content->children()) {
        Rect r = row->GetComponent<Widget>()->WorldRect();
        // A row counts only if it lies wholly inside the view. The half unit at either edge
        // absorbs rounding, so a row that just touches the border is not lost.
        rowsInView += r.y >= view.y - 0.5f && r.y + r.height <= view.y + view.height + 0.5f;
    }
    EXPECT_GE(rowsInView, 5);
    auto* top = list.content->children()[0]->GetComponent<LeaderboardEntry>();
    EXPECT_EQ(top->txtUsername->text, "Picasso");
    EXPECT_TRUE(view.Contains(top->gameObject().WorldPosition().xy())) << "#1 in view";
    ASSERT_TRUE(list.pinnedMine->activeSelf());
    Vec3 mine = list.pinnedMine->WorldPosition();
    EXPECT_TRUE(view.Contains(mine.xy())) << "the own place in view";
    EXPECT_GT(PixelAt(me, *board, {mine.x - 250, mine.y}).b, 150) << "the own row is marked";

    With(me, [&] { menu.ShowStore(); });
    sim.Advance(1.2);
    auto store = Shoot(me, "tests/menu_store.png");
    ASSERT_TRUE(store);
    // Picture numbers start at 1 and this list at 0, so Ann's picture 4 is icons[3].
    auto icons = With(me, [&] { return StoreScript::instance->get()->profileIconsScripts; });
    Vec3 chosen = icons[3]->gameObject().WorldPosition();
    EXPECT_TRUE(icons[3]->isSelected);
    // The point is 57 units right of the icon's centre, on its frame, and the limit is wider than
    // for the plain buttons.
    EXPECT_LT(Distance(PixelAt(me, *store, {chosen.x + 57, chosen.y}), Accent()), 30)
        << "the selected frame";
    EXPECT_EQ(icons.back()->txtInfo->text, "locked");

    // A first start: the username panel over the menu.
    Runtime& fresh = Client("", 0, 0);
    sim.Advance(0.5);
    auto username = Shoot(fresh, "tests/menu_username.png");
    ASSERT_TRUE(username);
    EXPECT_TRUE(With(
        fresh, [&] { return MenuScript::instance->get()->enterUsernameObject->activeSelf(); }));
    EXPECT_LT(Distance(PixelAt(fresh, *username, {-120, -145}), Accent()), 12) << "its button";

    // The start-up scene.
    With(fresh, [&] { fresh.LoadScene(kLoaderScene); });
    // After one second the bar must have passed x = -150 but not reached x = 150. A further 1.2
    // seconds must be enough to end the loading and bring up the menu, so a change to the loader's
    // duration has to keep within both.
    sim.Advance(1);
    auto loader = Shoot(fresh, "tests/menu_loader.png");
    ASSERT_TRUE(loader);
    EXPECT_LT(Distance(PixelAt(fresh, *loader, {-150, -200}), Accent()), 12) << "the bar fills";
    EXPECT_GT(Distance(PixelAt(fresh, *loader, {150, -200}), Accent()), 40) << "half way";
    sim.Advance(1.2);
    EXPECT_EQ(fresh.activeScene(), kMenuScene);
}

// The menu's Albums button: the games kept on this device, newest first, eight to a page, each
// opening its album.
TEST_F(MenuWindow, KeptAlbumsListAndOpenFromTheMenu) {
    Runtime& me = Client("Picasso", 2, 0);
    sim.Advance(0.5);
    auto* shelf = With(me, [&] { return me.FindObjectOfType<AlbumShelfScript>(true); });
    ASSERT_TRUE(shelf);
    shelf->albumsDir = std::filesystem::path("tests") / "menu_albums";
    // Albums left by a run that stopped early would spoil both the empty shelf and the count of
    // nine.
    std::filesystem::remove_all(shelf->albumsDir);

    // An empty shelf says how it fills.
    auto* button = With(me, [&] { return me.Find("btnAlbums")->GetComponent<Button>(); });
    With(me, [&] { button->Click(); });
    sim.Advance(0.3);
    EXPECT_TRUE(shelf->page->activeSelf());
    EXPECT_TRUE(shelf->txtEmpty->gameObject().activeSelf());
    ASSERT_TRUE(Shoot(me, "tests/menu_albums_empty.png"));
    // The page is closed while the albums are written, so the second click has to read the folder
    // again.
    With(me, [&] { shelf->Close(); });

    const Color32 colours[] = {{230, 80, 60, 255}, {60, 160, 230, 255}, {90, 200, 90, 255}};
    for (int g = 0; g < 9; ++g) {
        // Each album has two turns but one picture: Ann's turn gets a plain coloured one,
        // Picasso's ends without any. That is why the list says "1 picture" while the opened album
        // still has a second cell, "by you".
        DrawingAlbum album;
        album.BeginTurn("word" + std::to_string(g), "Ann", false);
        album.AddPicture(EncodePictureText(Texture(320, 180, colours[g % 3])));
        album.BeginTurn("house", "Picasso", true);
        album.EndTurn();
        char stamp[32];
        // The day runs from 20 to 28, so game 8 is the newest. A single digit is appended, so the
        // loop can't go beyond g = 9 without breaking the stamp.
        std::snprintf(stamp, sizeof stamp, "2026-12-2%d_18-05-09", g);
        std::string error;
        ASSERT_TRUE(KeepAlbum(album, kCanvasBounds, shelf->albumsDir, stamp, &error)) << error;
    }
    With(me, [&] { button->Click(); });
    sim.Advance(0.3);
    EXPECT_FALSE(shelf->txtEmpty->gameObject().activeSelf());
    // Nine albums at eight to a page leave one for the second page.
    EXPECT_EQ(shelf->txtPage->text, "Page 1 of 2");
    EXPECT_EQ(shelf->entries[0].title->text, "28 Dec 2026, 18:05") << "the newest first";
    EXPECT_EQ(shelf->entries[0].count->text, "1 picture");
    auto shot = Shoot(me, "tests/menu_albums.png");
    ASSERT_TRUE(shot);
    // The first page must be full. Entry 0 is game 8 with colour 8 % 3 = 2, entry 1 is game 7 with
    // colour 1, so a wrong order shows up as a wrong colour.
    for (int i = 0; i < AlbumShelfScript::kPerPage; ++i) {
        ASSERT_TRUE(shelf->entries[i].root->activeSelf());
        Vec3 at = shelf->entries[i].picture->gameObject().WorldPosition();
        // Game 8 - i drew colours[(8 - i) % 3].
        EXPECT_LT(Distance(PixelAt(me, *shot, at.xy()), colours[(8 - i) % 3]), 12) << i;
    }

    // The first entry opens its album over the list.
    With(me, [&] { shelf->OpenAlbum(0); });
    sim.Advance(0.3);
    ASSERT_TRUE(shelf->albumScreen->page->activeSelf());
    EXPECT_EQ(shelf->albumScreen->cells[0].word->text, "word8");
    EXPECT_EQ(shelf->albumScreen->cells[1].artist->text, "by you");
    auto opened = Shoot(me, "tests/menu_albums_open.png");
    ASSERT_TRUE(opened);
    Vec3 first = shelf->albumScreen->cells[0].picture->gameObject().WorldPosition();
    EXPECT_LT(Distance(PixelAt(me, *opened, first.xy()), colours[2]), 12);
    // This album came from the shelf, so saving must name the folder it already has and leave the
    // number of kept albums at nine.
    With(me, [&] { shelf->albumScreen->Save(); });
    EXPECT_EQ(shelf->albumScreen->txtStatus->text,
              "Saved to " + (shelf->albumsDir / "2026-12-28_18-05-09").string())
        << "a kept album is not saved twice";
    EXPECT_EQ(KeptAlbums(shelf->albumsDir).size(), 9u);
    std::filesystem::remove_all(shelf->albumsDir);
}

}  // namespace
}  // namespace pendrix
