// The albums kept on this device, opened from the menu: a page of past games, each with its
// first picture, its date and how many pictures it holds; a tap opens that game's album in the
// album screen.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "drawing/drawing_album.h"
#include "ingame/album_script.h"
#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class AlbumShelfScript : public Component {
  public:
    static constexpr int kPerPage = 8;

    struct Entry {
        Ref<GameObject> root;
        Ref<Image> picture;
        Ref<Label> title;
        Ref<Label> count;
    };

    // Set with the scene.
    std::vector<Entry> entries;  // kPerPage of them, in reading order
    Ref<GameObject> page;        // the whole screen; inactive while closed
    Ref<GameObject> btnPrev;
    Ref<GameObject> btnNext;
    Ref<Label> txtPage;
    Ref<Label> txtEmpty;
    Ref<AlbumScript> albumScreen;
    // Where the albums are kept; the profile folder's albums/ when empty.
    std::filesystem::path albumsDir;

    // The album open in the album screen.
    std::optional<DrawingAlbum> opened;
    int currentPage = 0;

    void Open();
    void Close();
    void ShowPage(int pageIndex);
    void NextPage() { ShowPage(currentPage + 1); }
    void PrevPage() { ShowPage(currentPage - 1); }
    // Tapped entry `entry` of the page on show.
    void OpenAlbum(int entry);

    int PageCount() const;
    const std::vector<std::filesystem::path>& kept() const { return kept_; }

  private:
    std::filesystem::path Dir() const;
    std::vector<std::filesystem::path> kept_;
};

}  // namespace pendrix
