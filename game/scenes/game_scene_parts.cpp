/*
 * Builds two pieces of the game screen from code: the row of five player entries and the final
 * scores layer. Each builder creates the objects, stores pointers to them in the script that will
 * drive them, and hands that script to the GameScript, which is how the round reaches them later.
 * Nothing here fills in names, scores or ranks; labels start empty or at "0". Taps come back
 * through listeners that hold Ref handles and test them before use. The GameScript must exist
 * before either builder runs, and the menu or album a button opens is built before that button.
 */
#include "scenes/game_scene_parts.h"

#include <array>

#include "ingame/album_script.h"
#include "ingame/final_score_script.h"
#include "ingame/friend_script.h"
#include "ingame/players_script.h"
#include "platform/multiplayer.h"
#include "profile/profile_images.h"
#include "profile/rank_item_script.h"
#include "round/game_script.h"
#include "scenes/album_screen.h"
#include "scenes/game_scene.h"
#include "scenes/player_actions.h"
#include "scenes/scene_art.h"

namespace pendrix {

namespace {

using namespace game_look;

// Entries stand 260 apart and are 248 wide, which leaves a gap of 12. At y 278 with a height of 80
// they reach up to 318, just short of the header, whose lower edge is at 347 - 24 = 323.
constexpr Vec2 kEntrySize{248, 80};
constexpr float kRowY = 278;

// The order of the fields matters: BuildPlayerRow fills them and BuildEntry unpacks them by
// position. All four have the same type, so a swap would compile and show the wrong picture.
struct EntryArt {
    std::shared_ptr<Sprite> normalBG, guessedBG, micIcon, mutedIcon;
};

// Builds entry i centred on x and returns its script for the caller to list. The index only names
// the object; which player the entry stands for is read from userIndex at the time of a tap.
FriendScript& BuildEntry(Runtime& rt, GameObject& row, int i, float x, const EntryArt& look,
                         PlayerActions& actions) {
    const auto& [normalBG, guessedBG, micIcon, mutedIcon] = look;
    GameObject& object = kit::Panel(rt, "Friend" + std::to_string(i), &row, {x, kRowY});
    auto& background = object.AddComponent<Image>();
    background.size = kEntrySize;
    auto& entry = object.AddComponent<FriendScript>();
    entry.background = &background;
    entry.normalBG = normalBG;
    entry.guessedBG = guessedBG;
    entry.colorDrawing = kDrawing;

    // The whole entry takes the tap (the local player's opens the emoticons).
    auto& tap = kit::Panel(rt, "Tap", &object, {0, 0}).AddComponent<Button>();
    tap.size = kEntrySize;
    // Fully transparent, so the button takes taps over the whole entry while the card behind it
    // stays visible.
    tap.color = {1, 1, 1, 0};

    entry.txtUsername = &MakeNameLabel(rt, "txtUsername", &object, {0, 17}, {228, 32}, 22);
    auto& score =
        kit::MakeLabel(rt, "txtScore", &object, {0, -17}, {120, 34}, "0", 26, kText, true);
    entry.txtScore = &score;
    auto& pop = score.gameObject().AddComponent<TweenScale>();
    pop.from = {1, 1, 1};
    pop.to = {1.45f, 1.45f, 1};
    pop.duration = 0.2f;
    entry.scoreTween = &pop;

    // The local player's own entry: a small badge that invites a tap.
    auto& gif =
        kit::MakeTag(rt, "imgGif", &object, {-88, -17}, {54, 26}, "YOU", 15, kAccent, kAccentText);
    entry.imgGif = &gif;
    // Shares its place with the "YOU" badge, so the two would overlap if both were shown on one
    // entry.
    entry.botBadge = &kit::MakeBotBadge(rt, &object, {-88, -17});

    GameObject& micObject = kit::Panel(rt, "btnMic", &object, {96, -17});
    auto& micImage = micObject.AddComponent<Image>();
    micImage.size = {30, 30};
    micImage.color = kSoft;
    auto& mic = micObject.AddComponent<Button>();
    mic.size = {30, 30};
    mic.color = {1, 1, 1, 0};
    entry.btnMic = &mic;
    entry.imgMuted = mutedIcon;
    entry.imgUnmuted = micIcon;
    // The starting icon follows the script's own isMuted, so picture and state agree before the
    // first tap.
    micImage.sprite = entry.isMuted ? mutedIcon : micIcon;
    Ref<FriendScript> self(&entry);
    mic.onClick.AddListener([self] {
        if (self) self->MuteButtonTapped();
    });
    Ref<PlayerActions> menu(&actions);
    // Both userIndex and the position are read at tap time, since the entry can change player and
    // slide along the row. For example, if actor 2 taps the entry of player 3 standing at x 260,
    // the menu gets Toggle(3, 260); if actor 3 taps it, the emoticons open. Without a menu, each
    // entry opens the emoticons; without a local player, the menu is used.
    tap.onClick.AddListener([self, menu] {
        if (!self) return;
        const NetPlayer* me = Network::Of(self->runtime()).LocalPlayer();
        if (!menu || (me && me->actorNumber == self->userIndex))
            self->ShowEmojiesPanel();
        else
            menu->Toggle(self->userIndex, self->gameObject().localPosition.x);
    });

    // One colour set per burst, in the order in which the effects are added to PSGuessedTheWord,
    // so index k there matches set k here.
    const std::array<std::vector<Color>, 3> bursts = {{
        {kAccent, kit::Hex(0xFFE08A), kText},
        {kit::Hex(0x5DD39E), kit::Hex(0x7AA2FF), kText},
        {kit::Hex(0xFF6F91), kAccent, kit::Hex(0x7AA2FF)},
    }};
    for (size_t k = 0; k < bursts.size(); ++k) {
        auto& effect = kit::Panel(rt, "PSGuessedTheWord" + std::to_string(k), &object, {0, 0})
                           .AddComponent<ParticleEffect>();
        effect.duration = 0.8f;
        effect.count = 26;
        effect.speed = 260;
        effect.particleSize = 9;
        effect.colors = bursts[k];
        entry.PSGuessedTheWord.emplace_back(&effect);
    }

    auto& slide = object.AddComponent<TweenPosition>();
    // Both ends start at the entry's own place, so playing the slide before new ends are set moves
    // nothing.
    slide.from = slide.to = object.localPosition;
    slide.duration = 0.45f;
    slide.curve = Curve::EaseInOut;
    entry.positionTween = &slide;
    return entry;
}

}  // namespace

// Shared by the player row and the final scores. A name too long for size.x is cut with an
// ellipsis instead of running over its neighbours.
Label& MakeNameLabel(Runtime& rt, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                     int fontSize) {
    auto& label = kit::MakeLabel(rt, std::move(name), parent, at, size, "", fontSize, kText, true);
    label.ellipsis = true;
    return label;
}

void BuildPlayerRow(Runtime& rt, GameObject& root, GameScript& game) {
    GameObject& row = kit::Panel(rt, "Players", &root, {0, 0});
    auto& standings = row.AddComponent<PlayersScript>();
    // One x per place, from left to right. The loop below reads an element for each of its five
    // entries, so the list must be filled first and hold at least five.
    standings.rankPositions = {-520, -260, 0, 260, 520};
    const int w = static_cast<int>(kEntrySize.x), h = static_cast<int>(kEntrySize.y);
    // Static, so the art is drawn once and shared by all entries, also when the scene is built
    // again.
    static const EntryArt look{art::Card(w, h, 18, kCardTop, kCardBottom),
                               art::Card(w, h, 18, kGuessedTop, kGuessedBottom),
                               art::MicIcon(64, false), art::MicIcon(64, true)};
    PlayerActions& actions = BuildPlayerActions(rt, game);
    for (int i = 0; i < 5; ++i) {
        FriendScript& entry = BuildEntry(rt, row, i, standings.rankPositions[i], look, actions);
        // Both lists receive the entries in the same order, so an index means the same entry in
        // either one.
        game.friendScripts.emplace_back(&entry);
        standings.friendScripts.emplace_back(&entry);
    }
    game.playersScript = &standings;
}

namespace {

// Builds the row for place r, counted from 0 but named from 1, at height y on the card. The three
// sprites are shared between rows.
RankItemScript& BuildRankRow(Runtime& rt, GameObject& card, int r, float y,
                             const std::shared_ptr<Sprite>& rowBack,
                             const std::shared_ptr<Sprite>& mineBack,
                             const std::shared_ptr<Sprite>& star) {
    GameObject& object = kit::Panel(rt, "Rank" + std::to_string(r + 1), &card, {0, y});
    auto& back = object.AddComponent<Image>();
    back.size = {820, 78};
    back.sprite = rowBack;
    auto& item = object.AddComponent<RankItemScript>();

    // The player's own row in the colour of a good guess.
    auto& mine = kit::MakeImage(rt, "bgMine", &object, {0, 0}, {820, 78}, {1, 1, 1, 1});
    mine.sprite = mineBack;
    mine.raycastTarget = false;
    // Covers the plain back completely when active, so it starts hidden and is meant for one row
    // only.
    mine.gameObject().SetActive(false);
    item.bgMine = &mine;

    auto& behind = kit::MakeImage(rt, "imgBehindRank", &object, {-360, 0}, {52, 52}, kKeyDark, 26);
    item.imgBehindRank = &behind;
    item.txtRank =
        &kit::MakeLabel(rt, "txtRank", &object, {-360, 0}, {60, 44}, "", 30, kText, true);
    auto& picture = kit::MakeImage(rt, "profileImage", &object, {-280, 0}, {60, 60}, {1, 1, 1, 1});
    picture.sprite = DefaultProfileImage();
    item.profileImage = &picture;
    item.botBadge = &kit::MakeBotBadge(rt, &object, {-280, -30});
    // Spans x -240 to 200, between the picture, which ends at -250, and the star, which begins at
    // 233.
    item.txtName = &MakeNameLabel(rt, "txtName", &object, {-20, 0}, {440, 44}, 30);
    item.txtName->align = TextAlign::Left;
    auto& starImage = kit::MakeImage(rt, "imgStar", &object, {250, 0}, {34, 34}, kAccent);
    starImage.sprite = star;
    item.imgStar = &starImage;
    auto& score = kit::MakeLabel(rt, "txtScore", &object, {340, 0}, {130, 44}, "", 30, kText, true);
    score.align = TextAlign::Left;
    item.txtScore = &score;

    auto& slide = object.AddComponent<TweenPosition>();
    // Starts beyond the right edge: at x 1100 the row's left side is at 1100 - 410 = 690, while
    // the screen ends at 667. Both ends keep y, so the row moves only sideways.
    slide.from = {1100, y, 0};
    slide.to = {0, y, 0};
    slide.duration = 0.45f;
    // Rows come in one after another from the top: the fifth waits 0.32 s and arrives after 0.77
    // s.
    slide.delay = 0.08f * r;
    slide.curve = Curve::EaseOut;
    item.tp = &slide;
    return item;
}

}  // namespace

void BuildFinalScreen(Runtime& rt, GameScript& game) {
    GameObject& screen = kit::Panel(rt, "FinalScore", nullptr, {0, 0});
    // Above the wrong-answer flash (50) and both banner layers (60 and 70).
    screen.sortingOrder = 80;
    auto& dim = screen.AddComponent<Image>();
    dim.size = {Screen::kReferenceWidth, Screen::kReferenceHeight};
    dim.color = kit::Hex(0x0B0D1F, 0.78f);
    auto& finalScore = screen.AddComponent<FinalScoreScript>();

    auto& card = kit::MakeImage(rt, "Card", &screen, {0, 0}, {900, 680}, kCardBottom, 28);
    GameObject& c = card.gameObject();
    kit::MakeLabel(rt, "Title", &c, {0, 288}, {800, 56}, "Final scores", 44, kAccent, true);

    static const auto rowBack = art::Card(820, 78, 18, kit::Hex(0x454C8E), kit::Hex(0x3A4080));
    static const auto mineBack = art::Card(820, 78, 18, kGuessedTop, kGuessedBottom);
    static const auto star = art::StarIcon(64);
    for (int r = 0; r < 5; ++r) {
        // Rows sit at 196, 108, 20, -68 and -156; at 78 high that leaves 10 between them, and the
        // last ends at -195, clear of the buttons, whose tops are at -246.
        RankItemScript& item = BuildRankRow(rt, c, r, 196 - 88.0f * r, rowBack, mineBack, star);
        finalScore.rankItems.emplace_back(&item.gameObject());
    }

    AlbumScript& album = BuildAlbumScreen(rt, game);
    auto& open =
        kit::MakeButton(rt, "btnAlbum", &c, {-290, -282}, {260, 72}, "Album", kCardTop, kText, 30);
    Ref<AlbumScript> albumRef(&album);
    // The keeper and the Album button refer to the same album screen.
    screen.AddComponent<AlbumKeeper>().album = albumRef;
    open.onClick.AddListener([albumRef] {
        if (albumRef) albumRef->Open();
    });
    Ref<FinalScoreScript> self(&finalScore);
    auto& again = kit::MakeButton(rt, "btnPlayAgain", &c, {0, -282}, {260, 72}, "Play again",
                                  kAccent, kAccentText, 30);
    again.onClick.AddListener([self] {
        if (self) self->PlayAgain();
    });
    auto& back = kit::MakeButton(rt, "btnBackToLobby", &c, {290, -282}, {260, 72}, "Back to menu",
                                 kCardTop, kText, 30);
    back.onClick.AddListener([self] {
        if (self) self->BackToLobby();
    });
    game.finalScoreScript = &finalScore;
}

}  // namespace pendrix
