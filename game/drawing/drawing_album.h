// The drawing album: the pictures of one game as this client saw them. For each turn the word,
// the artist's name and the last picture that reached this client (the artist keeps its own
// canvas), and on a guesser's client the earlier pictures of the turn as well, so the turn can
// be played back as a time-lapse.
//
// Pictures are kept as picture texts, the compact form they travel in. Memory is bounded: the
// earlier pictures of all turns together take at most kSnapshotBudget bytes (the oldest go
// first), and at most kMaxTurns turns are kept (the oldest go first); a turn's last picture
// goes only with its turn. Plain data, no engine: the album screen and the tests read it.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drawing/picture_text.h"
#include "platform/engine.h"

namespace pendrix {

struct AlbumTurn {
    std::string word;
    std::string artist;
    bool mine = false;  // this client drew it
    // The picture on show at the end of the turn; empty when none reached this client.
    std::string picture;
    // The pictures before it, oldest first (a guesser's only).
    std::deque<std::string> snapshots;
};

class DrawingAlbum {
  public:
    static constexpr std::size_t kSnapshotBudget = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxTurns = 60;

    const std::vector<AlbumTurn>& turns() const { return turns_; }
    std::size_t snapshotBytes() const { return snapshotBytes_; }
    bool turnOpen() const { return open_; }

    void Clear();
    // A turn starts once its word is known; an open turn before it ends there.
    void BeginTurn(std::string word, std::string artist, bool mine);
    // A picture that reached this client during the open turn; the one before it becomes a
    // snapshot. Ignored between turns.
    void AddPicture(std::string pictureText);
    // The open turn's picture, replacing what it had (the artist's own canvas at the end).
    void SetFinalPicture(std::string pictureText);
    void EndTurn() { open_ = false; }

  private:
    void Trim();

    std::vector<AlbumTurn> turns_;
    std::size_t snapshotBytes_ = 0;
    bool open_ = false;
};

// The pictures of a turn in the order they were seen, ending with its last picture.
std::vector<std::string> TimelapseFrames(const AlbumTurn& turn);

// The album as one sheet: every turn's picture scaled into a cell of kSheetCell, four to a
// row, on the game's night blue, with the turn's word and artist drawn under it in a band of
// kSheetCaptionHeight (when `text` is given: a window's fonts); a turn without a picture leaves
// its cell empty. nullptr when the album has no turn.
inline constexpr int kSheetCellWidth = 512;
inline constexpr int kSheetCellHeight = 288;
inline constexpr int kSheetCaptionHeight = 76;
inline constexpr int kSheetMargin = 24;
inline constexpr int kSheetColumns = 4;
std::shared_ptr<Texture> MakeAlbumSheet(const DrawingAlbum& album, const PictureBounds& bounds,
                                        TextPainter* text = nullptr);

// Writes the sheet ("album.png") and each turn's picture ("01-word.png", ...) into a new folder
// under `albumsDir` named for the local time `stamp` ("2026-12-24_18-05-09"). The folder, or
// nullopt and *error.
std::optional<std::filesystem::path> SaveAlbum(const DrawingAlbum& album,
                                               const PictureBounds& bounds,
                                               const std::filesystem::path& albumsDir,
                                               const std::string& stamp, std::string* error,
                                               TextPainter* text = nullptr);

// A word as a piece of a file name: letters and digits of ASCII kept, runs of anything else a
// single '-', at most 32 characters; "turn" when nothing is left.
std::string AlbumFileWord(const std::string& word);

}  // namespace pendrix
