/*
 * Builds the loading and menu scenes out of UI objects and runs the small per-frame scripts that
 * serve them. The builders create the visible parts first and store references to them in
 * MenuScript and LobbyScript, so that those scripts can drive the screens afterwards. Buttons
 * reach MenuScript through member function pointers, while the room options go to LobbyScript
 * through lambdas. The scripts at the end poll state each frame: automatic joining, the Escape
 * key, chip colours, the pointer trail and the loading bar. Scenes are registered as builder
 * functions, so building the menu again starts from new objects.
 */
#include "scenes/menu_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

#include "audio/game_sounds.h"
#include "audio/sound_manager.h"
#include "frontend/menu_settings.h"
#include "ingame/album_shelf_script.h"
#include "profile/profile_images.h"
#include "rooms/lobby_script.h"
#include "rooms/message_box_script.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/player_script.h"
#include "scenes/album_screen.h"
#include "scenes/game_scene.h"
#include "scenes/menu_art.h"
#include "scenes/menu_scene_parts.h"
#include "scenes/rejoin_card.h"
#include "scenes/room_options_scene.h"
#include "scenes/scene_art.h"
#include "text/unicode.h"
#include "voice/voice_script.h"

namespace pendrix {

namespace {

using namespace kit::palette;
using namespace menu_look;

// The first join of `pendrix --join ROOM` happens by itself once per run; later menus (after a
// game) leave it to the room list.
PerRuntime<bool> joinedOnce;

// The backdrop is painted on the first call and then kept for the life of the process. The loader
// and the menu both get this one sprite through Background, so changing it would change both.
std::shared_ptr<Sprite> Backdrop() {
    static const auto backdrop = art::MenuBackdrop(static_cast<int>(Screen::kReferenceWidth),
                                                   static_cast<int>(Screen::kReferenceHeight));
    return backdrop;
}

void Background(Runtime& rt, GameObject& root) {
    auto& bg = kit::MakeImage(rt, "Background", &root, {0, 0},
                              {Screen::kReferenceWidth, Screen::kReferenceHeight}, {1, 1, 1, 1});
    bg.sprite = Backdrop();
}

// Adds an empty full-screen panel with a slide tween. Just the duration and curve are set here;
// the end points and the moment to play are left to whoever moves the screens.
GameObject& MakeScreen(Runtime& rt, const char* name, GameObject& root) {
    GameObject& screen = kit::Panel(rt, name, &root, {0, 0});
    auto& slide = screen.AddComponent<TweenPosition>();
    slide.duration = 0.35f;
    slide.curve = Curve::EaseInOut;
    return screen;
}

// The caller passes the MenuScript method that leads back from its own screen, so the play and
// create screens share one look and position but return by different methods.
Button& BackButton(Runtime& rt, GameObject& screen, MenuScript& menu, void (MenuScript::*op)()) {
    static const auto back = art::BackIcon(64);
    Button& button = RoundButton(rt, "btnBack", &screen, {-594, 310}, 84, back, kRound);
    Bind(button, menu, op);
    return button;
}

// Fills the MenuScript fields for the player's picture, name, score and rank. The score and rank
// labels hold "0" as a starting text. The icons and the ring are static, so a rebuilt menu reuses
// them.
void BuildProfileHeader(Runtime& rt, GameObject& screen, MenuScript& menu) {
    static const auto star = art::StarIcon(40);
    static const auto trophy = art::TrophyIcon(40);
    static const auto ring = art::FrameRing(120, 6, kAccent);
    Image& header = Card(rt, "profileCanvas", &screen, {-402, 288}, {500, 136});
    GameObject& h = header.gameObject();
    menu.profileCanvas = &h;
    menu.profileImage =
        &kit::MakeImage(rt, "profileImage", &h, {-180, 0}, {100, 100}, {1, 1, 1, 1}, 50);
    menu.profileImage->sprite = DefaultProfileImage();
    menu.profileImage->raycastTarget = false;
    Icon(rt, "Frame", &h, {-180, 0}, 112, ring);
    menu.inputUsername =
        &kit::MakeField(rt, "inputUsername", &h, {60, 26}, {320, 54}, "Your name", 30);
    // The limit comes from the text module's own name length, so the field and other users of
    // kMaxNameChars stay in step. A number typed here could drift away from it.
    menu.inputUsername->characterLimit = static_cast<int>(text::kMaxNameChars);
    Icon(rt, "Star", &h, {-86, -34}, 30, star, kGold);
    menu.txtScore =
        &kit::MakeLabel(rt, "txtScore", &h, {-6, -34}, {130, 40}, "0", 28, kTitle, true);
    menu.txtScore->align = TextAlign::Left;
    Icon(rt, "Trophy", &h, {94, -34}, 30, trophy, kAccent);
    kit::MakeLabel(rt, "captionRank", &h, {138, -34}, {40, 40}, "#", 28, kSoft, true);
    menu.txtRank = &kit::MakeLabel(rt, "txtRank", &h, {196, -34}, {90, 40}, "0", 28, kTitle, true);
    menu.txtRank->align = TextAlign::Left;
}

void BuildMainScreen(Runtime& rt, GameObject& root, MenuScript& menu) {
    GameObject& screen = MakeScreen(rt, "MenuCanvas", root);
    menu.MenuCanvas = &screen;
    BuildProfileHeader(rt, screen, menu);
    BuildSocialColumn(rt, screen);
    kit::MakeLabel(rt, "txtTitle", &screen, {0, 128}, {900, 140}, "Pendrix", 128, kTitle, true);
    Icon(rt, "Pencil", &screen, {262, 176}, 84, art::PencilIcon(96), kAccent);
    kit::MakeLabel(rt, "txtTagline", &screen, {0, 40}, {900, 44}, "Draw it. Guess it. Win it.", 32,
                   kSoft);
    Button& play = kit::MakeButton(rt, "btnPlay", &screen, {0, -88}, {460, 124}, "PLAY", kAccent,
                                   kAccentText, 60);
    Bind(play, menu, &MenuScript::GoToPlayCanvas);
    BuildRejoinCard(rt, screen);

    // One row of the table below. `field` is a pointer to the MenuScript member that receives the
    // finished button and `op` is the method a click calls, so one loop can build buttons that
    // differ in both.
    struct Round {
        const char* name;
        const char* caption;
        std::shared_ptr<Sprite> icon;
        float x;
        Ref<Button> MenuScript::*field;
        void (MenuScript::*op)();
    };
    const Round rounds[] = {
        {"btnSettings", "Settings", art::GearIcon(64), -270, &MenuScript::btnSettings,
         &MenuScript::ShowSettings},
        {"btnLeaderboard", "Leaderboard", art::TrophyIcon(64), -90, &MenuScript::btnLeaderboard,
         &MenuScript::ShowLeaderBoard},
        {"btnStore", "Pictures", art::PaletteIcon(64), 90, &MenuScript::btnStore,
         &MenuScript::ShowStore},
    };
    for (const Round& r : rounds) {
        Button& button = RoundButton(rt, r.name, &screen, {r.x, -270}, 104, r.icon, kRound);
        auto& grow = button.gameObject().AddComponent<TweenScale>();
        // The tween grows the button by 14 percent in 0.2 s. Nothing here starts it; these lines
        // just set its range.
        grow.from = {1, 1, 1};
        grow.to = {1.14f, 1.14f, 1};
        grow.duration = 0.2f;
        Bind(button, menu, r.op);
        menu.*r.field = &button;
        kit::MakeLabel(rt, std::string("caption") + r.name, &screen, {r.x, -345}, {200, 34},
                       r.caption, 24, kSoft);
    }
    // The albums of past games, kept on this device.
    Ref<AlbumShelfScript> shelf(&BuildAlbumShelfScreen(rt));
    // Built outside the table because its click goes to the shelf script, not to a MenuScript
    // method, and no MenuScript field is stored for it. The x of 270 continues the table's spacing
    // of 180: -270, -90, 90, 270.
    Button& albums =
        RoundButton(rt, "btnAlbums", &screen, {270, -270}, 104, art::AlbumIcon(64), kRound);
    auto& grow = albums.gameObject().AddComponent<TweenScale>();
    grow.from = {1, 1, 1};
    grow.to = {1.14f, 1.14f, 1};
    grow.duration = 0.2f;
    // The lambda holds a Ref and tests it on each click, so a click after the shelf has gone does
    // nothing instead of using a dead object.
    albums.onClick.AddListener([shelf] {
        if (shelf) shelf->Open();
    });
    kit::MakeLabel(rt, "captionbtnAlbums", &screen, {270, -345}, {200, 34}, "Albums", 24, kSoft);
}

void BuildPlayScreen(Runtime& rt, GameObject& root, MenuScript& menu) {
    GameObject& screen = MakeScreen(rt, "PlayCanvas", root);
    menu.PlayCanvas = &screen;
    BackButton(rt, screen, menu, &MenuScript::BackFromPlayCanvas);
    kit::MakeLabel(rt, "txtTitle", &screen, {-180, 312}, {700, 64}, "Choose a room", 48, kTitle,
                   true);
    Card(rt, "ListCard", &screen, {-180, -44}, {830, 624});
    // The view shares the card's centre and is smaller, 800 by 584 inside 830 by 624, which leaves
    // a margin of 15 at the sides and 20 at the top and bottom. Its own colour is fully
    // transparent, so the card shows through.
    auto& view = kit::Panel(rt, "RoomList", &screen, {-180, -44}).AddComponent<ScrollView>();
    view.size = {800, 584};
    view.color = {0, 0, 0, 0};
    // Rows hang from the top of the view: the first row's top edge meets it.
    GameObject& content = kit::Panel(rt, "scrollContent", &view.gameObject(), {0, 277});
    view.content = &content;
    menu.scrollContent = &content;
    menu.roomTemplate = kRoomRowTemplate;

    // The notice is one parent object with the icon and texts below it, so MenuScript can show or
    // hide the whole of it through a single reference.
    GameObject& empty = kit::Panel(rt, "txtNoRoomsAvailable", &screen, {-180, -30});
    Icon(rt, "Pencil", &empty, {0, 100}, 90, art::PencilIcon(96), kSoft);
    kit::MakeLabel(rt, "Text", &empty, {0, 10}, {700, 56}, "No rooms available", 40, kTitle, true);
    kit::MakeLabel(rt, "Hint", &empty, {0, -44}, {700, 40}, "Create one, or try Quick play", 28,
                   kSoft);
    menu.txtNoRoomsAvailable = &empty;

    Button& create = kit::MakeButton(rt, "btnCreateGame", &screen, {440, 90}, {360, 112},
                                     "Create game", kAccent, kAccentText, 40);
    Bind(create, menu, &MenuScript::GoToCreateGameCanvas);
    Button& random = kit::MakeButton(rt, "btnJoinRandom", &screen, {440, -50}, {360, 112},
                                     "Quick play", kBlue, kTitle, 40);
    Bind(random, menu, &MenuScript::OnJoinRandomButtonClicked);
    auto& hint = kit::MakeLabel(rt, "txtHint", &screen, {440, -160}, {340, 80},
                                "Quick play seats you in any open room", 24, kSoft);
    hint.wrap = true;
}

// Builds one option row: a caption and four chips. `labels` points at the LobbyScript fields that
// receive the chip labels, and `choose` gets the index of the clicked chip, 0 to 3. The click
// handler does not recolour anything itself: ChoiceChip watches the label colour and lights the
// chip to match. The three arrays of a call must therefore agree in order.
void Choices(Runtime& rt, GameObject& card, LobbyScript& lobby, float y, const char* caption,
             const std::array<const char*, 4>& texts, const std::array<Ref<Label>*, 4>& labels,
             const std::function<void(int)>& choose) {
    auto& title = kit::MakeLabel(rt, std::string("caption") + caption, &card, {-350, y}, {300, 50},
                                 caption, 30, kSoft);
    title.align = TextAlign::Left;
    for (int i = 0; i < 4; ++i) {
        // Chips sit 165 apart and are 150 wide, so the gap is 15. The centres are -80, 85, 250 and
        // 415, which makes the row span -155 to 490, in line with the room name field above.
        Button& chip = kit::MakeButton(rt, std::string("Choice") + texts[i], &card,
                                       {-80.0f + 165 * i, y}, {150, 70}, "", kChip, kTitle, 30);
        chip.cornerRadius = 18;
        // The label is found by the child name "Text". If it were missing, the chip would still
        // take clicks, but the lobby field would stay unset and ChoiceChip would leave the chip's
        // colour alone.
        GameObject* text = chip.gameObject().FindChild("Text");
        auto* label = text ? text->GetComponent<Label>() : nullptr;
        if (label) {
            label->text = texts[i];
            *labels[i] = label;
        }
        auto& look = chip.gameObject().AddComponent<ChoiceChip>();
        look.chip = &chip;
        look.label = label;
        // The selected colour is read while building, so the lobby's colours must be set before
        // this function is called.
        look.selectedText = lobby.colorSelected;
        look.lit = kAccent;
        look.unlit = kChip;
        // `choose` and `i` are captured by value because the click comes long after this call has
        // returned, when the caller's function object and the loop variable are gone.
        chip.onClick.AddListener([choose, i] {
            PlayGameSound(SoundType::Click);
            choose(i);
        });
    }
}

// Off or on: the room option "Letter hints" (off unless chosen, as rooms have always been).
void LetterHintsChoice(Runtime& rt, GameObject& card, LobbyScript& lobby, float y) {
    auto& title = kit::MakeLabel(rt, "captionLetterHints", &card, {-350, y}, {300, 50},
                                 "Letter hints", 30, kSoft);
    title.align = TextAlign::Left;
    static const char* kTexts[] = {"Off", "On"};
    // Both labels are kept locally because this row stores none in LobbyScript; the click handler
    // below has to recolour them itself.
    std::array<Label*, 2> labels{};
    for (int i = 0; i < 2; ++i) {
        Button& chip =
            kit::MakeButton(rt, std::string("Hints") + kTexts[i], &card, {-80.0f + 165 * i, y},
                            {150, 70}, kTexts[i], kChip, kTitle, 30);
        chip.cornerRadius = 18;
        GameObject* text = chip.gameObject().FindChild("Text");
        labels[i] = text ? text->GetComponent<Label>() : nullptr;
        auto& look = chip.gameObject().AddComponent<ChoiceChip>();
        look.chip = &chip;
        look.label = labels[i];
        look.selectedText = lobby.colorSelected;
        look.lit = kAccent;
        look.unlit = kChip;
    }
    kit::MakeLabel(rt, "txtHintsNote", &card, {330, y}, {300, 60},
                   "Letters show in the second half of a turn", 20, kSoft)
        .wrap = true;
    Ref<LobbyScript> self(&lobby);
    Ref<Label> off(labels[0]), on(labels[1]);
    // Passes the choice to the lobby and then swaps the two label colours. With hints true, "Off"
    // gets colorUnSelected and "On" gets colorSelected, and ChoiceChip lights the "On" chip at its
    // next update. The Refs are tested because the handler may outlive what they point to.
    auto choose = [self, off, on](bool hints) {
        PlayGameSound(SoundType::Click);
        if (!self) return;
        self->SetLetterHints(hints);
        if (off) off->color = hints ? self->colorUnSelected : self->colorSelected;
        if (on) on->color = hints ? self->colorSelected : self->colorUnSelected;
    };
    // The listeners are added in a second loop because `choose` needs both labels, which exist
    // only after the first loop has finished. The names looked up here must match those given to
    // the chips above.
    for (int i = 0; i < 2; ++i)
        card.FindChild(std::string("Hints") + kTexts[i])
            ->GetComponent<Button>()
            ->onClick.AddListener([choose, i] { choose(i == 1); });
    // Paints "Off" as the starting choice. This sets the look alone; SetLetterHints is first
    // called from here when a chip is clicked.
    if (labels[0]) labels[0]->color = lobby.colorSelected;
}

void BuildCreateGameScreen(Runtime& rt, GameObject& root, MenuScript& menu) {
    GameObject& screen = MakeScreen(rt, "CreateGameCanvas", root);
    menu.CreateGameCanvas = &screen;
    BackButton(rt, screen, menu, &MenuScript::BackFromCreateGameCanvas);
    kit::MakeLabel(rt, "txtTitle", &screen, {0, 312}, {800, 64}, "Create a game", 48, kTitle, true);
    auto& lobby = screen.AddComponent<LobbyScript>();
    // These must come before the option rows, which copy colorSelected into each chip. They match
    // the button text colours, so a lit chip shows accent text on an accent ground.
    lobby.colorSelected = kAccentText;
    lobby.colorUnSelected = kTitle;
    GameObject& card = Card(rt, "Card", &screen, {0, 12}, {1060, 470}).gameObject();
    auto& caption = kit::MakeLabel(rt, "captionRoomName", &card, {-350, 172}, {300, 50},
                                   "Room name", 30, kSoft);
    caption.align = TextAlign::Left;
    lobby.txtRoomName =
        &kit::MakeField(rt, "txtRoomName", &card, {167, 172}, {645, 64}, "Optional", 32);
    lobby.txtRoomName->characterLimit = 24;
    Ref<LobbyScript> self(&lobby);
    Choices(rt, card, lobby, 88, "Winning score", {"500", "1000", "1500", "2000"},
            {&lobby.txtWinning1, &lobby.txtWinning2, &lobby.txtWinning3, &lobby.txtWinning4},
            [self](int i) {
                // The index becomes a score: chip 2 gives 500 * 3 = 1500. The formula must follow
                // the captions above, since the text itself is never parsed.
                if (self) self->SetMaxScore(500 * (i + 1));
            });
    Choices(rt, card, lobby, 4, "Drawing time", {"40 s", "60 s", "80 s", "100 s"},
            {&lobby.txtDrawing1, &lobby.txtDrawing2, &lobby.txtDrawing3, &lobby.txtDrawing4},
            [self](int i) {
                // Chip 0 gives 40 seconds and chip 3 gives 40 + 60 = 100, matching the captions. A
                // new caption outside steps of 20 would need another formula.
                if (self) self->SetDrawingTime(40 + 20 * i);
            });
    // Static storage lets the lambda read the table without capturing it and keeps it alive after
    // this function returns. Its order must match the chip texts on the next line, because the
    // index picks the code.
    static const char* kLanguages[] = {"EN", "FR", "SP", "AR"};
    Choices(rt, card, lobby, -80, "Language", {"EN", "FR", "SP", "AR"},
            {&lobby.txtLang1, &lobby.txtLang2, &lobby.txtLang3, &lobby.txtLang4}, [self](int i) {
                if (self) self->SetLanguage(kLanguages[i]);
            });
    LetterHintsChoice(rt, card, lobby, -164);

    Button& create = kit::MakeButton(rt, "createRoomBtn", &screen, {0, -300}, {420, 104},
                                     "Create room", kAccent, kAccentText, 42);
    // The button rises 170 units into its resting place. The tween is disabled at the end of its
    // setup and has playOnEnable set, so the slide is meant to run when the component is enabled
    // later.
    auto& slide = create.gameObject().AddComponent<TweenPosition>();
    slide.from = {0, -470, 0};
    slide.to = {0, -300, 0};
    slide.duration = 0.45f;
    slide.playOnEnable = true;
    slide.SetEnabled(false);
    Bind(create, menu, &MenuScript::OnCreateRoomButtonClicked);
    menu.createRoomBtn = &create;
}

// The glow that follows a press. It starts with alpha 0, so it is invisible until TrailGlow raises
// it, and it is no raycast target, so it does not take clicks meant for the buttons beneath.
// TrailGlow needs the Image on the same object.
void BuildTrail(Runtime& rt) {
    static const auto dot = art::SoftDot(48);
    GameObject& trail = rt.CreateObject("SwipeTrail");
    trail.sortingOrder = 60;
    auto& image = trail.AddComponent<Image>();
    image.size = {44, 44};
    image.sprite = dot;
    image.color = kAccent;
    image.alpha = 0;
    image.raycastTarget = false;
    trail.AddComponent<SwipeTrail>();
    trail.AddComponent<TrailGlow>();
}

// Creates the engine, network lobby, sound and voice objects before the interface, then one
// MenuScript that the screen and panel builders fill in. The script must exist first, because the
// builders write into its fields and bind buttons to it.
void BuildMenu(Runtime& rt, const std::string& joinRoom) {
    EnableUi(rt);
    CreateGameEngine(rt);
    CreateNetworkLobby(rt);
    CreateSoundManager(rt);
    CreateVoiceChat(rt);

    GameObject& root = rt.CreateObject("Menu");
    Background(rt, root);
    auto& menu = root.AddComponent<MenuScript>();
    BuildMainScreen(rt, root, menu);
    BuildPlayScreen(rt, root, menu);
    BuildCreateGameScreen(rt, root, menu);
    BuildSettingsPanel(rt, menu);
    BuildLeaderboardPanel(rt, menu);
    BuildStorePanel(rt, menu);
    BuildUsernamePanel(rt, menu);
    BuildTrail(rt);
    root.AddComponent<MenuEscape>();
    // The automatic join is added only when a room was named and no room has been entered yet in
    // this run. A menu built after a game therefore gets no such component.
    if (!joinRoom.empty() && !joinedOnce.get())
        root.AddComponent<JoinRoomOnce>().roomName = joinRoom;
}

void BuildLoader(Runtime& rt) {
    EnableUi(rt);
    GameObject& root = rt.CreateObject("Loader");
    Background(rt, root);
    root.AddComponent<LoaderScript>();
    Icon(rt, "Pencil", &root, {0, 150}, 120, art::PencilIcon(128), kAccent);
    kit::MakeLabel(rt, "txtTitle", &root, {0, 20}, {900, 150}, "Pendrix", 136, kTitle, true);
    kit::MakeLabel(rt, "txtTagline", &root, {0, -70}, {900, 44}, "Draw it. Guess it. Win it.", 32,
                   kSoft);
    kit::MakeImage(rt, "Track", &root, {0, -200}, {420, 18}, kRound, 9);
    auto& bar = root.AddComponent<LoaderBar>();
    bar.width = 420;
    // The fill starts with zero width at x = -210, the left end of the 420-wide track centred on
    // 0. LoaderBar.width has to equal the track's width for the two to line up.
    bar.fill = &kit::MakeImage(rt, "Fill", &root, {-210, -200}, {0, 18}, kAccent, 9);
}

}  // namespace

// Registering makes this component a receiver of network callbacks such as OnJoinRoomFailed.
// OnDisable undoes it, so the network does not go on calling a disabled component.
void JoinRoomOnce::OnEnable() {
    Network::Of(runtime()).AddCallbackTarget(this);
}

void JoinRoomOnce::OnDisable() {
    Network::Of(runtime()).RemoveCallbackTarget(this);
}

// Being in any room counts as joined, also one the player picked by hand, and this is recorded
// before the early return so that it ends the attempts. Until then it waits for the lobby, the
// menu scripts and a saved user name, and tries again on later frames when one is missing.
void JoinRoomOnce::Update() {
    Network& net = Network::Of(runtime());
    if (net.InRoom()) joinedOnce = true;
    if (joinedOnce.get() || !net.InLobby() || runtime().time() < nextTry_) return;
    MenuScript* menu = MenuScript::instance->get();
    NetworkLobby* lobby = NetworkLobby::lobby->get();
    if (!menu || !lobby || runtime().prefs().GetString("Username").empty()) return;
    // Set before the join, so a failing attempt is not repeated on each frame. An attempt at 5.0 s
    // allows the next one from 7.0 s.
    nextTry_ = runtime().time() + 2;
    net.SetNickName(menu->inputUsername ? menu->inputUsername->text : std::string());
    lobby->JoinNamedRoom(roomName);
}

void JoinRoomOnce::OnJoinRoomFailed(int code, const std::string& message) {
    // Joining is retried about every two seconds, so the player is told of the first failure
    // alone; otherwise message boxes would pile up. The flag is set even if the lobby is missing
    // and no message can be shown.
    if (std::exchange(told_, true)) return;
    NetworkLobby* lobby = NetworkLobby::lobby->get();
    if (!lobby) return;
    if (code == NetError::GameDoesNotExist)
        lobby->ShowInfoMessage("There is no room named " + roomName + " yet");
    else if (code == NetError::GameFull)
        lobby->ShowInfoMessage("Room " + roomName + " is full");
    else
        lobby->ShowInfoMessage("Cannot join " + roomName + (message.empty() ? "" : ": " + message));
}

// Handles one thing per key press, in order: a message box, an open panel, then a screen. Each
// branch returns, so a press that closes a box leaves the panel behind it open. On the main screen
// with nothing open, the key does nothing here.
void MenuEscape::Update() {
    if (!runtime().input().GetKeyDown(Key::Escape)) return;
    if (NetworkLobby* lobby = NetworkLobby::lobby->get(); lobby && lobby->infoMessageParent) {
        const auto& boxes = lobby->infoMessageParent->children();
        // Goes from the last child to the first, so the most recently placed box answers first.
        // Boxes already marked for destruction, hidden, or without an active OK button are passed
        // over, since pressing OK on them would make no sense.
        for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
            GameObject* box = *it;
            auto* script = box->GetComponent<MessageBoxScript>();
            GameObject* ok = box->FindChild("OK");
            if (!script || box->destroyRequested() || !box->activeSelf() || !ok ||
                !ok->activeSelf())
                continue;
            script->ButtonOkClicked();
            return;
        }
    }
    MenuScript* menu = MenuScript::instance->get();
    if (!menu) return;
    // A panel is open while its scale is not zero.
    auto open = [](const Ref<GameObject>& panel) {
        // A missing panel counts as closed. Only x and y are compared, so a scale of {0, 0, 1} is
        // closed, while {0.3, 0.3, 1}, a panel still growing or shrinking, is open.
        return panel && !(panel->localScale.x == 0 && panel->localScale.y == 0);
    };
    // Calls the same method as the panel's own button, so Escape on an open panel acts just like a
    // second press of that button.
    if (open(menu->SettingsCanvas)) return menu->ShowSettings();
    if (open(menu->LeaderboardCanvas)) return menu->ShowLeaderBoard();
    if (open(menu->StoreCanvas)) return menu->ShowStore();
    // A screen counts as shown once it has slid into place.
    auto shown = [](const Ref<GameObject>& canvas) {
        // The offset must be under 1 unit, so Escape is ignored while a screen is still
        // travelling, for example at x = 200. This keeps a quick second press from going back
        // twice during one slide.
        return canvas && canvas->activeInHierarchy() && std::abs(canvas->localPosition.x) < 1;
    };
    if (shown(menu->CreateGameCanvas)) return menu->BackFromCreateGameCanvas();
    if (shown(menu->PlayCanvas)) return menu->BackFromPlayCanvas();
}

