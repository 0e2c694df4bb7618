/*
 * Builds the menu's settings, leaderboard, picture and username panels, and registers the
 * templates for room rows and leaderboard rows. Each builder creates the objects, adds the script
 * that drives them, fills in that script's references and hands the panel to MenuScript, which
 * opens and closes it. BuildLeaderboardPanel instantiates a row itself, so RegisterMenuTemplates
 * has to run on the same runtime before it. Click handlers hold a Ref and test it, so a click that
 * outlives its script does nothing. Art in function statics is painted on first use and then
 * shared by later loads and other runtimes in the process.
 */
#include <map>
#include <mutex>

#include "audio/sound_manager.h"
#include "audio/sound_settings.h"
#include "frontend/menu_settings.h"
#include "profile/enter_username_script.h"
#include "profile/leaderboard_script.h"
#include "profile/profile_images.h"
#include "profile/store_script.h"
#include "rooms/room_button.h"
#include "scenes/game_scene_parts.h"
#include "scenes/menu_art.h"
#include "scenes/menu_scene.h"
#include "scenes/menu_scene_parts.h"
#include "scenes/scene_art.h"
#include "text/unicode.h"

namespace pendrix::menu_look {

using namespace kit::palette;

namespace {

constexpr Vec2 kPanelAt{0, 55};
constexpr Vec2 kPanelSize{900, 500};
// Pictures from 10 on look locked in the store (they can be chosen all the same).
constexpr int kFirstLockedPicture = 10;

// Cards are painted once per size and shared by every load and every runtime of the process.
std::shared_ptr<Sprite> CardArt(int w, int h) {
    // Guards the map when several runtimes build menus at once. The lock is also held while
    // painting, so a size is not painted twice by two callers.
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::shared_ptr<Sprite>> cache;
    std::lock_guard lock(mutex);
    // A new size gets an empty entry here, and the null pointer is what tells the next line to
    // paint. The sprite is shared, so altering it would change the other cards of that size too.
    auto& sprite = cache[{w, h}];
    if (!sprite) sprite = art::Card(w, h, 28, kCardTop, kCardBottom);
    return sprite;
}

// A panel: a root object over the screens that grows from nothing, its card, title and close
// button.
GameObject& Panel(Runtime& rt, const char* name, const std::string& title,
                  std::shared_ptr<Sprite> titleIcon, MenuScript& menu,
                  void (MenuScript::*toggle)()) {
    GameObject& panel = kit::Panel(rt, name, nullptr, kPanelAt);
    panel.sortingOrder = 10;
    // Scales the whole panel, children included, from nothing to full size in a quarter of a
    // second.
    auto& grow = panel.AddComponent<TweenScale>();
    grow.from = {0, 0, 0};
    grow.to = {1, 1, 1};
    grow.duration = 0.25f;
    grow.curve = Curve::EaseOut;
    Card(rt, "Card", &panel, {0, 0}, kPanelSize);
    kit::MakeLabel(rt, "txtTitle", &panel, {24, 204}, {600, 64}, title, 44, kTitle, true);
    // The icon goes left of the title, whose half width is estimated at 13.5 per character:
    // "Settings" has 8, so x is -26 - 108 = -134. The size counts bytes, which matches the
    // characters as long as titles are plain ASCII.
    if (titleIcon)
        Icon(rt, "TitleIcon", &panel, {-26 - title.size() * 13.5f, 206}, 46, titleIcon, kGold);
    Button& close = RoundButton(rt, "btnClose", &panel, {396, 198}, 64, art::CloseIcon(40), kRound);
    // The close button calls the same MenuScript method that shows the panel, so that method has
    // to work as a toggle.
    Bind(close, menu, toggle);
    return panel;
}

Button& WideButton(Runtime& rt, const char* name, GameObject* parent, Vec2 at,
                   const std::string& caption, std::shared_ptr<Sprite> icon, Color colour) {
    Button& button = kit::MakeButton(rt, name, parent, at, {480, 74}, caption, colour, kTitle, 32);
    // Moves the caption to the right to make room for the icon on the left end.
    if (auto* text = button.gameObject().FindChild("Text")) text->localPosition = {26, 0, 0};
    Icon(rt, "Icon", &button.gameObject(), {-180, 0}, 46, std::move(icon));
    return button;
}

}  // namespace

// Connects a click to a MenuScript method without arguments. The handler keeps a Ref rather than
// the reference it was given, because the button's listener may outlast the menu.
void Bind(Button& button, MenuScript& menu, void (MenuScript::*op)()) {
    Ref<MenuScript> self(&menu);
    button.onClick.AddListener([self, op] {
        if (auto* m = self.get()) (m->*op)();
    });
}

Image& Icon(Runtime& rt, std::string name, GameObject* parent, Vec2 at, float size,
            std::shared_ptr<Sprite> sprite, Color colour) {
    Image& image = kit::MakeImage(rt, std::move(name), parent, at, {size, size}, colour);
    image.sprite = std::move(sprite);
    // Icons lie on top of buttons; as pointer targets they would take the click meant for the
    // button below.
    image.raycastTarget = false;
    return image;
}

Button& RoundButton(Runtime& rt, std::string name, GameObject* parent, Vec2 at, float size,
                    std::shared_ptr<Sprite> icon, Color colour) {
    GameObject& object = kit::Panel(rt, std::move(name), parent, at);
    auto& button = object.AddComponent<Button>();
    button.size = {size, size};
    button.color = colour;
    // A radius of half the size turns the square button into a circle.
    button.cornerRadius = size / 2;
    Icon(rt, "Icon", &object, {0, 0}, size * 0.56f, std::move(icon));
    return button;
}

Image& Card(Runtime& rt, std::string name, GameObject* parent, Vec2 at, Vec2 size) {
    Image& card = kit::MakeImage(rt, std::move(name), parent, at, size, {1, 1, 1, 1});
    // The art is keyed and painted in whole pixels, so a fractional size is cut down for the
    // texture while the image keeps it.
    card.sprite = CardArt(static_cast<int>(size.x), static_cast<int>(size.y));
    return card;
}

namespace {

// The two volumes, each a caption over a slider, side by side above the buttons.
void BuildSoundSliders(Runtime& rt, GameObject& panel) {
    GameObject& holder = kit::Panel(rt, "SoundSettings", &panel, {0, 102});
    kit::MakeImage(rt, "Band", &holder, {0, 0}, {820, 118}, kRow, 22);
    auto& settings = holder.AddComponent<SoundSettings>();
    Ref<SoundSettings> self(&settings);
    // Builds one caption with its slider at the given x and returns the slider, so that both
    // columns share their measures.
    auto column = [&](const char* name, const char* caption, float x) -> Slider& {
        auto& label = kit::MakeLabel(rt, std::string(name) + "Label", &holder, {x, 28}, {340, 36},
                                     caption, 26, kSoft, true);
        label.align = TextAlign::Left;
        auto& slider = kit::Panel(rt, name, &holder, {x, -20}).AddComponent<Slider>();
        slider.size = {340, 28};
        slider.cornerRadius = 14;
        slider.color = kBackground;
        slider.fillColor = kAccent;
        return slider;
    };
    settings.sliderSFX = &column("sliderSFX", "Effects", -200);
    settings.sliderMusic = &column("sliderMusic", "Music", 200);
    // The listener ignores the value it receives, since SetSFXVolume takes no argument. Both
    // sliders are assigned before any listener is added, so the script has its references by the
    // time one fires.
    settings.sliderSFX->onValueChanged.AddListener([self](float) {
        if (self) self->SetSFXVolume();
    });
    settings.sliderMusic->onValueChanged.AddListener([self](float) {
        if (self) self->SetMusicVolume();
    });
}

}  // namespace

void BuildSettingsPanel(Runtime& rt, MenuScript& menu) {
    // Initialising a function static is thread-safe in C++, so this needs no lock of its own.
    static const auto gear = art::GearIcon(64);
    GameObject& panel =
        Panel(rt, "SettingsCanvas", "Settings", gear, menu, &MenuScript::ShowSettings);
    menu.SettingsCanvas = &panel;
    auto& slides = panel.AddComponent<menuSettings>();
    struct Entry {
        const char* name;
        const char* caption;
        std::shared_ptr<Sprite> icon;
        Color colour;
        void (MenuScript::*op)();
    };
    // Entry i goes into slot i below, so both arrays and the loop's limit have to change together.
    const Entry entries[] = {
        {"btnFeedback", "Send feedback", art::EnvelopeIcon(64), kBlue, &MenuScript::SendEmail},
        {"btnDiscord", "Join our Discord", art::ChatIcon(64), kMine, &MenuScript::JoinDiscord},
        {"btnPictures", "Profile picture", art::PaletteIcon(64), kRound, &MenuScript::ShowStore},
    };
    Ref<GameObject>* slots[] = {&slides.btn1, &slides.btn2, &slides.btn3};
    for (int i = 0; i < 3; ++i) {
        // A clear gap between the three: touching pills read as one block.
        float y = -16 - 88.0f * i;
        // Steps of 88 with pills 74 high leave 14 between them: y is -16, -104 and -192.
        Button& button = WideButton(rt, entries[i].name, &panel, {0, y}, entries[i].caption,
                                    entries[i].icon, entries[i].colour);
        Bind(button, menu, entries[i].op);
        // The buttons slide in from the right one after another. The delays are 0, 0.08 and 0.16
        // seconds, so the last one arrives after 0.56.
        auto& slide = button.gameObject().AddComponent<TweenPosition>();
        slide.from = {760, y, 0};
        slide.to = {0, y, 0};
        slide.duration = 0.4f;
        slide.delay = 0.08f * i;
        // Placed at the start of the slide at once, or the button would stand in its final place
        // until its delay is over.
        button.gameObject().localPosition = slide.from;
        *slots[i] = &button.gameObject();
    }
    BuildSoundSliders(rt, panel);
}

void BuildLeaderboardPanel(Runtime& rt, MenuScript& menu) {
    static const auto trophy = art::TrophyIcon(64);
    GameObject& panel =
        Panel(rt, "LeaderboardCanvas", "Leaderboard", trophy, menu, &MenuScript::ShowLeaderBoard);
    menu.LeaderboardCanvas = &panel;
    auto& view = kit::Panel(rt, "Scroll", &panel, {0, -38}).AddComponent<ScrollView>();
    view.size = {820, 400};
    view.color = {0, 0, 0, 0};
    // Half the view's height of 400 puts the content's origin on the view's top edge, and rows go
    // down from there with negative y.
    GameObject& content = kit::Panel(rt, "Content", &view.gameObject(), {0, 200});
    view.content = &content;
    auto& board = panel.AddComponent<LeaderboardScript>();
    board.content = &content;
    board.entryTemplate = kLeaderboardEntryTemplate;
    board.scrollRect = &view;
    board.anchoredWidth = view.size.x;
    // Compact rows: five places in view.
    board.entryHeight = kLeaderboardRowHeight;
    // Rows are placed by their centre, so the first one sits half a row below the top edge.
    board.startY = -kLeaderboardRowHeight / 2;
    // The player's own row, made from the same template as the others. It is a child of the panel
    // and not of the content, so it stays put while the list scrolls.
    GameObject* pinned = rt.Instantiate(kLeaderboardEntryTemplate, &panel);
    pinned->SetName("PinnedMine");
    // Rests on the view's bottom edge: the view's centre at -38 less 200 is -238, plus half a row.
    // Taken from the view itself, so it follows when the view is moved or resized.
    pinned->localPosition = {
        0, view.gameObject().localPosition.y - view.size.y / 2 + kLeaderboardRowHeight / 2, 2};
    pinned->sortingOrder = 5;
    pinned->SetActive(false);
    board.pinnedMine = pinned;
    menu.leaderboard = &board;
}

void BuildStorePanel(Runtime& rt, MenuScript& menu) {
    static const auto palette = art::PaletteIcon(64);
    // Both rings have the same outer edge, because FrameRing measures inwards from the square; the
    // selected one is just thicker and brighter.
    static const auto selected = art::FrameRing(124, 8, kAccent);
    static const auto unselected = art::FrameRing(124, 4, Hex(0x7C84C8));
    static const auto lock = art::LockIcon(56);
    GameObject& panel =
        Panel(rt, "StoreCanvas", "Profile pictures", palette, menu, &MenuScript::ShowStore);
    menu.StoreCanvas = &panel;
    auto& store = panel.AddComponent<StoreScript>();
    for (int k = 1; k <= kProfileImageCount; ++k) {
        // Six pictures to a row, with IDs counted from 1. Picture 8 gets column 1 and row 1, which
        // puts it at (-198, -126).
        int column = (k - 1) % 6, row = (k - 1) / 6;
        Vec2 at{-330.0f + 132 * column, 60.0f - 186 * row};
        GameObject& object = kit::Panel(rt, "ProfileIcon" + std::to_string(k), &panel, at);
        auto& button = object.AddComponent<Button>();
        button.size = {124, 124};
        // The button is invisible and just takes the clicks; the picture, frame and lock are its
        // children.
        button.color = {0, 0, 0, 0};
        auto& icon = object.AddComponent<ProfileIconScript>();
        icon.profileID = k;
        icon.isLocked = k >= kFirstLockedPicture;
        icon.frameSelected = selected;
        icon.frameUnselected = unselected;
        icon.profileImage =
            &kit::MakeImage(rt, "profileImage", &object, {0, 0}, {104, 104}, {1, 1, 1, 1}, 52);
        icon.profileImage->raycastTarget = false;
        icon.profileFrame = &Icon(rt, "profileFrame", &object, {0, 0}, 124, unselected);
        // A half-clear dark disc over the picture. The lock is its child, so hiding the disc hides
        // both.
        auto& locked = kit::MakeImage(rt, "profileLocked", &object, {0, 0}, {104, 104},
                                      {0.05f, 0.06f, 0.15f, 0.55f}, 52);
        locked.raycastTarget = false;
        Icon(rt, "Lock", &locked.gameObject(), {0, 0}, 48, lock);
        icon.profileLocked = &locked;
        icon.txtInfo = &kit::MakeLabel(rt, "txtInfo", &object, {0, -84}, {130, 30}, "", 22, kSoft);
        Ref<ProfileIconScript> self(&icon);
        button.onClick.AddListener([self] {
            if (auto* i = self.get()) i->SetSelected(true);
        });
        // Added in ID order, so the entry at index k - 1 belongs to picture k.
        store.profileIconsScripts.emplace_back(&icon);
    }
}

void BuildUsernamePanel(Runtime& rt, MenuScript& menu) {
    GameObject& root = rt.CreateObject("EnterUsername");
    // Higher than the 10 of the other panels, so the question for a name covers them.
    root.sortingOrder = 40;
    kit::MakeImage(rt, "Dim", &root, {0, 0}, {Screen::kReferenceWidth, Screen::kReferenceHeight},
                   {0.03f, 0.04f, 0.1f, 0.72f});
    Card(rt, "Card", &root, {0, 0}, {680, 420});
    Icon(rt, "Pencil", &root, {0, 150}, 70, art::PencilIcon(96), kAccent);
    kit::MakeLabel(rt, "txtWelcome", &root, {0, 84}, {620, 60}, "Welcome to Pendrix!", 44, kTitle,
                   true);
    kit::MakeLabel(rt, "txtAsk", &root, {0, 34}, {620, 40}, "Choose the name other players see", 26,
                   kSoft);
    auto& script = root.AddComponent<EnterUsernameScript>();
    script.input = &kit::MakeField(rt, "input", &root, {0, -40}, {480, 76}, "Your name", 34);
    script.input->characterLimit = static_cast<int>(text::kMaxNameChars);
    Button& ok = kit::MakeButton(rt, "btnEnterUsername", &root, {0, -145}, {340, 92}, "Let's play!",
                                 kAccent, kAccentText, 38);
    Ref<EnterUsernameScript> self(&script);
    // One handler for both ways to confirm, the button and submitting the field. The submitted
    // text is dropped, as the script has its own reference to the input.
    auto tap = [self] {
        if (auto* s = self.get()) s->btnEnterUsernameTapped();
    };
    ok.onClick.AddListener(tap);
    script.input->onSubmit.AddListener([tap](const std::string&) { tap(); });
    // Built hidden; the menu shows it through enterUsernameObject.
    root.SetActive(false);
    menu.enterUsernameObject = &root;
}

void RegisterMenuTemplates(Runtime& runtime) {
    // Only the recipe is stored here: rows are built when the template is instantiated, and the
    // art below is painted with the first one.
    runtime.RegisterTemplate(kRoomRowTemplate, [](Runtime& rt, GameObject* parent) -> GameObject& {
        static const auto person = art::PersonIcon(40);
        static const auto trophy = art::TrophyIcon(40);
        static const auto clock = art::ClockIcon(40);
        static const auto ring = art::FrameRing(120, 5, kGold);
        GameObject& row = rt.CreateObject("RoomButton", parent);
        // The whole row is the button. The picture, language chip, hint tag and join pill turn off
        // raycastTarget so that a click on them still reaches it.
        auto& button = row.AddComponent<Button>();
        button.size = {760, 150};
        button.color = kRow;
        button.cornerRadius = 26;
        auto& script = row.AddComponent<RoomButton>();
        script.roomImage =
            &kit::MakeImage(rt, "roomImage", &row, {-305, 0}, {108, 108}, {1, 1, 1, 1}, 54);
        script.roomImage->raycastTarget = false;
        Icon(rt, "Frame", &row, {-305, 0}, 120, ring);
        // Positions are centres, so the left edge of the text is at.x - w / 2. For txtNumber that
        // is -150 - 45 = -195, just right of the icon, which ends at -199.
        auto text = [&](const char* name, Vec2 at, float w, int font, Color colour, bool bold) {
            Label& label = kit::MakeLabel(rt, name, &row, at, {w, 44}, "", font, colour, bold);
            label.align = TextAlign::Left;
            return &label;
        };
        script.txtName = &MakeNameLabel(rt, "txtName", &row, {-20, 30}, {430, 44}, 36);
        script.txtName->color = kTitle;
        script.txtName->align = TextAlign::Left;
        Icon(rt, "Players", &row, {-215, -32}, 32, person, kSoft);
        script.txtNumber = text("txtNumber", {-150, -32}, 90, 28, kTitle, true);
        kit::MakeImage(rt, "LangChip", &row, {-55, -32}, {70, 40}, kCardBottom, 12).raycastTarget =
            false;
        script.txtLang =
            &kit::MakeLabel(rt, "txtLang", &row, {-55, -32}, {70, 40}, "", 24, kAccent, true);
        Icon(rt, "Score", &row, {20, -32}, 32, trophy, kGold);
        script.txtScore = text("txtScore", {90, -32}, 100, 28, kTitle, true);
        Icon(rt, "Time", &row, {160, -32}, 32, clock, kSoft);
        script.txttime = text("txttime", {222, -32}, 80, 28, kTitle, true);
        auto& hints = kit::MakeImage(rt, "tagHints", &row, {150, 30}, {150, 36}, kCardBottom, 12);
        hints.raycastTarget = false;
        kit::MakeLabel(rt, "Text", &hints.gameObject(), {0, 0}, {146, 34}, "Letter hints", 19,
                       kAccent, true);
        script.tagHints = &hints.gameObject();
        // Hidden at first; the script switches it through tagHints.
        hints.gameObject().SetActive(false);
        // Looks like a button but is a plain image; the click on it is handled by the row.
        auto& join = kit::MakeImage(rt, "JoinPill", &row, {312, 0}, {104, 58}, kAccent, 29);
        join.raycastTarget = false;
        kit::MakeLabel(rt, "Text", &join.gameObject(), {0, 0}, {100, 50}, "JOIN", 26, kAccentText,
                       true);
        Ref<RoomButton> self(&script);
        button.onClick.AddListener([self] {
            if (auto* r = self.get()) r->JoinRoom();
        });
        return row;
    });
    runtime.RegisterTemplate(
        kLeaderboardEntryTemplate, [](Runtime& rt, GameObject* parent) -> GameObject& {
            static const auto star = art::StarIcon(40);
            const float h = kLeaderboardRowHeight;
            // Painted 74 high but drawn at the row height h, so a change of kLeaderboardRowHeight
            // stretches this art unless the 74 follows.
            static const auto mineArt = art::Card(780, 74, 18, Hex(0x7B6CF6), Hex(0x5A4BD6));
            GameObject& row = rt.CreateObject("LeaderboardEntry", parent);
            auto& bg = row.AddComponent<Image>();
            bg.size = {780, h};
            bg.color = kRow;
            bg.cornerRadius = 18;
            auto& entry = row.AddComponent<LeaderboardEntry>();
            entry.bgMine = &kit::MakeImage(rt, "bgMine", &row, {0, 0}, {780, h}, {1, 1, 1, 1});
            entry.bgMine->sprite = mineArt;
            // Off by default, so that an ordinary row shows the plain background.
            entry.bgMine->gameObject().SetActive(false);
            entry.imgBehindRank =
                &kit::MakeImage(rt, "imgBehindRank", &row, {-340, 0}, {52, 52}, Hex(0xE8EAFF), 26);
            entry.txtRank =
                &kit::MakeLabel(rt, "txtRank", &row, {-340, 0}, {80, 44}, "", 26, kRankText, true);
            entry.imgStar = &Icon(rt, "imgStar", &row, {-280, 0}, 32, star, kGold);
            entry.profileImage =
                &kit::MakeImage(rt, "profileImage", &row, {-215, 0}, {58, 58}, {1, 1, 1, 1}, 29);
            // Gives the row a picture from the start, before a player's own is set.
            entry.profileImage->sprite = DefaultProfileImage();
            entry.txtUsername = &MakeNameLabel(rt, "txtUsername", &row, {10, 0}, {360, 44}, 28);
            entry.txtUsername->color = kNameText;
            entry.txtUsername->align = TextAlign::Left;
            // Ends a corner's radius inside the row, as the rank badge starts.
            entry.txtScore =
                &kit::MakeLabel(rt, "txtScore", &row, {280, 0}, {180, 44}, "", 30, kAccent, true);
            entry.txtScore->align = TextAlign::Right;
            return row;
        });
}

}  // namespace pendrix::menu_look
