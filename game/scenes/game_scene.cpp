#include "scenes/game_scene.h"

#include <array>
#include <string_view>

#include "drawing/game_drawing.h"
#include "ingame/final_score_script.h"
#include "ingame/friend_script.h"
#include "ingame/guess_input.h"
#include "ingame/ignore_ui_raycast_when_inactive.h"
#include "ingame/input_field_without_keyboard.h"
#include "ingame/input_script.h"
#include "ingame/players_script.h"
#include "platform/multiplayer.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "round/room_feed_events.h"
#include "scenes/emoticon_art.h"
#include "scenes/feed_view.h"
#include "scenes/game_scene_parts.h"
#include "scenes/leave_game.h"
#include "scenes/scene_art.h"
#include "scenes/scene_kit.h"
#include "text/utf8.h"
#include "webservice/services.h"
#include "words/words_script.h"

namespace pendrix {

namespace {

using namespace game_look;

// The drawing area: the canvas and the picture view at 0.8 of the canvas's size, the tool bar
// under them at the same scale; the guess column fills the rest of the width.
constexpr float kDrawScale = 0.8f;
constexpr Vec2 kDrawCentre{-245, -8};
constexpr float kToolbarY = -288;
constexpr float kColumnX = 415;
constexpr float kColumnWidth = 470;
constexpr float kBlanksLift = 8;
// The custom keyboard: four rows of keys in a board under the guess field.
constexpr float kKeyHeight = 46;
constexpr float kBoardHeight = 234;
// The feed fills the foot of the guess column, under the keyboard (or the artist's card).
constexpr Vec2 kFeedAt{0, -232};
constexpr Vec2 kFeedSize{kColumnWidth, 262};

void BuildHeader(Runtime& rt, GameObject& root, GameScript& game, GameScreenView& view) {
    auto& bar = kit::MakeImage(rt, "Header", &root, {0, 347}, {1310, 48}, {1, 1, 1, 1});
    static const auto barArt = art::Card(1310, 48, 16, kCardTop, kCardBottom);
    bar.sprite = barArt;
    GameObject& header = bar.gameObject();

    auto& clock = kit::MakeImage(rt, "iconCounter", &header, {-620, 0}, {32, 32}, kText);
    static const auto clockArt = art::ClockIcon(64);
    clock.sprite = clockArt;
    game.iconCounter = &clock;
    auto& counter =
        kit::MakeLabel(rt, "txtCounter", &header, {-560, 0}, {72, 40}, "", 30, kText, true);
    counter.align = TextAlign::Left;
    counter.gameObject().localPosition.x = -560;
    game.txtCounter = &counter;

    // The controller writes the hint into txtWordPicked; a child shows it with gaps so that a
    // row of blanks reads as letters. The controller's label stays as the value and is not drawn.
    auto& word =
        kit::MakeLabel(rt, "txtWordPicked", &header, {-90, 0}, {800, 44}, "", 34, kText, true);
    word.SetEnabled(false);
    game.txtWordPicked = &word;
    // A little above the middle: the blanks sit at the foot of the letters, clear of the
    // bar's lower edge.
    auto& shown = kit::MakeLabel(rt, "Shown", &word.gameObject(), {0, kBlanksLift}, {800, 44}, "",
                                 34, kText, true);
    view.txtWordShown = &shown;

    auto& letters =
        kit::MakeLabel(rt, "txtNumberOfLetters", &header, {405, 0}, {170, 40}, "", 24, kText);
    game.txtNumberOfLetters = &letters;

    // Room for the highest winning score (six digits) short of the screen's right edge.
    auto& trophy = kit::MakeImage(rt, "iconTrophy", &header, {512, 0}, {32, 32}, kText);
    static const auto trophyArt = art::TrophyIcon(64);
    trophy.sprite = trophyArt;
    game.iconTrophy = &trophy;
    auto& winning =
        kit::MakeLabel(rt, "txtMaxWinningScore", &header, {596, 0}, {124, 40}, "", 28, kText, true);
    winning.align = TextAlign::Left;
    game.txtMaxWinningScore = &winning;

    game.normalColor = kText;
    game.timerLessThan10Color = kHurry;
}

// The canvas and the picture view lie on a sheet of paper; the tool bar and the artist's word
// card make up the drawing panel that only the artist sees while drawing.
void BuildDrawingArea(Runtime& rt, GameObject& root, GameScript& game, GameScreenView& view) {
    const Vec2 sheet{kCanvasWidth * kDrawScale, kCanvasHeight * kDrawScale};
    auto& shadow = kit::MakeImage(rt, "Shadow", &root, {kDrawCentre.x + 4, kDrawCentre.y - 6},
                                  {sheet.x + 10, sheet.y + 10}, {0, 0, 0, 0.35f}, 14);
    shadow.raycastTarget = false;
    auto& paper =
        kit::MakeImage(rt, "Paper", &root, kDrawCentre, {sheet.x + 8, sheet.y + 8}, kPaperEdge, 10);
    paper.raycastTarget = false;

    GameObject& area = kit::Panel(rt, "DrawingArea", &root, kDrawCentre);
    area.localScale = {kDrawScale, kDrawScale, 1};
    GameObject& panel = kit::Panel(rt, "DrawingPanel", &root, {0, 0});
    GameObject& bar = kit::Panel(rt, "ToolbarHolder", &panel, {kDrawCentre.x, kToolbarY});
    bar.localScale = {kDrawScale, kDrawScale, 1};

    GameDrawingLayout layout;
    layout.canvasParent = &area;
    layout.viewParent = &area;
    layout.toolbarParent = &bar;
    GameDrawing drawing = BuildGameDrawing(rt, game.gameObject(), layout);
    BindGameDrawing(game, drawing);
    game.drawingPanel = &panel;

    // Under the (disabled) guess field, which stays in its place.
    auto& card =
        kit::MakeImage(rt, "ArtistCard", &panel, {kColumnX, 28}, {kColumnWidth, 224}, {1, 1, 1, 1});
    static const auto cardArt =
        art::Card(static_cast<int>(kColumnWidth), 224, 22, kCardTop, kCardBottom);
    card.sprite = cardArt;
    GameObject& c = card.gameObject();
    kit::MakeLabel(rt, "Title", &c, {0, 80}, {440, 40}, "Your turn to draw!", 28, kAccent, true);
    // The whole word, on two lines when it is long.
    view.txtArtistWord =
        &kit::MakeLabel(rt, "txtArtistWord", &c, {0, 12}, {440, 90}, "", 40, kText, true);
    view.txtArtistWord->wrap = true;
    auto& tip =
        kit::MakeLabel(rt, "Tip", &c, {0, -72}, {420, 60},
                       "Draw it so the others can guess it. No letters or numbers!", 19, kSoft);
    tip.wrap = true;
    // Shown for the artist when a turn's word is set. A player who comes in during a turn gets
    // no word until the next one, and without this saw the artist's tools beside the keyboard.
    panel.SetActive(false);
}

Button& MakeKey(Runtime& rt, GameObject& parent, const std::string& name, Vec2 at, Vec2 size,
                const std::string& caption, Color colour, Color text, int fontSize = 24) {
    auto& key = kit::MakeButton(rt, name, &parent, at, size, caption, colour, text, fontSize);
    key.cornerRadius = 9;
    return key;
}

// The letter page: three rows of letters, then the emoticon switch, the space bar, delete and
// send. The emoticon page: nine emoticons and the way back to the letters.
void BuildKeyboard(Runtime& rt, GameObject& column, InputScript& input, GameScreenView& view) {
    GameObject& holder = kit::Panel(rt, "CustomKeyboard", &column, {0, 25});
    view.customKeyboard = &holder;
    Ref<InputScript> keys(&input);

    auto& letters = kit::MakeImage(rt, "Keyboard", &holder, {0, 0}, {kColumnWidth, kBoardHeight},
                                   kKeyboardBack, 18);
    letters.gameObject().AddComponent<IgnoreUiRaycastWhenInactive>();
    GameObject& page = letters.gameObject();
    constexpr std::array<std::string_view, 3> kRows = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    constexpr float kKey = 40, kGap = 6, kRowStep = 54, kTop = 81;
    for (size_t r = 0; r < kRows.size(); ++r) {
        float width = kRows[r].size() * kKey + (kRows[r].size() - 1) * kGap;
        float x0 = (r == 2 ? -kColumnWidth / 2 + 12 : -width / 2) + kKey / 2;
        for (size_t i = 0; i < kRows[r].size(); ++i) {
            std::string letter(1, kRows[r][i]);
            auto& key =
                MakeKey(rt, page, "Key" + letter, {x0 + i * (kKey + kGap), kTop - r * kRowStep},
                        {kKey, kKeyHeight}, letter, kKeyFace, kKeyText);
            key.onClick.AddListener([keys, lower = std::string(1, char(kRows[r][i] + 32))] {
                if (keys) keys->AddLetter(lower);
            });
        }
    }
    auto& del = MakeKey(rt, page, "Delete", {160, kTop - 2 * kRowStep}, {126, kKeyHeight}, "Delete",
                        kKeyDark, kText, 20);
    del.onClick.AddListener([keys] {
        if (keys) keys->DeleteLetter();
    });
    auto& smile = MakeKey(rt, page, "Emoticons", {-178, -kTop}, {90, kKeyHeight}, "\u263A",
                          kKeyDark, kText, 30);
    smile.onClick.AddListener([keys] {
        if (keys) keys->ShowEmojiKeyboard();
    });
    auto& space = MakeKey(rt, page, "Space", {-28, -kTop}, {194, kKeyHeight}, "space", kKeyFace,
                          kKeyText, 20);
    space.onClick.AddListener([keys] {
        if (keys) keys->AddLetter(" ");
    });
    auto& send = MakeKey(rt, page, "Send", {160, -kTop}, {126, kKeyHeight}, "Send", kAccent,
                         kAccentText, 24);
    send.onClick.AddListener([keys] {
        if (keys) keys->SendWord();
    });
    auto& swap = page.AddComponent<TweenScale>();
    swap.from = {1, 1, 1};
    swap.to = {0, 0, 0};
    swap.duration = 0.15f;

    auto& emoji = kit::MakeImage(rt, "KeyboardEmoji", &holder, {0, 0}, {kColumnWidth, kBoardHeight},
                                 kKeyboardBack, 18);
    emoji.gameObject().AddComponent<IgnoreUiRaycastWhenInactive>();
    GameObject& faces = emoji.gameObject();
    for (int id = 1; id <= emoticon_art::kCount; ++id) {
        Vec2 at{-140.0f + 140.0f * ((id - 1) % 3), kTop - kRowStep * ((id - 1) / 3)};
        auto& key = MakeKey(rt, faces, "Emoji" + std::to_string(id), at, {120, kKeyHeight}, "",
                            kKeyFace, kKeyText, 30);
        auto& face = kit::MakeImage(rt, "Face", &key.gameObject(), {0, 0}, {42, 42}, {1, 1, 1, 1});
        face.sprite = emoticon_art::Icon(id);
        face.raycastTarget = false;
        key.onClick.AddListener([keys, id] {
            if (keys) keys->PlayEmoji(id);
        });
    }
    auto& back =
        MakeKey(rt, faces, "Letters", {0, -kTop}, {200, kKeyHeight}, "ABC", kKeyDark, kText, 24);
    back.onClick.AddListener([keys] {
        if (keys) keys->ShowEmojiKeyboard();
    });
    auto& grow = faces.AddComponent<TweenScale>();
    grow.from = {0, 0, 0};
    grow.to = {1, 1, 1};
    grow.duration = 0.15f;

    input.keyboard = &page;
    input.keyboardEmoji = &faces;
}

// The guess field (a phone types into it with its own keyboard; elsewhere the custom keyboard
// and the physical keys fill it) and, under it, the custom keyboard.
void BuildGuessColumn(Runtime& rt, GameObject& root, GameScript& game, GameScreenView& view) {
    GameObject& column = kit::Panel(rt, "GuessColumn", &root, {kColumnX, 0});
    bool device = InputScript::OnDevice(rt.platform());
    view.useCustomKeyboard = !device;

    GameObject& holder = kit::Panel(rt, "inputGameobject", &column, {0, 180});
    InputField& field = device ? holder.AddComponent<InputField>()
                               : holder.AddComponent<InputFieldWithoutKeyboard>();
    field.size = {kColumnWidth, 66};
    field.cornerRadius = 16;
    field.fontSize = 30;
    field.characterLimit = 40;
    field.placeholder = "Type your guess";
    field.textColor = kFieldText;
    // Offered by ShowKeyboard once a turn has a word.
    field.interactable = false;
    game.txtInput = &field;
    game.inputGameobject = &holder;
    Ref<GameScript> controller(&game);
    field.onSubmit.AddListener([controller](const std::string& text) {
        if (controller) SendWord(*controller, text);
    });

    auto& input = column.AddComponent<InputScript>();
    input.txtInput = &field;
    view.inputScript = &input;
    BuildKeyboard(rt, column, input, view);
    // A phone types with its own keyboard: the custom one is never offered there.
    if (device) view.customKeyboard->SetActive(false);

    game.links.ShowKeyboard = [controller](bool show) {
        if (controller) ShowKeyboard(*controller, show);
    };

    // The artist has no guess field: it chats in the feed's own field while it draws.
    BuildFeedView(
        rt, column, kFeedAt, kFeedSize,
        [controller] {
            PlayerScript* me = controller ? controller->myPlayerScript.get() : nullptr;
            return me && !controller->didGameEnd && me->userIndex == controller->userTurnIndex;
        },
        "Chat with the players who guessed");
}

// Full-screen layers above the game: the wrong-answer flash, the score banners and the
// previous-word banner. None of them takes taps.
void BuildOverlays(Runtime& rt, GameScript& game) {
    GameObject& flash = kit::Panel(rt, "imgHudEffect", nullptr, {0, 0});
    flash.sortingOrder = 50;
    auto& hud = flash.AddComponent<Image>();
    hud.size = {Screen::kReferenceWidth, Screen::kReferenceHeight};
    hud.color = kWrong;
    hud.alpha = 0;
    hud.raycastTarget = false;
    auto& fade = flash.AddComponent<TweenAlpha>();
    fade.from = 0;
    fade.to = 1;
    fade.duration = 0.18f;
    game.imgHudEffect = &hud;
    game.wrongColor = kWrong;

    // Banners slide down to 300 above their parent, here to the top of the drawing, clear of
    // the feed and of the field: the score banners, and under them the previous word, so that
    // both can show at once.
    GameObject& notifications =
        kit::Panel(rt, "NotificationCanvas", nullptr, {kDrawCentre.x, -126});
    notifications.SetTag("NotificationCanvas");
    notifications.sortingOrder = 60;
    GameObject& aboveAll = kit::Panel(rt, "AboveAll", nullptr, {kDrawCentre.x, -204});
    aboveAll.SetTag("AboveAll");
    aboveAll.sortingOrder = 70;
}

void BuildGame(Runtime& rt) {
    EnableUi(rt);
    GameObject& root = rt.CreateObject("GameScene");
    // Under the pop-up layer that survives the scene loads (the artist's word choice, the info
    // boxes), which was created before this scene and would otherwise be drawn beneath it.
    root.sortingOrder = -10;
    kit::MakeImage(rt, "Background", &root, {0, 0},
                   {Screen::kReferenceWidth, Screen::kReferenceHeight}, kBackground);

    GameObject& controller = rt.CreateObject("GameScript", &root);
    auto& netView = controller.AddComponent<NetworkView>();
    netView.sceneViewId = kGameControllerViewId;
    auto& services = controller.AddComponent<Services>();
    auto& game = controller.AddComponent<GameScript>();
    netView.observed.push_back(&game);
    game.services = &services;
    auto& view = controller.AddComponent<GameScreenView>();
    controller.AddComponent<RoomFeedEvents>();

    BuildHeader(rt, root, game, view);
    BuildPlayerRow(rt, root, game);
    BuildDrawingArea(rt, root, game, view);
    BuildGuessColumn(rt, root, game, view);

    BuildEmoticons(rt, root, game);

    rt.CreateObject("Words").AddComponent<WordsScript>();
    BuildOverlays(rt, game);
    BuildFinalScreen(rt, game);
    BuildLeaveGame(rt, root);
}

}  // namespace

void RegisterGameScene(Runtime& runtime) {
    runtime.RegisterScene(kGameScene, BuildGame);
}

std::string GameScreenView::Spaced(const std::string& hint) {
    std::string out;
    for (size_t i = 0, n = 0; i < hint.size(); i += n) {
        n = text::Utf8CharBytes(hint, i);
        if (!out.empty()) out += ' ';
        out.append(hint, i, n);
    }
    return out;
}

void GameScreenView::Update() {
    GameScript* game = GameScript::instance->get();
    if (!game) return;
    PlayerScript* me = game->myPlayerScript.get();
    bool artist = me && me->userIndex == game->userTurnIndex;
    if (Label* shown = txtWordShown.get(); shown && game->txtWordPicked) {
        const std::string& value = game->txtWordPicked->text;
        shown->text = artist ? value : Spaced(value);
        shown->color = game->txtWordPicked->color;
        // Only a row of blanks is lifted; a written word sits on the line of the clock and the
        // winning score beside it.
        bool blanks = shown->text.find('_') != std::string::npos;
        shown->gameObject().localPosition.y = blanks ? kBlanksLift : 0;
    }
    if (txtArtistWord) txtArtistWord->text = artist ? game->wordPicked : std::string();
    bool chatting = me && me->didGuessRoundWord && game->IsDrawing();
    if (InputField* field = game->txtInput.get())
        field->placeholder = !field->interactable
                                 ? (artist ? "You are drawing" : "Wait for the word")
                             : chatting ? "Chat with the players who guessed"
                                        : "Type your guess";
    FollowField(*game);
}

// The custom keyboard is there while the field takes guesses; it comes back on its letter page.
void GameScreenView::FollowField(GameScript& game) {
    if (!useCustomKeyboard || !inputScript || !customKeyboard) return;
    InputField* field = game.txtInput.get();
    int show = field && field->interactable && !game.didGameEnd ? 1 : 0;
    if (show == keyboardShown_) return;
    keyboardShown_ = show;
    customKeyboard->SetActive(show == 1);
    inputScript->ShowCustomKeyboard(show == 1);
    if (show == 1 && inputScript->keyboardEmoji && inputScript->keyboard) {
        if (auto* tween = inputScript->keyboardEmoji->GetComponent<TweenScale>())
            tween->ResetToBeginning();
        if (auto* tween = inputScript->keyboard->GetComponent<TweenScale>())
            tween->ResetToBeginning();
        inputScript->keyboardEmoji->localScale = {0, 0, 0};
        inputScript->keyboard->localScale = {1, 1, 1};
    }
}

}  // namespace pendrix
