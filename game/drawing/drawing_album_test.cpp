// The drawing album's bounds, its sheet and the files it saves.
#include "drawing/drawing_album.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <unistd.h>

#include "drawing/canvas_size.h"
#include "drawing/picture_texture.h"

namespace pendrix {
namespace {

// A picture text of a single colour, which makes the expected pixel the same wherever in the
// picture a test looks.
std::string Picture(Color32 colour, int width = 64, int height = 36) {
    return EncodePictureText(Texture(width, height, colour));
}

// The texts here are not real pictures: the album stores and counts them without decoding, so size
// and last character are all that matter.
TEST(DrawingAlbum, KeepsEachTurnsLastPictureAndDropsTheOldestSnapshotsFirst) {
    DrawingAlbum album;
    album.AddPicture("before any turn");
    EXPECT_TRUE(album.turns().empty());

    // Pictures of about 600 KB: the budget holds six of them.
    std::string big(600 * 1024, 'A');
    // Each text is 614,402 bytes, so six snapshots take 3,686,412 of the 4,194,304 allowed and a
    // seventh would go over. The two added characters make every text different, as a repeat would
    // be ignored, and the last one tells the picture's place in its turn.
    for (int t = 0; t < 3; ++t) {
        album.BeginTurn("word" + std::to_string(t), "artist" + std::to_string(t), false);
        for (int k = 0; k < 5; ++k)
            album.AddPicture(big + static_cast<char>('a' + t) + static_cast<char>('0' + k));
    }
    album.EndTurn();
    // Must be ignored: otherwise the last turn's picture would end in 'n', not '4', in the loop
    // below.
    album.AddPicture("after the turn");

    ASSERT_EQ(album.turns().size(), 3u);
    EXPECT_LE(album.snapshotBytes(), DrawingAlbum::kSnapshotBudget);
    for (int t = 0; t < 3; ++t) {
        const AlbumTurn& turn = album.turns()[t];
        EXPECT_EQ(turn.word, "word" + std::to_string(t));
        EXPECT_EQ(turn.artist, "artist" + std::to_string(t));
        EXPECT_EQ(turn.picture.back(), '4') << "the last picture stays";
    }
    // Twelve snapshots were made and six fit: the first turn's went, then half the second's.
    EXPECT_TRUE(album.turns()[0].snapshots.empty());
    // Snapshots '0' and '1' of this turn were dropped, so its oldest is now '2'.
    EXPECT_EQ(album.turns()[1].snapshots.size(), 2u);
    EXPECT_EQ(album.turns()[2].snapshots.size(), 4u);
    EXPECT_EQ(album.turns()[1].snapshots.front().back(), '2');
    std::vector<std::string> frames = TimelapseFrames(album.turns()[2]);
    ASSERT_EQ(frames.size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(frames[k].back(), '0' + k);

    // 65 more turns after the first three make 68, so the oldest eight go: the three with
    // snapshots and w0 to w4. The new turns have no pictures, which is why the byte count must
    // come back to exactly zero.
    for (std::size_t t = 0; t < DrawingAlbum::kMaxTurns + 5; ++t)
        album.BeginTurn("w" + std::to_string(t), "a", false);
    EXPECT_EQ(album.turns().size(), DrawingAlbum::kMaxTurns);
    EXPECT_EQ(album.turns().back().word, "w" + std::to_string(DrawingAlbum::kMaxTurns + 4));
    EXPECT_EQ(album.snapshotBytes(), 0u) << "the snapshots went with their turns";
}

TEST(DrawingAlbum, TheArtistKeepsItsOwnCanvasAsTheTurnsPicture) {
    DrawingAlbum album;
    album.BeginTurn("cat", "Ann", true);
    album.AddPicture("sent at 3 s");
    album.SetFinalPicture("the canvas at the end");
    EXPECT_EQ(album.turns()[0].picture, "the canvas at the end");
    EXPECT_TRUE(album.turns()[0].mine);
}

// Five turns fill one row of four and start a second, which checks the rounding up of rows and the
// order from the top. No text painter is passed, so the caption bands stay empty.
TEST(DrawingAlbum, SheetHasACellPerTurnWithThePictureScaledIn) {
    DrawingAlbum album;
    const Color32 red{220, 30, 30, 255};
    for (int t = 0; t < 5; ++t) {
        album.BeginTurn("w", "a", false);
        // The 64 x 36 pictures have the shape of a cell and fill it at scale 8, so the middle of a
        // cell is picture, not card.
        if (t != 1) album.AddPicture(Picture(t == 4 ? red : Color32{255, 255, 255, 255}));
    }
    std::shared_ptr<Texture> sheet = MakeAlbumSheet(album, kCanvasBounds);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width(), 4 * kSheetCellWidth + 5 * kSheetMargin);
    EXPECT_EQ(sheet->height(), 2 * (kSheetCellHeight + kSheetCaptionHeight) + 3 * kSheetMargin);
    // The sheet survives a PNG round trip at that size.
    std::vector<uint8_t> png = EncodePNG(*sheet);
    std::shared_ptr<Texture> back = LoadPNG(png, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), sheet->width());
    // Turn 5 is the first cell of the lower row (texture rows count from the bottom).
    int cx = kSheetMargin + kSheetCellWidth / 2;
    // 24 + 76 + 144 = 244, the middle of a cell whose bottom row is 100.
    int lowerCy = kSheetMargin + kSheetCaptionHeight + kSheetCellHeight / 2;
    EXPECT_EQ(back->GetPixel(cx, lowerCy), red);
    // Turn 2 had no picture: its cell keeps the card colour.
    int upperCy = sheet->height() - kSheetMargin - kSheetCellHeight / 2;
    // Two margins, the first cell and half the second: 48 + 512 + 256 = 816.
    int cx2 = kSheetMargin * 2 + kSheetCellWidth + kSheetCellWidth / 2;
    EXPECT_EQ(back->GetPixel(cx2, upperCy), (Color32{0x2A, 0x2F, 0x5C, 0xFF}));
    EXPECT_EQ(MakeAlbumSheet(DrawingAlbum{}, kCanvasBounds), nullptr);
}

TEST(DrawingAlbum, SavesTheSheetAndEachPictureUnderSafeNames) {
    struct Case {
        std::string word, file;
    };
    // In turn: a '-' in the word treated like any other separator, leading separators dropped, a
    // trailing one trimmed, nothing left at all, and the cut at 32.
    const Case names[] = {{"ice-cream cone", "ice-cream-cone"},
                          {"../../etc/passwd", "etc-passwd"},
                          {"Zoë", "Zo"},
                          {"///", "turn"},
                          {std::string(80, 'x'), std::string(32, 'x')}};
    for (const Case& c : names)
        EXPECT_EQ(AlbumFileWord(c.word), c.file) << c.word;

    DrawingAlbum album;
    album.BeginTurn("cat", "Ann", false);
    album.AddPicture(Picture({0, 0, 255, 255}));
    album.BeginTurn("../../evil", "Ben", false);
    album.AddPicture(Picture({0, 255, 0, 255}));
    // The process id keeps test runs going on at the same time out of each other's folders.
    auto dir = std::filesystem::temp_directory_path() /
               ("pendrix-album-test-" + std::to_string(::getpid()));
    // A folder left by an earlier run with the same id would make the first save end in "-2".
    std::filesystem::remove_all(dir);
    std::string error;
    auto saved = SaveAlbum(album, kCanvasBounds, dir, "2026-12-24_18-05-09", &error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(*saved, dir / "2026-12-24_18-05-09");
    // The second word reaches the disk only as "evil", inside the album's own folder.
    for (const char* file : {"album.png", "01-cat.png", "02-evil.png"}) {
        std::ifstream in(*saved / file, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto texture = LoadPNG(bytes, {});
        EXPECT_TRUE(texture) << file;
    }
    // The stamp is the same on purpose, as when two saves fall within one second.
    auto again = SaveAlbum(album, kCanvasBounds, dir, "2026-12-24_18-05-09", &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, dir / "2026-12-24_18-05-09-2") << "a second save keeps the first";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pendrix
