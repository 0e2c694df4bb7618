/*
 * Builds two paged screens from shared parts: one shows an album's pictures with a time-lapse over
 * them, the other a shelf of kept albums. A builder makes the widgets, stores pointers to them in
 * the screen's script and binds the buttons to that script's methods. The album is reached through
 * a function, so none has to exist while the screen is built. Both screens are returned inactive,
 * and the shelf gets an album screen of its own that reads the album the shelf has opened.
 */
#include "scenes/album_screen.h"

#include "drawing/drawing_transfer.h"
#include "ingame/album_script.h"
#include "ingame/album_shelf_script.h"
#include "round/game_script.h"
#include "scenes/game_scene_parts.h"
#include "scenes/scene_art.h"

namespace pendrix {

namespace {

using namespace game_look;

constexpr Vec2 kThumb{256, 144};
// Centres of the columns, 286 apart: cells 272 wide leave a gap of 14 between neighbours.
constexpr float kColumnX[] = {-429, -143, 143, 429};
// High enough that the lower row's captions end above the save line.
constexpr float kRowY[] = {154, -90};

// The button's own colour has alpha 0, so it takes taps without hiding what it covers.
Button& TapArea(Runtime& rt, std::string name, GameObject* parent, Vec2 at, Vec2 size) {
    auto& tap = kit::Panel(rt, std::move(name), parent, at).AddComponent<Button>();
    tap.size = size;
    tap.color = {0, 0, 0, 0};
    return tap;
}

// A framed cell of a page: a tap over it, the picture, and two lines under it.
struct FramedCell {
    GameObject* root;
    Button* tap;
    Image* picture;
    Label* top;
    Label* bottom;
};

// Cells fill the page row by row: i = 5 gives column 1 and row 1, at (-143, -90). The two tables
// hold eight places, so i must stay within 0 to 7 and neither script's kPerPage may exceed 8.
FramedCell MakeFramedCell(Runtime& rt, std::string name, GameObject& card, int i) {
    // Painted on the first call and then shared by the cells of both screens.
    static const auto frame = art::Card(272, 160, 14, kPaperEdge, kPaperEdge);
    GameObject& cell = kit::Panel(rt, std::move(name), &card, {kColumnX[i % 4], kRowY[i / 4]});
    auto& back = cell.AddComponent<Image>();
    back.sprite = frame;
    back.size = {272, 160};
    auto& tap = TapArea(rt, "Tap", &cell, {0, 0}, {272, 160});
    auto& picture = kit::MakeImage(rt, "Picture", &cell, {0, 0}, kThumb, {1, 1, 1, 1});
    picture.preserveAspect = true;
    // The picture covers most of the tap area made before it, so it must let taps through.
    picture.raycastTarget = false;
    auto& top = kit::MakeLabel(rt, "Word", &cell, {0, -100}, {270, 32}, "", 24, kText, true);
    auto& bottom = kit::MakeLabel(rt, "Artist", &cell, {0, -128}, {270, 26}, "", 19, kSoft);
    // A long word or name is cut at 270 units instead of running into the next column. In the
    // lower row the second line ends at -90 - 128 - 13 = -231, just above the status line, whose
    // top is at -246 + 13 = -233.
    top.ellipsis = bottom.ellipsis = true;
    return {&cell, &tap, &picture, &top, &bottom};
}

// The arrows of a paged screen, at the card's lower corners.
template <class Script>
void MakePageArrows(Runtime& rt, GameObject& card, Script& script) {
    // Any Script used here needs PrevPage(), NextPage() and the members btnPrev and btnNext. The
    // listeners hold a Ref and test it, so a click does nothing once the script is gone.
    Ref<Script> self(&script);
    auto& prev = kit::MakeButton(rt, "btnPrev", &card, {-540, -290}, {110, 64}, "\xE2\x80\xB9",
                                 kCardTop, kText, 40);
    prev.onClick.AddListener([self] {
        if (self) self->PrevPage();
    });
    script.btnPrev = &prev.gameObject();
    auto& next = kit::MakeButton(rt, "btnNext", &card, {540, -290}, {110, 64}, "\xE2\x80\xBA",
                                 kCardTop, kText, 40);
    next.onClick.AddListener([self] {
        if (self) self->NextPage();
    });
    script.btnNext = &next.gameObject();
}

// The dimmed page both album screens stand on: a card with its title and page line.
struct AlbumCard {
    // The object to switch on and off; the card and all its widgets hang below it.
    GameObject& screen;
    GameObject& card;
    Label& txtPage;
};

AlbumCard MakeAlbumCard(Runtime& rt, const char* name, int sortingOrder, const char* title) {
    GameObject& screen = kit::Panel(rt, name, nullptr, {0, 0});
    screen.sortingOrder = sortingOrder;
    auto& dim = screen.AddComponent<Image>();
    dim.size = {Screen::kReferenceWidth, Screen::kReferenceHeight};
    dim.color = kit::Hex(0x0B0D1F, 0.85f);
    auto& card = kit::MakeImage(rt, "Card", &screen, {0, 0}, {1250, 710}, kCardBottom, 28);
    GameObject& c = card.gameObject();
    kit::MakeLabel(rt, "Title", &c, {0, 306}, {800, 56}, title, 44, kAccent, true);
    Label& txtPage = kit::MakeLabel(rt, "txtPage", &c, {450, 306}, {260, 40}, "", 22, kSoft);
    return {screen, c, txtPage};
}

}  // namespace

AlbumScript& BuildAlbumScreen(Runtime& rt, GameScript& game) {
    // The source looks at the transfer anew on each call and gives the address of its album, not a
    // copy, so pictures added later are seen. Without a transfer it gives null, which means the
    // empty page.
    Ref<DrawingTransfer> transfer(game.gameObject().GetComponent<DrawingTransfer>());
    return BuildAlbumScreen(
        rt, [transfer]() -> const DrawingAlbum* { return transfer ? &transfer->album : nullptr; });
}

AlbumScript& BuildAlbumScreen(Runtime& rt, std::function<const DrawingAlbum*()> source) {
    AlbumCard page = MakeAlbumCard(rt, "Album", 85, "Album");
    GameObject& screen = page.screen;
    GameObject& c = page.card;
    auto& album = screen.AddComponent<AlbumScript>();
    album.page = &screen;
    album.album = std::move(source);
    album.txtPage = &page.txtPage;
    album.txtEmpty = &kit::MakeLabel(rt, "txtEmpty", &c, {0, 20}, {900, 40},
                                     "No pictures reached you in this game", 28, kSoft);

    Ref<AlbumScript> self(&album);
    // Cells are pushed in the order of i, so cells[i] is the one whose tap calls PlayTimelapse(i);
    // both count within the page, not within the album.
    for (int i = 0; i < AlbumScript::kPerPage; ++i) {
        FramedCell cell = MakeFramedCell(rt, "Turn" + std::to_string(i), c, i);
        cell.tap->onClick.AddListener([self, i] {
            if (self) self->PlayTimelapse(i);
        });
        album.cells.push_back({cell.root, cell.picture, cell.top, cell.bottom});
    }
    MakePageArrows(rt, c, album);
    auto& save = kit::MakeButton(rt, "btnSave", &c, {-150, -290}, {260, 64}, "Save", kAccent,
                                 kAccentText, 30);
    save.onClick.AddListener([self] {
        if (self) self->Save();
    });
    auto& close =
        kit::MakeButton(rt, "btnClose", &c, {150, -290}, {260, 64}, "Close", kCardTop, kText, 30);
    close.onClick.AddListener([self] {
        if (self) self->Close();
    });
    auto& status = kit::MakeLabel(rt, "txtStatus", &c, {0, -246}, {1180, 26}, "", 19, kSoft);
    status.ellipsis = true;
    album.txtStatus = &status;

    // The time-lapse: one big picture over the page; a tap anywhere closes it.
    GameObject& lapse = kit::Panel(rt, "Timelapse", &screen, {0, 0});
    // A child of the screen, so it disappears with the page when that is hidden.
    auto& lapseDim = lapse.AddComponent<Image>();
    lapseDim.size = {Screen::kReferenceWidth, Screen::kReferenceHeight};
    lapseDim.color = kit::Hex(0x0B0D1F, 0.9f);
    auto& closeLapse =
        TapArea(rt, "Tap", &lapse, {0, 0}, {Screen::kReferenceWidth, Screen::kReferenceHeight});
    closeLapse.onClick.AddListener([self] {
        if (self) self->CloseTimelapse();
    });
    // Neither the frame nor the picture takes taps; otherwise a tap in the middle would not reach
    // the area that closes the time-lapse.
    kit::MakeImage(rt, "Frame", &lapse, {0, 30}, {1000, 572}, kPaperEdge, 18).raycastTarget = false;
    auto& big = kit::MakeImage(rt, "Picture", &lapse, {0, 30}, {976, 549}, {1, 1, 1, 1});
    big.preserveAspect = true;
    big.raycastTarget = false;
    album.timelapseImage = &big;
    album.timelapseCaption =
        &kit::MakeLabel(rt, "Caption", &lapse, {0, -300}, {1000, 40}, "", 30, kText, true);
    kit::MakeLabel(rt, "Hint", &lapse, {0, -340}, {1000, 26}, "Tap to close", 19, kSoft);
    album.timelapse = &lapse;
    // Switched off on its own as well as with the screen: otherwise it would cover the page as
    // soon as the screen is activated.
    lapse.SetActive(false);

    screen.SetActive(false);
    return album;
}

AlbumShelfScript& BuildAlbumShelfScreen(Runtime& rt) {
    AlbumCard page = MakeAlbumCard(rt, "Albums", 84, "Your albums");
    GameObject& screen = page.screen;
    GameObject& c = page.card;
    auto& shelf = screen.AddComponent<AlbumShelfScript>();
    shelf.page = &screen;
    Ref<AlbumShelfScript> self(&shelf);
    shelf.txtPage = &page.txtPage;
    shelf.txtEmpty = &kit::MakeLabel(
        rt, "txtEmpty", &c, {0, 20}, {900, 80},
        "Your last 20 games are kept here. Play a game to start your album!", 28, kSoft);
    shelf.txtEmpty->wrap = true;

    // As in the album, the position in entries must match the index that the tap passes to
    // OpenAlbum.
    for (int i = 0; i < AlbumShelfScript::kPerPage; ++i) {
        FramedCell entry = MakeFramedCell(rt, "Game" + std::to_string(i), c, i);
        entry.tap->onClick.AddListener([self, i] {
            if (self) self->OpenAlbum(i);
        });
        shelf.entries.push_back({entry.root, entry.picture, entry.top, entry.bottom});
    }
    MakePageArrows(rt, c, shelf);
    auto& close =
        kit::MakeButton(rt, "btnClose", &c, {0, -290}, {260, 64}, "Close", kCardTop, kText, 30);
    close.onClick.AddListener([self] {
        if (self) self->Close();
    });

    // One album screen serves whichever album is opened, since its source reads `opened` on each
    // call and gives null while there is none. The pointer leads into the shelf's own data, so it
    // must not be kept once `opened` changes. This screen is a separate root with order 85 against
    // the shelf's 84; hiding the shelf does not hide it.
    shelf.albumScreen = &BuildAlbumScreen(rt, [self]() -> const DrawingAlbum* {
        return self && self->opened ? &*self->opened : nullptr;
    });
    screen.SetActive(false);
    return shelf;
}

}  // namespace pendrix
