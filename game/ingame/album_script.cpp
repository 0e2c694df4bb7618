/*
 * Shows a DrawingAlbum page by page, plays one turn back as a series of frames and writes the
 * album to disk. The album is fetched through a callback on each use, so a null one is handled
 * like an album without turns. Opening and paging end in ShowPage, which sets currentPage;
 * PlayTimelapse needs that value to map a tapped cell to its turn. Keep and Save share keptDir,
 * which once set stops the album from being written again.
 */
#include "ingame/album_script.h"

#include <algorithm>
#include <ctime>

#include "drawing/album_shelf.h"
#include "drawing/canvas_size.h"
#include "drawing/picture_texture.h"

namespace pendrix {
namespace {

// Local time to the second, without spaces or colons, so that it can be part of a file name.
std::string LocalStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &local);
    return buf;
}

}  // namespace

void ShowPageControls(GameObject* prev, GameObject* next, Label* line, int page, int count) {
    if (prev) prev->SetActive(page > 0);
    if (next) next->SetActive(page + 1 < count);
    if (line) {
        line->text = count > 1 ? "Page " + std::to_string(page + 1) + " of " + std::to_string(count)
                               : std::string();
    }
}

// Rounds up, and an empty album still has one page: 0 turns give 1, 8 give 1, 9 give 16 / 8 = 2.
int AlbumScript::PageCount() const {
    const DrawingAlbum* a = album ? album() : nullptr;
    int turns = a ? static_cast<int>(a->turns().size()) : 0;
    return std::max(1, (turns + kPerPage - 1) / kPerPage);
}

void AlbumScript::Open() {
    if (page) page->SetActive(true);
    if (txtStatus) txtStatus->text.clear();
    CloseTimelapse();
    ShowPage(0);
}

void AlbumScript::Close() {
    CloseTimelapse();
    if (page) page->SetActive(false);
}

// Null for an empty text or one that does not decode; only the second is logged. ShowPage assigns
// the null and so blanks the cell, while RunTimelapse skips it and leaves the previous frame up.
std::shared_ptr<Sprite> AlbumScript::SpriteOf(const std::string& pictureText) {
    if (pictureText.empty()) return nullptr;
    std::string error;
    std::shared_ptr<Texture> texture = DecodePictureText(pictureText, kCanvasBounds, &error);
    if (!texture) {
        LogLine("Album: " + error);
        return nullptr;
    }
    return Sprite::Create(texture);
}

void AlbumScript::ShowPage(int pageIndex) {
    const DrawingAlbum* a = album ? album() : nullptr;
    // The arrows pass currentPage plus or minus one unchecked; the clamp keeps them in range.
    currentPage = std::clamp(pageIndex, 0, PageCount() - 1);
    const int turns = a ? static_cast<int>(a->turns().size()) : 0;
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
        Cell& cell = cells[i];
        // On page 1, cell 2 shows turn 1 * 8 + 2 = 10.
        int t = currentPage * kPerPage + i;
        bool shown = t < turns;
        if (cell.root) cell.root->SetActive(shown);
        // Also guards the dereference below: with no album turns is 0, so no cell gets past here.
        if (!shown) continue;
        const AlbumTurn& turn = a->turns()[t];
        if (cell.picture) cell.picture->sprite = SpriteOf(turn.picture);
        if (cell.word) cell.word->text = turn.word;
        if (cell.artist) cell.artist->text = turn.mine ? "by you" : "by " + turn.artist;
    }
    if (txtEmpty) txtEmpty->gameObject().SetActive(turns == 0);
    ShowPageControls(btnPrev.get(), btnNext.get(), txtPage.get(), currentPage, PageCount());
}

void AlbumScript::PlayTimelapse(int cell) {
    const DrawingAlbum* a = album ? album() : nullptr;
    int t = currentPage * kPerPage + cell;
    if (!a || cell < 0 || t >= static_cast<int>(a->turns().size())) return;
    const AlbumTurn& turn = a->turns()[t];
    std::vector<std::string> frames = TimelapseFrames(turn);
    if (frames.empty()) return;
    if (timelapseCaption) {
        timelapseCaption->text =
            turn.word + "  \xC2\xB7  " + (turn.mine ? "by you" : "by " + turn.artist);
    }
    if (timelapse) timelapse->SetActive(true);
    // An earlier playback must end first, or both would write to the same image.
    StopTask("PlayTimelapse");
    StartTask("PlayTimelapse", RunTimelapse(std::move(frames)));
}

// One frame every step, decoded when it is due, so a long turn costs one decode at a time; it
// ends on the turn's last picture, which stays until the view is closed.
Task AlbumScript::RunTimelapse(std::vector<std::string> frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        if (auto sprite = SpriteOf(frames[i]))
            if (timelapseImage) timelapseImage->sprite = sprite;
        // No wait follows the last frame: 5 frames take 4 * 0.4 = 1.6 seconds.
        if (i + 1 < frames.size()) co_await Seconds(kTimelapseStep);
    }
}

void AlbumScript::CloseTimelapse() {
    // Stopped before the image is cleared, so that no later frame fills it again.
    StopTask("PlayTimelapse");
    if (timelapse) timelapse->SetActive(false);
    if (timelapseImage) timelapseImage->sprite = nullptr;
}

// Runs to the end once: success sets keptDir, and later calls return at the top. A failure leaves
// it empty, so the next call tries again.
bool AlbumScript::Keep() {
    if (!keptDir.empty()) return true;
    TextPainter* text = runtime().GetService<TextPainter>();
    const DrawingAlbum* a = album ? album() : nullptr;
    if (!text || !a || a->turns().empty()) return false;
    std::filesystem::path dir = albumsDir;
    if (dir.empty()) dir = runtime().profileDir() / "albums";
    std::string error;
    auto kept = KeepAlbum(*a, kCanvasBounds, dir, LocalStamp(), &error, text);
    if (!kept) {
        LogLine("Album not kept: " + error);
        return false;
    }
    LogLine("Album kept in " + kept->string());
    keptDir = *kept;
    return true;
}

void AlbumScript::Save() {
    if (Keep()) {
        if (txtStatus) txtStatus->text = "Saved to " + keptDir.string();
        return;
    }
    // Reached when there is no TextPainter, no turn to keep, or keeping failed. SaveAlbum is
    // called without a painter and keptDir stays empty.
    const DrawingAlbum* a = album ? album() : nullptr;
    if (!a || a->turns().empty()) {
        if (txtStatus) txtStatus->text = "Nothing to save yet";
        return;
    }
    std::filesystem::path dir = albumsDir;
    if (dir.empty()) dir = runtime().profileDir() / "albums";
    std::string error;
    auto saved = SaveAlbum(*a, kCanvasBounds, dir, LocalStamp(), &error);
    if (!saved) {
        LogLine("Album not saved: " + error);
        if (txtStatus) txtStatus->text = "Could not save the album";
        return;
    }
    LogLine("Album saved to " + saved->string());
    if (txtStatus) txtStatus->text = "Saved to " + saved->string();
}

}  // namespace pendrix
