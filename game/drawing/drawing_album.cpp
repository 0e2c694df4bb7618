/*
 * Keeps the pictures of a game turn by turn within fixed bounds, and turns them into one sheet or
 * a folder of PNG files. Pictures come in through BeginTurn and AddPicture or SetFinalPicture,
 * which write to the newest turn and only while it is open. They stay encoded text until
 * MakeAlbumSheet or SaveAlbum decodes them. snapshotBytes_ is the shared count behind the memory
 * bound: it must equal the total size of the snapshots held, and leaves out each turn's last
 * picture. SaveAlbum builds the sheet first, so an empty album fails before a folder is made.
 */
#include "drawing/drawing_album.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "drawing/picture_texture.h"

namespace pendrix {

void DrawingAlbum::Clear() {
    turns_.clear();
    snapshotBytes_ = 0;
    open_ = false;
}

// Pictures go to turns_.back(), so pushing the new turn is enough to cut off the one before it.
// Trim runs here because this is the only place where the number of turns grows.
void DrawingAlbum::BeginTurn(std::string word, std::string artist, bool mine) {
    turns_.push_back({std::move(word), std::move(artist), mine, {}, {}});
    open_ = true;
    Trim();
}

void DrawingAlbum::AddPicture(std::string pictureText) {
    if (!open_ || turns_.empty() || pictureText.empty()) return;
    AlbumTurn& turn = turns_.back();
    // Only the current picture is compared: A, A adds nothing, while A, B, A keeps both earlier
    // ones as snapshots.
    if (pictureText == turn.picture) return;
    if (!turn.picture.empty()) {
        // The size is taken before the move, which leaves the old string with unspecified
        // contents.
        snapshotBytes_ += turn.picture.size();
        turn.snapshots.push_back(std::move(turn.picture));
    }
    turn.picture = std::move(pictureText);
    Trim();
}

// The replaced picture does not become a snapshot, so snapshotBytes_ stays as it is and no
// trimming is needed.
void DrawingAlbum::SetFinalPicture(std::string pictureText) {
    if (!open_ || turns_.empty() || pictureText.empty()) return;
    turns_.back().picture = std::move(pictureText);
}

// Applies the turn limit first, as dropping a turn also frees its snapshots, then the byte budget
// from the oldest turn onwards.
void DrawingAlbum::Trim() {
    while (turns_.size() > kMaxTurns) {
        // The dropped turn's bytes must come off first: the count is unsigned and later
        // subtractions rely on it matching what is held.
        for (const std::string& s : turns_.front().snapshots)
            snapshotBytes_ -= s.size();
        turns_.erase(turns_.begin());
    }
    for (AlbumTurn& turn : turns_) {
        // An older turn loses all its snapshots before a newer one loses any. Last pictures are
        // not touched, so a turn can end up with its picture alone.
        while (snapshotBytes_ > kSnapshotBudget && !turn.snapshots.empty()) {
            snapshotBytes_ -= turn.snapshots.front().size();
            turn.snapshots.pop_front();
        }
        if (snapshotBytes_ <= kSnapshotBudget) break;
    }
}

std::vector<std::string> TimelapseFrames(const AlbumTurn& turn) {
    std::vector<std::string> frames(turn.snapshots.begin(), turn.snapshots.end());
    if (!turn.picture.empty()) frames.push_back(turn.picture);
    return frames;
}

namespace {

constexpr Color32 kSheetBackground{0x1B, 0x1E, 0x3C, 0xFF};
constexpr Color32 kSheetCellBack{0x2A, 0x2F, 0x5C, 0xFF};

// The picture scaled to fit the cell (aspect kept, each target pixel the mean of the source
// pixels it covers), centred, onto the white of a canvas.
void Blit(const Texture& from, Texture& to, int cellX, int cellY) {
    // The smaller ratio makes both sides fit. A 64 x 64 picture gets min(8, 4.5) = 4.5, becomes
    // 288 x 288 and starts 112 pixels into the cell.
    double scale = std::min(static_cast<double>(kSheetCellWidth) / from.width(),
                            static_cast<double>(kSheetCellHeight) / from.height());
    // At least one pixel each way, so a very long, thin picture does not vanish.
    int w = std::max(1, static_cast<int>(from.width() * scale));
    int h = std::max(1, static_cast<int>(from.height() * scale));
    int x0 = cellX + (kSheetCellWidth - w) / 2;
    int y0 = cellY + (kSheetCellHeight - h) / 2;
    for (int y = 0; y < h; ++y) {
        int sy0 = static_cast<int>(y / scale);
        // The source rows under this target row. At scale 0.5 row 3 averages rows 6 and 7; at
        // scale 8 rows 0 to 7 all read row 0. The lower bound of one row, and of one column below,
        // keeps n above zero for the division.
        int sy1 = std::max(sy0 + 1, std::min(from.height(), static_cast<int>((y + 1) / scale)));
        for (int x = 0; x < w; ++x) {
            int sx0 = static_cast<int>(x / scale);
            int sx1 = std::max(sx0 + 1, std::min(from.width(), static_cast<int>((x + 1) / scale)));
            unsigned r = 0, g = 0, b = 0, n = 0;
            for (int sy = sy0; sy < sy1; ++sy) {
                for (int sx = sx0; sx < sx1; ++sx) {
                    Color32 c = from.GetPixel(sx, sy);
                    // Transparent canvas pixels are paper: white.
                    r += (c.r * c.a + 255 * (255 - c.a)) / 255;
                    g += (c.g * c.a + 255 * (255 - c.a)) / 255;
                    b += (c.b * c.a + 255 * (255 - c.a)) / 255;
                    ++n;
                }
            }
            to.SetPixel(x0 + x, y0 + y,
                        {static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n),
                         static_cast<uint8_t>(b / n), 255});
        }
    }
}

constexpr Color32 kCaptionWord{0xFF, 0xFF, 0xFF, 0xFF};
constexpr Color32 kCaptionArtist{0xB8, 0xBE, 0xE6, 0xFF};

// The line centred on x = centreX with its top at `top` (texture rows count from the bottom),
// blended over what is there.
void DrawLine(const Texture& line, Texture& to, int centreX, int top) {
    // Parts of the line that fall outside the target are skipped pixel by pixel, so a line may be
    // wider than the space around its centre.
    int x0 = centreX - line.width() / 2;
    for (int y = 0; y < line.height(); ++y) {
        int ty = top - y;
        if (ty < 0 || ty >= to.height()) continue;
        for (int x = 0; x < line.width(); ++x) {
            int tx = x0 + x;
            if (tx < 0 || tx >= to.width()) continue;
            // y counts down from the top of the line, so the source row is flipped: y = 0 reads
            // row height - 1.
            Color32 c = line.GetPixel(x, line.height() - 1 - y);
            if (c.a == 0) continue;
            Color32 d = to.GetPixel(tx, ty);
            auto mix = [&](uint8_t s, uint8_t t) {
                return static_cast<uint8_t>((s * c.a + t * (255 - c.a)) / 255);
            };
            to.SetPixel(tx, ty, {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255});
        }
    }
}

// captionTop is the highest row of the band under the cell. The artist's line starts 38 rows below
// the word's, which leaves it the last 32 of the band's 76 rows. A line the painter does not
// return is left out.
void DrawCaption(const AlbumTurn& turn, TextPainter& text, Texture& sheet, int cellX,
                 int captionTop) {
    int centre = cellX + kSheetCellWidth / 2;
    if (auto word = text.Line(turn.word, 30, true, kCaptionWord, kSheetCellWidth - 16))
        DrawLine(*word, sheet, centre, captionTop - 6);
    std::string by = turn.mine ? "by you" : "by " + turn.artist;
    if (auto artist = text.Line(by, 22, false, kCaptionArtist, kSheetCellWidth - 16))
        DrawLine(*artist, sheet, centre, captionTop - 44);
}

// `error` must not be null; it is set only on failure. An existing file is replaced.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
               std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the one check after it covers a failed open, write or flush.
    out.close();
    if (!out) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<Texture> MakeAlbumSheet(const DrawingAlbum& album, const PictureBounds& bounds,
                                        TextPainter* text) {
    const auto& turns = album.turns();
    if (turns.empty()) return nullptr;
    int n = static_cast<int>(turns.size());
    int cols = std::min(n, kSheetColumns);
    // Rounds up: five turns need (5 + 3) / 4 = 2 rows. With fewer than four turns the sheet is
    // only as wide as they need.
    int rows = (n + kSheetColumns - 1) / kSheetColumns;
    int width = cols * kSheetCellWidth + (cols + 1) * kSheetMargin;
    constexpr int kRowHeight = kSheetCellHeight + kSheetCaptionHeight;
    int height = rows * kRowHeight + (rows + 1) * kSheetMargin;
    auto sheet = std::make_shared<Texture>(width, height, kSheetBackground);
    for (int i = 0; i < n; ++i) {
        // Rows from the top of the sheet; texture rows count from the bottom.
        int cellX = kSheetMargin + (i % kSheetColumns) * (kSheetCellWidth + kSheetMargin);
        int row = i / kSheetColumns;
        // The cell's bottom row. For five turns the sheet is 800 high, so the upper cells start at
        // 800 - 24 - 288 = 488 and the lower at 800 - 412 - 288 = 100, just above the 76 caption
        // rows and the margin.
        int cellY = height - (kSheetMargin + row * (kRowHeight + kSheetMargin)) - kSheetCellHeight;
        for (int y = 0; y < kSheetCellHeight; ++y)
            for (int x = 0; x < kSheetCellWidth; ++x)
                sheet->SetPixel(cellX + x, cellY + y, kSheetCellBack);
        if (text) DrawCaption(turns[i], *text, *sheet, cellX, cellY - 1);
        // The card and caption are already drawn, so a turn with no picture, or one that does not
        // decode, still has its place on the sheet.
        if (turns[i].picture.empty()) continue;
        std::shared_ptr<Texture> picture = DecodePictureText(turns[i].picture, bounds);
        if (picture) Blit(*picture, *sheet, cellX, cellY);
    }
    return sheet;
}

std::string AlbumFileWord(const std::string& word) {
    std::string out;
    for (char c : word) {
        // Explicit ranges rather than a locale's idea of a letter: each byte of a UTF-8 letter
        // such as "ë" counts as something else.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            out += c;
        } else if (!out.empty() && out.back() != '-') {
            // Nothing is added at the start or after another '-', so "../../etc/passwd" gives
            // "etc-passwd".
            out += '-';
        }
        if (out.size() >= 32) break;
    }
    // The cut at 32 can fall just after a '-', so the ending is trimmed last.
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out.empty() ? "turn" : out;
}

