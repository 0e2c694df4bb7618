#include "bot_hand.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "audio/sound_manager.h"
#include "bot_pictures.h"
#include "bot_roster.h"
#include "drawing/drawable.h"
#include "drawing/drawing_settings.h"
#include "frontend/menu_script.h"
#include "ingame/final_score_script.h"
#include "ingame/friend_script.h"
#include "platform/toolkit.h"
#include "profile/enter_username_script.h"
#include "rooms/lobby_script.h"
#include "rooms/message_box_script.h"
#include "rooms/network_lobby.h"
#include "rooms/room_button.h"
#include "rooms/room_options_script.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "webservice/services.h"
#include "words/pick_a_word_script.h"

namespace pendrix::bot {

namespace {

// Seconds a bot may take to reach the relay before the run is given up.
constexpr double kConnectTimeout = 20;
// Seconds between two tries of the same request (a join that did not land, the play button).
constexpr double kRetry = 4;
// Seconds a filler's bot looks for the row of the room it was sent to.
constexpr double kJoinOnlyPatience = 10;
// Seconds the room must stay full, every player object present, before play is pressed: the
// last joiner's client is then in the waiting room and has asked for the settings.
constexpr double kSettle = 2;

// Seconds the menu is given to start (its first web service calls) before the hand acts on it.
constexpr double kMenuSettle = 0.5;
// Seconds a joiner looks for the room's row before it takes Quick play instead.
constexpr double kRowWait = 12;

// A tap, as the event system gives it: only on a control that is there and usable.
bool Tap(Button* button) {
    if (!button || !button->interactable || !button->gameObject().activeInHierarchy()) return false;
    button->Click();
    return true;
}

Button* ButtonAt(GameObject* root, std::string_view path) {
    GameObject* object = root ? root->FindChild(path) : nullptr;
    return object ? object->GetComponent<Button>() : nullptr;
}

// The field takes the whole text as typed keys: what was there is erased first.
void TypeInto(InputField* field, const std::string& text) {
    if (!field) return;
    field->ActivateInputField();
    while (!field->text.empty())
        field->Backspace();
    field->Type(text);
    field->DeactivateInputField();
}

// A screen of the menu that has slid into view and stopped.
bool Shown(GameObject* screen) {
    if (!screen || !screen->activeInHierarchy() || screen->localPosition.x != 0) return false;
    auto* slide = screen->GetComponent<TweenPosition>();
    return !slide || !slide->isPlaying();
}

// The button of the room's row in the menu's room list.
Button* RowOf(MenuScript& menu, const std::string& room) {
    if (!menu.scrollContent) return nullptr;
    for (GameObject* row : menu.scrollContent->children()) {
        auto* entry = row->GetComponent<RoomButton>();
        if (entry && !row->destroyRequested() && entry->roomInfo.name == room)
            return row->GetComponent<Button>();
    }
    return nullptr;
}

// A choice chip of the create-game screen: the button under the choice's label.
Button* ChipOf(const Ref<Label>& label) {
    GameObject* object = label ? label->gameObject().parent() : nullptr;
    return object ? object->GetComponent<Button>() : nullptr;
}

void DismissMessages(Runtime& runtime) {
    for (auto* box : runtime.FindObjectsOfType<MessageBoxScript>())
        Tap(ButtonAt(&box->gameObject(), "OK"));
}

}  // namespace

BotHand::BotHand(Runtime& runtime, const BotOptions& options, Team& team, int index, uint32_t seed)
    : runtime_(runtime),
      options_(options),
      team_(team),
      index_(index),
      random_(seed),
      guesser_(std::uniform_real_distribution<double>(0.2, 1.0)(random_), seed ^ 0x6A09E667u) {
    PlayerScript::playsAsBot = true;
    net().AddCallbackTarget(this);
    listenerHook_ = runtime_.AddFrameHook(FramePhase::Input, [this] { Tick(); });
}

BotHand::~BotHand() {
    if (Roster* roster = team_.roster(); roster && rosterActor_)
        roster->Leave(rosterRoom_, rosterActor_, "");
    runtime_.RemoveFrameHook(listenerHook_);
    net().RemoveCallbackTarget(this);
}

void BotHand::Fail(const std::string& message) {
    if (team_.stopping()) return;
    team_.Fail((name_.empty() ? "bot " + std::to_string(index_ + 1) : name_) + ": " + message);
}

void BotHand::OnConnectedToMaster() {
    everConnected_ = true;
}

void BotHand::OnDisconnected(DisconnectCause, const std::string& reason) {
    if (everConnected_ && stage_ != Stage::Done)
        Fail("lost the link to the relay" + (reason.empty() ? "" : " (" + reason + ")"));
}

void BotHand::OnRoomListUpdate(const std::vector<NetRoomInfo>& changed) {
    roomListSeen_ = true;
    for (const NetRoomInfo& room : changed) {
        std::erase(listedRooms_, room.name);
        if (!room.removedFromList && room.isOpen && room.playerCount < room.maxPlayers)
            listedRooms_.push_back(room.name);
    }
}

void BotHand::OnCreateRoomFailed(int, const std::string&) {
    createFailed_ = true;
}
void BotHand::OnJoinRoomFailed(int, const std::string&) {
    joinFailed_ = true;
}
void BotHand::OnJoinRandomFailed(int, const std::string&) {
    joinFailed_ = true;
}

void BotHand::Tick() {
    if (team_.stopping() && stage_ != Stage::Done) {
        stage_ = Stage::Done;
        return;
    }
    double connectLimit = std::min<double>(kConnectTimeout, options_.startTimeout);
    if (!everConnected_ && now() > connectLimit && stage_ != Stage::Done) {
        Fail("could not reach the relay at " + options_.relay);
        return;
    }
    if (KeepCompany()) return;
    switch (stage_) {
        case Stage::Naming:
            Name();
            break;
        case Stage::Lobby:
            InLobby();
            break;
        case Stage::Joining:
            CreateOrJoin();
            break;
        case Stage::WaitingRoom:
            InWaitingRoom();
            break;
        case Stage::Playing:
            InGame();
            break;
        case Stage::Finished:
            AfterGame();
            break;
        case Stage::Done:
            break;
    }
}

// As a player on the menu: a device the service knows has its name already; a first start types
// one on the username panel (or, after a taken name has closed it, in the header's field and
// then PLAY) until the service takes one. The account goes out a second after acceptance, so
// the hand waits for that before it plays.
void BotHand::Name() {
    MenuScript* menu = MenuScript::instance->get();
    if (!menu || !menu->inputUsername) {
        stageSince_ = now();
        return;
    }
    if (now() - stageSince_ < kMenuSettle) return;
    std::string stored = runtime_.prefs().GetString("Username");
    if (!stored.empty()) {
        if (menu->IsInvoking("UpdateUsername")) return;
        if (!MarkAsBot()) return;
        name_ = stored;
        runtime_.log().Line("bot name " + name_);
        stage_ = Stage::Lobby;
        stageSince_ = now();
        return;
    }
    if (now() < nextTry_) return;
    if (namingTries_++ >= 20) {
        Fail("the web service at " + options_.api + " did not give the bot a name");
        return;
    }
    nextTry_ = now() + 0.5;
    DismissMessages(runtime_);
    std::string candidate =
        "Bot" + std::to_string(std::uniform_int_distribution<int>(1000, 9999)(random_));
    GameObject* panel = menu->enterUsernameObject.get();
    if (panel && panel->activeInHierarchy()) {
        auto* script = panel->GetComponent<EnterUsernameScript>();
        TypeInto(script ? script->input.get() : nullptr, candidate);
        Tap(ButtonAt(panel, "btnEnterUsername"));
        return;
    }
    TypeInto(menu->inputUsername.get(), candidate);
    Tap(ButtonAt(menu->MenuCanvas.get(), "btnPlay"));
}

// A filler's bot is there for the people in its room. From the room's own player list it counts
// them: with nobody left it goes; in a full waiting room the last of the filler's bots to come
// gives its seat up, so that one stays free and the next person's join is never refused.
// True when the bot has left.
bool BotHand::KeepCompany() {
    Roster* roster = team_.roster();
    if (!roster || stage_ == Stage::Done) return false;
    const NetRoom* room = net().InRoom() ? net().CurrentRoom() : nullptr;
    const NetPlayer* me = net().LocalPlayer();
    if (!room || !me || me->actorNumber == 0) return false;
    if (room->name != rosterRoom_ || me->actorNumber != rosterActor_) {
        if (rosterActor_) roster->Leave(rosterRoom_, rosterActor_, "");
        rosterRoom_ = room->name;
        rosterActor_ = me->actorNumber;
        roster->Enter(rosterRoom_, rosterActor_);
    }
    std::set<int> bots = roster->BotsIn(room->name);
    std::set<int> gone = roster->GoneFrom(room->name);
    int players = 0, people = 0;
    for (const NetPlayer& player : room->players) {
        if (gone.contains(player.actorNumber)) continue;
        ++players;
        if (!bots.contains(player.actorNumber)) ++people;
    }
    roster->See(room->name, {players, people});
    if (people == 0) {
        LeaveForGood("room " + room->name + " has no people left: its bot " + name_ + " leaves");
        return true;
    }
    bool waiting = runtime_.activeScene() != "Game";
    if (waiting && players >= room->maxPlayers && !bots.empty() &&
        *bots.rbegin() == me->actorNumber) {
        LeaveForGood("room " + room->name + " is full: its bot " + name_ +
                     " leaves to make room for people");
        return true;
    }
    return false;
}

// The account says to the web service that it is a bot's, so that the leaderboard ranks the
// people only. A few tries a second apart; after them the bot plays all the same.
bool BotHand::MarkAsBot() {
    if (markedBot_) return true;
    if (now() < nextTry_) return false;
    GameEngine* engine = GameEngine::instance->get();
    Services* services = engine ? engine->services.get() : nullptr;
    if (services && services->SetBot()) {
        runtime_.log().Line("bot account marked as a bot's");
        markedBot_ = true;
    } else if (++markTries_ >= 5) {
        runtime_.log().Line("bot account not marked: the web service did not take it");
        markedBot_ = true;
    } else {
        nextTry_ = now() + 1;
    }
    return markedBot_;
}

void BotHand::LeaveForGood(const std::string& why) {
    runtime_.log().Line("bot leaves: " + why);
    LiftPointer();
    net().LeaveRoom();
    team_.roster()->Leave(rosterRoom_, rosterActor_, why);
    rosterActor_ = 0;
    stage_ = Stage::Done;
    team_.Stop();
}

void BotHand::InLobby() {
    if (!net().InLobby()) {
        lobbySince_ = -1;
        return;
    }
    if (lobbySince_ < 0) {
        lobbySince_ = now();
        team_.ReadyFor(game_, index_);
    }
    if (now() - stageSince_ > options_.startTimeout) {
        Fail("no room to play in after " + std::to_string(options_.startTimeout) + " s");
        return;
    }
    if (index_ == 0) {
        // The others first, so that a room never waits for a bot still leaving the last one;
        // and the lobby's list once, to see whether the named room is there already.
        if (!team_.AllReadyFor(game_)) return;
        if (!roomListSeen_ && now() - lobbySince_ < 2) return;
        stage_ = Stage::Joining;
        createFailed_ = joinFailed_ = false;
        nextTry_ = 0;
        joiningSince_ = -1;
        return;
    }
    if (!team_.Room(game_)) return;
    stage_ = Stage::Joining;
    joinFailed_ = false;
    nextTry_ = 0;
    joiningSince_ = -1;
}

void BotHand::CreateOrJoin() {
    if (now() - stageSince_ > options_.startTimeout) {
        Fail("could not get into a room in " + std::to_string(options_.startTimeout) + " s");
        return;
    }
    if (net().InRoom()) {
        if (const NetRoom* room = net().CurrentRoom()) {
            if (index_ == 0) team_.SetRoom(game_, room->name);
            runtime_.log().Line("bot in room " + room->name);
        }
        stage_ = Stage::WaitingRoom;
        playReadySince_ = -1;
        nextTry_ = 0;
        return;
    }
    MenuScript* menu = MenuScript::instance->get();
    if (now() < nextTry_ || !menu || !net().InLobby()) return;
    if (joiningSince_ < 0) joiningSince_ = now();
    DismissMessages(runtime_);
    Button* quickPlay = ButtonAt(menu->PlayCanvas.get(), "btnJoinRandom");

    // The room's row when there is one to take, else the create-game screen (the first bot) or
    // Quick play (the others, once the row has had its time to show).
    std::string wanted = index_ == 0 ? options_.room : team_.Room(game_).value_or("");
    bool take = !wanted.empty() && (index_ != 0 || RowOf(*menu, wanted) || createFailed_);
    if (Shown(menu->CreateGameCanvas.get()) && (take || index_ != 0)) {
        Tap(ButtonAt(menu->CreateGameCanvas.get(), "btnBack"));
        nextTry_ = now() + 0.6;
        return;
    }
    if (Shown(menu->MenuCanvas.get())) {
        Tap(ButtonAt(menu->MenuCanvas.get(), "btnPlay"));
        nextTry_ = now() + 0.6;
        return;
    }
    if (!Shown(menu->PlayCanvas.get()) && !Shown(menu->CreateGameCanvas.get())) return;
    nextTry_ = now() + kRetry;
    if (options_.joinOnly) {
        // A filler's bot goes where it was sent or nowhere: the room may have started or
        // emptied while the bot was on its way.
        if (!Tap(RowOf(*menu, options_.room)) && now() - stageSince_ > kJoinOnlyPatience)
            Fail("room " + options_.room + " is no longer open");
        return;
    }
    if (take || (index_ != 0 && wanted.empty())) {
        if (!wanted.empty() && Tap(RowOf(*menu, wanted))) return;
        // The room is there (its name is taken) but lists no row: its game runs already. Quick
        // play never picks a running room, so in by its name, as `pendrix --join` goes.
        if (index_ == 0 && createFailed_) {
            NetworkLobby* lobby = NetworkLobby::lobby->get();
            net().SetNickName(runtime_.prefs().GetString("Username"));
            if (lobby) lobby->JoinNamedRoom(wanted);
            return;
        }
        if (wanted.empty() || now() - joiningSince_ > kRowWait) Tap(quickPlay);
        return;
    }
    if (index_ != 0) return;
    // The create-game screen: the three choices, the typed name, then its create button.
    if (!Shown(menu->CreateGameCanvas.get())) {
        Tap(ButtonAt(menu->PlayCanvas.get(), "btnCreateGame"));
        nextTry_ = now() + 0.6;
        return;
    }
    LobbyScript* screen = LobbyScript::instance->get();
    if (!screen) {
        Fail("the menu has no create-game screen");
        return;
    }
    const Ref<Label>* scores[] = {&screen->txtWinning1, &screen->txtWinning2, &screen->txtWinning3,
                                  &screen->txtWinning4};
    const Ref<Label>* times[] = {&screen->txtDrawing1, &screen->txtDrawing2, &screen->txtDrawing3,
                                 &screen->txtDrawing4};
    Tap(ChipOf(*scores[std::clamp(options_.score / 500 - 1, 0, 3)]));
    Tap(ChipOf(*times[std::clamp((options_.time - 40) / 20, 0, 3)]));
    Tap(ChipOf(screen->txtLang1));
    TypeInto(screen->txtRoomName.get(), options_.room);
    if (!Tap(menu->createRoomBtn.get())) nextTry_ = now() + 0.5;
}

void BotHand::InWaitingRoom() {
    const std::string& scene = runtime_.activeScene();
    if (scene == "Game") {
        if (const NetRoom* room = net().CurrentRoom())
            runtime_.log().Line("bot plays in room " + room->name);
        stage_ = Stage::Playing;
        stageSince_ = now();
        turnKey_.clear();
        return;
    }
    if (!net().InRoom()) {
        Fail("left the waiting room before the game started");
        return;
    }
    if (now() - stageSince_ > options_.startTimeout) {
        const NetRoom* room = net().CurrentRoom();
        Fail("room " + (room ? room->name : std::string("?")) + " never started");
        return;
    }
    RoomOptionsScript* waitingRoom = RoomOptionsScript::instance->get();
    const NetRoom* room = net().CurrentRoom();
    // A filler's bot leaves the start to the people it keeps company.
    if (options_.joinOnly) return;
    if (scene != "RoomOptions" || !waitingRoom || !room || !net().IsMasterClient()) return;
    bool full = room->playerCount() >= options_.waitFor &&
                static_cast<int>(FindPlayerObjects(runtime_).size()) >= room->playerCount();
    if (!full) {
        playReadySince_ = -1;
        return;
    }
    if (playReadySince_ < 0) playReadySince_ = now();
    if (now() - playReadySince_ < kSettle || now() < nextTry_) return;
    nextTry_ = now() + kRetry;
    if (Button* play = waitingRoom->btnPlay.get(); play && play->interactable) play->Click();
}

void BotHand::InGame() {
    if (runtime_.activeScene() != "Game") {
        Fail("was sent back to the menu during the game");
        return;
    }
    if (options_.gameTimeout > 0 && now() - stageSince_ > options_.gameTimeout) {
        Fail("the game did not end in " + std::to_string(options_.gameTimeout) + " s");
        return;
    }
    GameScript* game = GameScript::instance->get();
    if (!game) return;
    if (game->didGameEnd) {
        LiftPointer();
        FinalScoreScript* screen = game->finalScoreScript.get();
        if (screen && screen->isOnScreen) {
            stage_ = Stage::Finished;
            finishedSince_ = now();
            reported_ = false;
        }
        return;
    }
    ChooseWord();
    Draw();
    Guess();
    Emote();
}

void BotHand::Emote() {
    GameScript* game = GameScript::instance->get();
    PlayerScript* me = game ? game->myPlayerScript.get() : nullptr;
    FriendScript* entry = me ? me->friendScript.get() : nullptr;
    GameObject* panel = game ? game->emoticonsCanvas.get() : nullptr;
    if (!entry || !panel || me->userIndex == game->userTurnIndex) return;
    if (nextEmoteAt_ < 0) nextEmoteAt_ = now() + Between(2, 12);
    if (now() < nextEmoteAt_) return;
    auto tap = [](GameObject* object) {
        if (Button* button = object ? object->GetComponent<Button>() : nullptr) button->Click();
    };
    if (panel->localScale.y == 0) return tap(entry->gameObject().FindChild("Tap"));
    if (panel->localScale.y != 1) return;
    int id = std::uniform_int_distribution<int>(1, 9)(random_);
    runtime_.log().Line("Sending emoticon " + std::to_string(id));
    tap(panel->FindChild("Emoticon" + std::to_string(id)));
    nextEmoteAt_ = now() + Between(8, 30);
}

// A person reads the four words before tapping one, and takes the one it can draw best.
void BotHand::ChooseWord() {
    NetworkLobby* lobby = NetworkLobby::lobby->get();
    PickAWordScript* panel = lobby ? lobby->clone.get() : nullptr;
    if (!panel || panel->choiceMade()) {
        wordTapAt_ = -1;
        return;
    }
    if (wordTapAt_ < 0) wordTapAt_ = now() + Between(1.5, 4.0);
    if (now() < wordTapAt_) return;
    std::vector<int> best;
    PictureQuality top = PictureQuality::None;
    for (int slot = 0; slot < 4; ++slot) {
        PictureQuality quality = QualityOf(panel->wordsList[slot]);
        if (quality > top) best.clear();
        if (quality >= top) {
            top = quality;
            best.push_back(slot);
        }
    }
    int slot = best[std::uniform_int_distribution<size_t>(0, best.size() - 1)(random_)];
    if (Button* button = panel->buttons[slot].get()) button->Click();
    wordTapAt_ = -1;
}

void BotHand::LiftPointer() {
    if (!pointerDown_) return;
    runtime_.input().SetPointer(runtime_.input().mousePosition(), false);
    pointerDown_ = false;
}

// The turn's word as its picture, mapped onto the canvas: a sketch unit is a fixed share of the
// canvas's height, and each stroke is cut into short steps.
void BotHand::PlanSketch(const std::string& word, const Drawable& canvas) {
    sketch_.clear();
    auto* box = canvas.GetComponent<BoxCollider2D>();
    if (!box) return;
    Vec3 scale = canvas.gameObject().WorldScale();
    Vec3 centre = canvas.gameObject().WorldPosition();
    Vec2 middle{centre.x + box->offset.x * scale.x, centre.y + box->offset.y * scale.y};
    float unit = 0.42f * std::min(box->size.x * scale.x, box->size.y * scale.y);
    constexpr float kStep = 6;  // world units between two points of a stroke
    for (const SketchStroke& stroke : PictureOf(word)) {
        PlannedStroke planned;
        planned.colour = stroke.colour;
        planned.width = stroke.width;
        for (size_t i = 0; i < stroke.points.size(); ++i) {
            Vec2 p{middle.x + stroke.points[i].x * unit, middle.y + stroke.points[i].y * unit};
            if (planned.points.empty()) {
                planned.points.push_back(p);
                continue;
            }
            Vec2 from = planned.points.back();
            float length = (p - from).magnitude();
            int steps = std::max(1, static_cast<int>(length / kStep));
            for (int k = 1; k <= steps; ++k)
                planned.points.push_back(from + (p - from) * (static_cast<float>(k) / steps));
        }
        if (!planned.points.empty()) sketch_.push_back(std::move(planned));
    }
    strokeIndex_ = 0;
    pointIndex_ = 0;
    nextStrokeAt_ = now() + Between(0.8, 2.0);
}

// Taps the tool bar's colour button, as a person does before a stroke in another colour.
bool BotHand::TakeColour(int colour) {
    if (colour == colourInHand_) return false;
    auto* tools = runtime_.FindObjectOfType<DrawingSettings>();
    GameObject* button =
        tools ? tools->gameObject().FindChild("Color" + std::to_string(colour)) : nullptr;
    if (auto* b = button ? button->GetComponent<Button>() : nullptr) b->Click();
    colourInHand_ = colour;
    return true;
}

// One tap of the tool bar's + or - towards the width step; false once the pen has it.
bool BotHand::TakeWidth(int width) {
    auto* tools = runtime_.FindObjectOfType<DrawingSettings>();
    if (!tools || tools->penWidth == width) return false;
    GameObject* button = tools->gameObject().FindChild(tools->penWidth < width ? "Plus" : "Minus");
    auto* b = button ? button->GetComponent<Button>() : nullptr;
    if (!b) return false;
    b->Click();
    return true;
}

// The picture, stroke by stroke at a person's pace: the pointer moves some 450 world units a
// second along a line and faster when it colours an area in with a thick pen, lifts between
// strokes, and the hand pauses to think or to take a colour or a pen width.
void BotHand::Draw() {
    GameScript* game = GameScript::instance->get();
    Drawable* canvas = Drawable::drawable->get();
    PlayerScript* me = game ? game->myPlayerScript.get() : nullptr;
    bool drawing = canvas && canvas->isActiveAndEnabled() && me &&
                   me->userIndex == game->userTurnIndex && !game->wordPicked.empty();
    if (!drawing) {
        LiftPointer();
        sketchKey_.clear();
        return;
    }
    std::string key = std::to_string(game->userTurnIndex) + "|" + game->wordPicked;
    if (key != sketchKey_) {
        sketchKey_ = key;
        colourInHand_ = -1;
        PlanSketch(game->wordPicked, *canvas);
    }
    if (strokeIndex_ >= sketch_.size()) {
        LiftPointer();
        return;
    }
    Input& input = runtime_.input();
    const PlannedStroke& stroke = sketch_[strokeIndex_];
    if (!pointerDown_) {
        if (now() < nextStrokeAt_) return;
        if (TakeColour(stroke.colour)) {
            nextStrokeAt_ = now() + Between(0.3, 0.6);
            return;
        }
        if (TakeWidth(stroke.width)) {
            nextStrokeAt_ = now() + Between(0.1, 0.25);
            return;
        }
        pointIndex_ = 0;
    }
    // The pointer passes every point of the stroke on its way, as a mouse reports each of its
    // moves between two frames, so that no corner is cut however slow the frames.
    const bool colouringIn = stroke.width >= 5;
    const double speed = colouringIn ? 1300 : 450;
    size_t advance = std::max<size_t>(1, static_cast<size_t>(runtime_.deltaTime() * speed / 6));
    size_t end = std::min(stroke.points.size(), pointIndex_ + (pointerDown_ ? advance : 1));
    for (; pointIndex_ < end; ++pointIndex_)
        input.SetPointer(runtime_.screen().WorldToScreen(stroke.points[pointIndex_]), true, true);
    pointerDown_ = true;
    if (pointIndex_ >= stroke.points.size()) {
        LiftPointer();
        ++strokeIndex_;
        bool sameArea = colouringIn && strokeIndex_ < sketch_.size() &&
                        sketch_[strokeIndex_].colour == stroke.colour;
        nextStrokeAt_ = now() + (sameArea ? Between(0.03, 0.1) : Between(0.2, 0.6));
    }
}

// The picture on show when it is new to this turn: not the last turn's, which stays on show
// until the artist's first picture replaces it.
const Texture* BotHand::PictureOnShow() {
    GameScript* game = GameScript::instance->get();
    GameObject* view = game ? game->imgFromPlayer.get() : nullptr;
    auto* renderer =
        view && view->activeInHierarchy() ? view->GetComponent<SpriteRenderer>() : nullptr;
    const Sprite* sprite = renderer ? renderer->sprite.get() : nullptr;
    if (!sprite || !sprite->texture) return nullptr;
    if (sprite == turnStartPicture_ && sprite->texture->uploadVersion() == turnStartVersion_)
        return nullptr;
    return sprite->texture.get();
}

// Per turn: the guesser looks at each new picture (twice a second at most) and says what it
// makes of it; the hand types that.
void BotHand::Guess() {
    GameScript* game = GameScript::instance->get();
    PlayerScript* me = game ? game->myPlayerScript.get() : nullptr;
    InputField* field = game ? game->txtInput.get() : nullptr;
    if (!me || !field || me->userIndex == game->userTurnIndex || game->wordPicked.empty()) return;
    std::string key = std::to_string(game->userTurnIndex) + "|" + game->wordPicked;
    if (key != turnKey_) {
        turnKey_ = key;
        GameObject* view = game->imgFromPlayer.get();
        auto* renderer = view ? view->GetComponent<SpriteRenderer>() : nullptr;
        turnStartPicture_ = renderer ? renderer->sprite.get() : nullptr;
        turnStartVersion_ = turnStartPicture_ && turnStartPicture_->texture
                                ? turnStartPicture_->texture->uploadVersion()
                                : 0;
        lookedAt_ = nullptr;
        lookedVersion_ = 0;
        nextLookAt_ = 0;
        sawPicture_ = false;
        guesser_.NewTurn(game->wordPicked, now(), Chance(options_.guessRate));
    }
    if (!field->interactable || !field->isFocused()) return;
    const Texture* picture = PictureOnShow();
    if (picture && now() >= nextLookAt_ &&
        (picture != lookedAt_ || picture->uploadVersion() != lookedVersion_)) {
        lookedAt_ = picture;
        lookedVersion_ = picture->uploadVersion();
        nextLookAt_ = now() + 0.5;
        guesser_.See(CanvasPixels::Of(picture->width(), picture->height(), picture->GetPixels32()),
                     now());
        if (guesser_.sawPicture() && !sawPicture_) {
            sawPicture_ = true;
            runtime_.log().Line("bot sees a picture (resemblance " +
                                std::to_string(guesser_.resemblance()).substr(0, 4) + ")");
        }
    }
    std::optional<std::string> guess = guesser_.Next(now());
    if (!guess) return;
    runtime_.log().Line("bot guesses " + *guess + " (resemblance " +
                        std::to_string(guesser_.resemblance()).substr(0, 4) + ")");
    field->Type(*guess);
    field->Submit();
}

void BotHand::AfterGame() {
    GameScript* game = GameScript::instance->get();
    if (!reported_) {
        PlayerScript* me = game ? game->myPlayerScript.get() : nullptr;
        GameResult result;
        result.name = name_;
        result.score = me ? me->score : 0;
        result.lifetime = runtime_.prefs().GetInt("Score");
        team_.Report(game_, index_, result);
        reported_ = true;
    }
    // The final screen leaves the room by itself; back to the menu once that is done.
    if (net().InRoom() && now() - finishedSince_ < 15) return;
    if (game_ + 1 >= options_.games) {
        stage_ = Stage::Done;
        return;
    }
    if (FinalScoreScript* screen = FinalScoreScript::instance->get())
        screen->BackToLobby();
    else if (GameEngine* engine = GameEngine::instance->get())
        engine->BackToLobby();
    ++game_;
    stage_ = Stage::Lobby;
    stageSince_ = now();
    lobbySince_ = -1;
    roomListSeen_ = false;
}

}  // namespace pendrix::bot