// Derives the chip's fill from its label's colour each frame, so whoever recolours the label need
// not know about chips. The comparison is exact: a label colour that differs slightly from
// selectedText, as in a fade, reads as unselected.
void ChoiceChip::Update() {
    if (!chip || !label) return;
    chip->color = label->color == selectedText ? lit : unlit;
}

void TrailGlow::Update() {
    auto* image = GetComponent<Image>();
    if (!image) return;
    if (runtime().input().GetMouseButton(0))
        image->alpha = 0.6f;
    else
        image->alpha = std::max(0.0f, image->alpha - static_cast<float>(runtime().deltaTime()) * 3);
}

void LoaderBar::Update() {
    // A negative started_ means the clock has not begun. Taking the time at the first update keeps
    // the time spent building the scene out of the two seconds.
    if (started_ < 0) started_ = runtime().time();
    float t = std::min(1.0f, static_cast<float>((runtime().time() - started_) / 2.0));
    if (!fill) return;
    fill->size.x = width * t;
    // The image is placed by its centre, so it must move right by half of what it grows to keep
    // its left end still. After 0.5 s, t is 0.25, the width is 105 and x is -210 + 52.5 = -157.5,
    // with the left end still at -210.
    fill->gameObject().localPosition.x = -width / 2 + fill->size.x / 2;
}

// The room name is captured by value because the menu builder can run long after this call, and
// again for each later menu. Whether it is still used is decided at build time through joinedOnce.
void RegisterMenuScenes(Runtime& runtime, const std::string& joinRoom) {
    RegisterMenuTemplates(runtime);
    runtime.RegisterScene(kLoaderScene, BuildLoader);
    runtime.RegisterScene(kMenuScene, [joinRoom](Runtime& rt) { BuildMenu(rt, joinRoom); });
}

// Registers the complete set: round templates, the menu scenes, room options and the game itself.
// It already calls RegisterMenuScenes, so a caller picks one of the two functions.
void RegisterGameScenes(Runtime& runtime, const std::string& joinRoom) {
    RegisterRoundTemplates(runtime);
    RegisterMenuScenes(runtime, joinRoom);
    RegisterRoomOptionsScene(runtime);
    RegisterGameScene(runtime);
}

}  // namespace pendrix
