// The album screen, over the final scores or over the menu's kept albums: a game's turns as
// pictures with their word and artist, eight to a page; a tap on a picture plays its turn back
// as a time-lapse. At the end of a game a client with a window keeps the album on the device
// (Keep); Save says where it went, keeping it first when it was not.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drawing/drawing_album.h"
#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

// The arrows and the "Page N of M" line of a paged screen, for page `page` (from 0) of `count`.
void ShowPageControls(GameObject* prev, GameObject* next, Label* line, int page, int count);

class AlbumScript : public Component {
  public:
    static constexpr int kPerPage = 8;
    static constexpr double kTimelapseStep = 0.4;

    struct Cell {
        Ref<GameObject> root;
        Ref<Image> picture;
        Ref<Label> word;
        Ref<Label> artist;
    };

    // Set with the scene.
    std::function<const DrawingAlbum*()> album;
    std::vector<Cell> cells;  // kPerPage of them, in reading order
    Ref<GameObject> page;     // the whole screen; inactive while closed
    Ref<GameObject> btnPrev;
    Ref<GameObject> btnNext;
    Ref<Label> txtPage;
    Ref<Label> txtStatus;
    Ref<Label> txtEmpty;
    Ref<GameObject> timelapse;  // the big picture and its caption
    Ref<Image> timelapseImage;
    Ref<Label> timelapseCaption;
    // Where Save writes; the profile folder's albums/ when empty.
    std::filesystem::path albumsDir;
    // The folder this album is kept in; empty until it is.
    std::filesystem::path keptDir;

    int currentPage = 0;

    void Open();
    void Close();
    void ShowPage(int pageIndex);
    void NextPage() { ShowPage(currentPage + 1); }
    void PrevPage() { ShowPage(currentPage - 1); }
    // Tapped picture `cell` of the page on show.
    void PlayTimelapse(int cell);
    void CloseTimelapse();
    void Save();
    // Keeps the game's album on the device, once, when a window can draw its captions (a
    // headless client, a bot, keeps nothing). Whether it is kept now.
    bool Keep();

    int PageCount() const;

  private:
    Task RunTimelapse(std::vector<std::string> frames);
    std::shared_ptr<Sprite> SpriteOf(const std::string& pictureText);
};

// On the final scores: keeps the game's album on the device as soon as they show, so that it
// is not lost when the player leaves without opening it.
class AlbumKeeper : public Component {
  public:
    Ref<AlbumScript> album;
    void OnEnable() override {
        if (album) album->Keep();
    }
};

}  // namespace pendrix
