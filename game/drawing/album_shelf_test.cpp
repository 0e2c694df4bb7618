// The albums kept on the device: the turns file read back, refused when it breaks a rule, and
// the bound on how many games are kept.
#include "drawing/album_shelf.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "drawing/canvas_size.h"
#include "drawing/picture_texture.h"

namespace pendrix {
namespace {

std::filesystem::path TempDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

DrawingAlbum TwoTurns() {
    DrawingAlbum album;
    album.BeginTurn("cat", "Ann", false);
    album.AddPicture(EncodePictureText(Texture(64, 36, {0, 0, 255, 255})));
    album.BeginTurn("ice\ncream 1 2 3", "Bob", true);  // a word with the layout's separators
    album.EndTurn();
    return album;
}

TEST(AlbumShelf, TurnsFileReadsBackAndRefusesWhatBreaksItsRules) {
    DrawingAlbum album = TwoTurns();
    std::string text = EncodeAlbumTurns(album);
    std::string error;
    auto back = DecodeAlbumTurns(text, kCanvasBounds, &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->turns().size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(back->turns()[t].word, album.turns()[t].word);
        EXPECT_EQ(back->turns()[t].artist, album.turns()[t].artist);
        EXPECT_EQ(back->turns()[t].mine, album.turns()[t].mine);
        EXPECT_EQ(back->turns()[t].picture, album.turns()[t].picture);
    }

    std::string manyTurns = "pendrix album 1\n";
    for (std::size_t t = 0; t <= DrawingAlbum::kMaxTurns; ++t)
        manyTurns += "0 1 1 0\nwa\n";
    const std::string bad[] = {
        "",
        "pendrix album 2\n",
        text.substr(0, text.size() - 1),                                // cut short
        "pendrix album 1\n2 1 1 0\nwa\n",                               // mine is 0 or 1
        "pendrix album 1\n0 1 1\nwa\n",                                 // a size missing
        "pendrix album 1\n0 -1 1 0\nwa\n",                              // not a size
        "pendrix album 1\n0 99999999999999999999 1 0\nwa\n",            // past any size
        "pendrix album 1\n0 300 1 0\n" + std::string(301, 'w') + "\n",  // word too long
        "pendrix album 1\n0 1 1 0\nwaX",                                // no newline after the turn
        manyTurns,
    };
    for (const std::string& b : bad) {
        error.clear();
        EXPECT_FALSE(DecodeAlbumTurns(b, kCanvasBounds, &error)) << b.substr(0, 40);
        EXPECT_FALSE(error.empty());
    }
}

TEST(AlbumShelf, KeepsTheLastGamesNewestFirstAndDropsTheOldest) {
    auto dir = TempDir("pendrix-album-shelf");
    DrawingAlbum album = TwoTurns();
    std::string error;
    // Two saves within one second come as "-2" and "-10": the tenth is the newer.
    for (int k = 0; k < 11; ++k)
        ASSERT_TRUE(KeepAlbum(album, kCanvasBounds, dir, "2026-12-24_18-05-09", &error)) << error;
    for (std::size_t g = 0; g < kMaxKeptAlbums; ++g) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-12-25_10-%02zu-00", g);
        ASSERT_TRUE(KeepAlbum(album, kCanvasBounds, dir, stamp, &error)) << error;
        if (g == 0) {
            auto kept = KeptAlbums(dir);
            ASSERT_EQ(kept.size(), 12u);
            EXPECT_EQ(kept[0].filename(), "2026-12-25_10-00-00");
            EXPECT_EQ(kept[1].filename(), "2026-12-24_18-05-09-11");
            EXPECT_EQ(kept[9].filename(), "2026-12-24_18-05-09-3");
            EXPECT_EQ(kept[10].filename(), "2026-12-24_18-05-09-2");
            EXPECT_EQ(kept[11].filename(), "2026-12-24_18-05-09");
        }
    }
    // A folder that is not a kept album is neither listed nor removed.
    std::filesystem::create_directories(dir / "my pictures");
    auto kept = KeptAlbums(dir);
    ASSERT_EQ(kept.size(), kMaxKeptAlbums);
    EXPECT_EQ(kept.front().filename(), "2026-12-25_10-19-00");
    EXPECT_EQ(kept.back().filename(), "2026-12-25_10-00-00");
    EXPECT_TRUE(std::filesystem::exists(dir / "my pictures"));
    EXPECT_EQ(KeptAlbumTitle(kept.front()), "25 Dec 2026, 10:19");
    EXPECT_EQ(KeptAlbumTitle(dir / "my pictures"), "my pictures");

    auto loaded = LoadKeptAlbum(kept.front(), kCanvasBounds, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->turns().size(), 2u);
    // A turns file grown past its bound is refused before it is read.
    std::filesystem::resize_file(kept.back() / "turns.txt", kMaxAlbumFileBytes + 1);
    EXPECT_FALSE(LoadKeptAlbum(kept.back(), kCanvasBounds, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pendrix
