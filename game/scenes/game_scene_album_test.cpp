// The drawing album after a whole simulated game on the real relay core: every client holds one
// picture per turn in order, with the turn's word and artist, and the album screen shows and
// saves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "drawing/album_shelf.h"
#include "drawing/canvas_size.h"
#include "drawing/drawing_transfer.h"
#include "drawing/picture_texture.h"
#include "ingame/album_script.h"
#include "scenes/game_scene_testing.h"

namespace pendrix {
namespace {

using namespace game_scene_testing;

// A whole game is played through the drawing callback, which paints each turn's canvas one flat
// colour and records the word, artist and colour as a PlayedTurn. That list is then the expected
// value for everything else: first the album held by each client, then the album screen and the
// saved sheet on the first client. The order matters, since the albums are compared only after the
// last turn, index by index with the recorded list.
struct PlayedTurn {
    std::string word;
    std::string artist;
    Color32 colour;
};

DrawingTransfer& Transfer(Runtime& rt) {
    return *RoundWorld::Game(rt)->gameObject().GetComponent<DrawingTransfer>();
}

// Blue rises by 20 a turn, so turns stay distinct even where red repeats after four: turn 1 gives
// (90, 170, 110) and turn 5 gives (90, 50, 190).
Color32 TurnColour(int turn) {
    return {static_cast<uint8_t>(40 + 50 * (turn % 4)), static_cast<uint8_t>(200 - 30 * turn),
            static_cast<uint8_t>(90 + 20 * turn), 255};
}

// The middle pixel of a picture text.
Color32 Middle(const std::string& text) {
    // One pixel is enough because the canvas was filled evenly. Text that does not decode yields a
    // default colour, so the caller's comparison reports it instead of dereferencing null.
    std::shared_ptr<Texture> t = DecodePictureText(text, kCanvasBounds);
    if (!t) return {};
    return t->GetPixel(t->width() / 2, t->height() / 2);
}

// Fonts as a window would lend them; the lines themselves do not matter here.
class NoLines : public TextPainter {
  public:
    std::shared_ptr<Texture> Line(std::string_view, int, bool, Color32, int) override {
        return nullptr;
    }
};

TEST(GameAlbum, EveryClientKeepsOnePicturePerTurnWithItsWordAndArtist) {
    RoundWorld world(0);
    ASSERT_NO_FATAL_FAILURE(JoinRealScene(world, {"Ann", "Ben", "Cid"}));
    ASSERT_TRUE(world.StartGame(400, 60)) << world.Logs();
    std::vector<Runtime*> players = world.players();
    // Ann has a window, so the final scores keep her album on the device; Ben, headless like a
    // bot, keeps nothing.
    const std::filesystem::path kept = std::filesystem::temp_directory_path() /
                                       ("pendrix-game-kept-" + std::to_string(::getpid()));
    std::filesystem::remove_all(kept);
    players[0]->SetService<TextPainter>(std::make_shared<NoLines>());
    for (int p = 0; p < 2; ++p)
        With(*players[p], [&] {
            players[p]->FindObjectOfType<AlbumScript>(true)->albumsDir = kept / std::to_string(p);
        });
    GameScript& masterGame = *RoundWorld::Game(*world.Master());
    std::vector<PlayedTurn> played;
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(world, [&](Runtime& artist, int turn) {
        // The artist fills its canvas with the turn's colour; the next pass sends it.
        Color32 colour = TurnColour(turn);
        Texture& canvas = *Transfer(artist).testSprite->texture;
        std::fill(canvas.pixels().begin(), canvas.pixels().end(), colour);
        canvas.Apply();
        world.Advance(3.5);
        played.push_back({masterGame.wordPicked, artist.prefs().GetString("Username"), colour});
    }));
    ASSERT_GE(played.size(), 2u);

    for (Runtime* rt : players) {
        const std::string me = rt->prefs().GetString("Username");
        SCOPED_TRACE(me);
        const DrawingAlbum& album = Transfer(*rt).album;
        ASSERT_EQ(album.turns().size(), played.size());
        for (size_t t = 0; t < played.size(); ++t) {
            const AlbumTurn& turn = album.turns()[t];
            EXPECT_EQ(turn.word, played[t].word) << t;
            EXPECT_EQ(turn.artist, played[t].artist) << t;
            EXPECT_EQ(turn.mine, played[t].artist == me) << t;
            EXPECT_EQ(Middle(turn.picture), played[t].colour) << t;
        }
    }

    ASSERT_TRUE(world.RunUntil(
        [&] { return RoundWorld::Game(*players[0])->finalScoreScript->isOnScreen; }, 10));
    auto keptByAnn = KeptAlbums(kept / "0");
    ASSERT_EQ(keptByAnn.size(), 1u);
    std::string error;
    auto back = LoadKeptAlbum(keptByAnn[0], kCanvasBounds, &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->turns().size(), played.size());
    EXPECT_EQ(back->turns()[0].word, played[0].word);
    EXPECT_EQ(Middle(back->turns()[0].picture), played[0].colour);
    EXPECT_TRUE(KeptAlbums(kept / "1").empty());

    // The album screen of the first client: its pictures, words and artists, and a save.
    Runtime& ann = *players[0];
    With(ann, [&] {
        AlbumScript* screen = ann.FindObjectOfType<AlbumScript>(true);
        ASSERT_TRUE(screen);
        screen->Open();
        EXPECT_TRUE(screen->page->activeSelf());
        for (size_t t = 0; t < played.size() && t < screen->cells.size(); ++t) {
            const AlbumScript::Cell& cell = screen->cells[t];
            EXPECT_TRUE(cell.root->activeSelf());
            EXPECT_EQ(cell.word->text, played[t].word);
            EXPECT_EQ(cell.artist->text,
                      played[t].artist == "Ann" ? std::string("by you") : "by " + played[t].artist);
            ASSERT_TRUE(cell.picture->sprite);
        }
        screen->albumsDir = std::filesystem::temp_directory_path() /
                            ("pendrix-game-album-" + std::to_string(::getpid()));
        screen->Save();
        EXPECT_EQ(screen->txtStatus->text.rfind("Saved to ", 0), 0u) << screen->txtStatus->text;
        std::filesystem::path dir = screen->txtStatus->text.substr(9);
        std::ifstream in(dir / "album.png", std::ios::binary);
        std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), {}};
        std::shared_ptr<Texture> sheet = LoadPNG(png, {});
        ASSERT_TRUE(sheet);
        int cols = std::min<int>(static_cast<int>(played.size()), kSheetColumns);
        EXPECT_EQ(sheet->width(), cols * kSheetCellWidth + (cols + 1) * kSheetMargin);
        std::filesystem::remove_all(screen->albumsDir);
    });
    std::filesystem::remove_all(kept);
}

}  // namespace
}  // namespace pendrix
