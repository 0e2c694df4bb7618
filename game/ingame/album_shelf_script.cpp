/*
 * Lists the album folders found on disk, a page at a time, and hands a tapped one to the album
 * screen. Open reads the list of folders once into kept_, and paging and tapping index into that
 * list until the next Open. The albums themselves are loaded from their folders whenever a page is
 * shown, and once more when one is opened.
 */
#include "ingame/album_shelf_script.h"

#include <algorithm>

#include "drawing/album_shelf.h"
#include "drawing/canvas_size.h"
#include "drawing/picture_texture.h"

namespace pendrix {

std::filesystem::path AlbumShelfScript::Dir() const {
    if (!albumsDir.empty()) return albumsDir;
    return const_cast<AlbumShelfScript*>(this)->runtime().profileDir() / "albums";
}

int AlbumShelfScript::PageCount() const {
    int n = static_cast<int>(kept_.size());
    return std::max(1, (n + kPerPage - 1) / kPerPage);
}

void AlbumShelfScript::Open() {
    kept_ = KeptAlbums(Dir());
    if (page) page->SetActive(true);
    ShowPage(0);
}

void AlbumShelfScript::Close() {
    if (albumScreen) albumScreen->Close();
    if (page) page->SetActive(false);
}

void AlbumShelfScript::ShowPage(int pageIndex) {
    currentPage = std::clamp(pageIndex, 0, PageCount() - 1);
    const int n = static_cast<int>(kept_.size());
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        Entry& entry = entries[i];
        int k = currentPage * kPerPage + i;
        bool shown = k < n;
        if (entry.root) entry.root->SetActive(shown);
        if (!shown) continue;
        std::string error;
        // An album that fails to load keeps its place, with its title, no picture and a notice
        // instead of the count.
        std::optional<DrawingAlbum> album = LoadKeptAlbum(kept_[k], kCanvasBounds, &error);
        if (!album) LogLine("Albums: " + error);
        if (entry.title) entry.title->text = KeptAlbumTitle(kept_[k]);
        int pictures = 0;
        std::shared_ptr<Sprite> first;
        if (album) {
            for (const AlbumTurn& turn : album->turns()) {
                // Counts every turn that has picture text, but decodes only until one succeeds.
                // With an empty, an unreadable and a good picture, the count is 2 and the third is
                // shown.
                if (turn.picture.empty()) continue;
                ++pictures;
                if (first) continue;
                if (auto texture = DecodePictureText(turn.picture, kCanvasBounds, &error))
                    first = Sprite::Create(texture);
            }
        }
        if (entry.picture) entry.picture->sprite = first;
        if (entry.count) {
            entry.count->text = !album          ? std::string("Could not be read")
                                : pictures == 1 ? std::string("1 picture")
                                                : std::to_string(pictures) + " pictures";
        }
    }
    if (txtEmpty) txtEmpty->gameObject().SetActive(n == 0);
    ShowPageControls(btnPrev.get(), btnNext.get(), txtPage.get(), currentPage, PageCount());
}

void AlbumShelfScript::OpenAlbum(int entry) {
    int k = currentPage * kPerPage + entry;
    if (entry < 0 || k >= static_cast<int>(kept_.size()) || !albumScreen) return;
    std::string error;
    // Held in a member, so that the album outlives this call while the screen shows it.
    opened = LoadKeptAlbum(kept_[k], kCanvasBounds, &error);
    if (!opened) {
        LogLine("Albums: " + error);
        return;
    }
    // Set before the screen opens: with a folder already recorded, Save there only reports it and
    // writes nothing.
    albumScreen->keptDir = kept_[k];
    albumScreen->Open();
}

}  // namespace pendrix