std::optional<std::filesystem::path> SaveAlbum(const DrawingAlbum& album,
                                               const PictureBounds& bounds,
                                               const std::filesystem::path& albumsDir,
                                               const std::string& stamp, std::string* error,
                                               TextPainter* text) {
    std::shared_ptr<Texture> sheet = MakeAlbumSheet(album, bounds, text);
    if (!sheet) {
        *error = "the album is empty";
        return std::nullopt;
    }
    std::error_code ec;
    // The first free name is taken: stamp, then stamp-2, stamp-3 and so on.
    std::filesystem::path dir = albumsDir / stamp;
    // Two saves in one second keep both.
    for (int k = 2; std::filesystem::exists(dir, ec); ++k)
        dir = albumsDir / (stamp + "-" + std::to_string(k));
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        *error = "cannot create " + dir.string() + ": " + ec.message();
        return std::nullopt;
    }
    // A failed write ends the save with nullopt, but the folder and the files written before it
    // stay on disk.
    if (!WriteFile(dir / "album.png", EncodePNG(*sheet), error)) return std::nullopt;
    const auto& turns = album.turns();
    for (std::size_t i = 0; i < turns.size(); ++i) {
        if (turns[i].picture.empty()) continue;
        std::shared_ptr<Texture> picture = DecodePictureText(turns[i].picture, bounds);
        if (!picture) continue;
        char number[24];
        // The number is the turn's place in the album, so a turn without a usable picture leaves a
        // gap. It also keeps two turns with the same word in separate files.
        std::snprintf(number, sizeof number, "%02zu-", i + 1);
        std::filesystem::path file = dir / (number + AlbumFileWord(turns[i].word) + ".png");
        if (!WriteFile(file, EncodePNG(*picture), error)) return std::nullopt;
    }
    return dir;
}

}  // namespace pendrix
