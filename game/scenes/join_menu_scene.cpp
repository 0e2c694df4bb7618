#include "scenes/join_menu_scene.h"

#include "audio/game_sounds.h"
#include "audio/sound_manager.h"
#include "audio/sound_settings.h"
#include "rooms/lobby_script.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/player_script.h"
#include "scenes/game_scene.h"
#include "scenes/room_options_scene.h"
#include "scenes/scene_kit.h"
#include "words/game_random.h"

namespace pendrix {

namespace {

using kit::Hex;
using namespace kit::palette;

// Seconds between two tries of the first join (the room may not exist yet).
constexpr double kJoinRetry = 2;

// The first join of the run happens by itself; later menus (after a game) wait for the button.
PerRuntime<bool> joinedOnce;

// The create-game screen as the bots' hands use it: its settings and the typed room name.
void BuildCreateGameScreen(Runtime& rt, GameObject& root) {
    // Active (its script runs) but not seen: the labels stay empty and the field is faded out.
    GameObject& screen = rt.CreateObject("CreateGameScreen", &root);
    auto& lobby = screen.AddComponent<LobbyScript>();
    lobby.txtRoomName = &rt.CreateObject("txtRoomName", &screen).AddComponent<InputField>();
    lobby.txtRoomName->characterLimit = 24;
    lobby.txtRoomName->alpha = 0;
    Ref<Label>* choices[] = {&lobby.txtWinning1, &lobby.txtWinning2, &lobby.txtWinning3,
                             &lobby.txtWinning4, &lobby.txtDrawing1, &lobby.txtDrawing2,
                             &lobby.txtDrawing3, &lobby.txtDrawing4, &lobby.txtLang1,
                             &lobby.txtLang2,    &lobby.txtLang3,    &lobby.txtLang4};
    for (Ref<Label>* choice : choices)
        *choice = &rt.CreateObject("Choice", &screen).AddComponent<Label>();
}

// The two volume sliders, under the card until the settings screen has a place for them.
void BuildSoundSliders(Runtime& rt, GameObject& root) {
    auto& panel = kit::MakeImage(rt, "SoundSettings", &root, {0, -300}, {640, 110}, kCard, 22);
    GameObject& holder = panel.gameObject();
    auto& settings = holder.AddComponent<SoundSettings>();
    Ref<SoundSettings> self(&settings);
    auto row = [&](const char* name, const char* caption, float y) -> Slider& {
        auto& label = kit::MakeLabel(rt, std::string(name) + "Label", &holder, {-215, y}, {170, 36},
                                     caption, 24, kSoft);
        label.align = TextAlign::Left;
        auto& slider = kit::Panel(rt, name, &holder, {85, y}).AddComponent<Slider>();
        slider.size = {400, 26};
        slider.cornerRadius = 13;
        slider.color = kBackground;
        slider.fillColor = kAccent;
        return slider;
    };
    settings.sliderSFX = &row("sliderSFX", "Effects", 24);
    settings.sliderMusic = &row("sliderMusic", "Music", -26);
    settings.sliderSFX->onValueChanged.AddListener([self](float) {
        if (self) self->SetSFXVolume();
    });
    settings.sliderMusic->onValueChanged.AddListener([self](float) {
        if (self) self->SetMusicVolume();
    });
}

// Every load brings new copies of the long-lived objects; they remove themselves when the first
// ones are still there.
void BuildMenu(Runtime& rt, const std::string& joinRoom) {
    EnableUi(rt);
    CreateGameEngine(rt);
    CreateNetworkLobby(rt);
    CreateSoundManager(rt);

    auto& root = rt.CreateObject("MenuCanvas");
    kit::MakeImage(rt, "Background", &root, {0, 0},
                   {Screen::kReferenceWidth, Screen::kReferenceHeight}, kBackground);
    BuildCreateGameScreen(rt, root);
    kit::MakeLabel(rt, "txtTitle", &root, {0, 250}, {900, 110}, "Pendrix", 88, kTitle, true);
    auto& card = kit::MakeImage(rt, "Card", &root, {0, -40}, {640, 360}, kCard, 28).gameObject();
    auto& script = card.AddComponent<JoinMenuScript>();
    script.roomName = joinRoom;
    script.txtUsername =
        &kit::MakeLabel(rt, "txtUsername", &card, {0, 120}, {600, 50}, "", 34, kTitle, true);
    script.txtStatus =
        &kit::MakeLabel(rt, "txtStatus", &card, {0, 50}, {600, 44}, "Connecting...", 28, kSoft);
    script.btnJoin = &kit::MakeButton(rt, "btnJoin", &card, {0, -80}, {420, 96}, "Join " + joinRoom,
                                      kAccent, kAccentText, 36);
    script.btnJoin->gameObject().SetActive(!joinRoom.empty());
    Ref<JoinMenuScript> self(&script);
    script.btnJoin->onClick.AddListener([self] {
        if (self) self->OnJoinClicked();
    });
    BuildSoundSliders(rt, root);
}

}  // namespace

void JoinMenuScript::Start() {
    if (auto* sounds = SoundManager::instance->get()) sounds->PlayMusic();
    if (!roomName.empty()) NameThisDevice();
}

// As the profile screen would: the service's record of this device, or a new name for it.
void JoinMenuScript::NameThisDevice() {
    GameEngine* engine = GameEngine::instance->get();
    if (!engine || !engine->services) return;
    Services& services = *engine->services;
    Preferences& prefs = runtime().prefs();
    services.GetUsername();
    for (int attempt = 0; prefs.GetString("Username").empty() && attempt < 5; ++attempt) {
        prefs.SetString("Username",
                        "Player" + std::to_string(GameRandom::Current().Range(1000, 10000)));
        if (prefs.GetInt("ProfileImageID") == 0) prefs.SetInt("ProfileImageID", 1);
        services.SetUsername();
        prefs.SetString("Username", "");
        services.GetUsername();
    }
}

void JoinMenuScript::Update() {
    Network& net = Network::Of(runtime());
    if (txtUsername) txtUsername->text = runtime().prefs().GetString("Username");
    if (txtStatus) {
        if (net.InRoom())
            txtStatus->text = "In the room";
        else if (net.InLobby() && !failure_.empty())
            txtStatus->text = failure_;
        else if (net.InLobby())
            txtStatus->text = roomName.empty() ? "In the lobby" : "Room " + roomName;
        else
            txtStatus->text = "Connecting...";
    }
    if (net.InRoom()) joinedOnce = true;
    if (roomName.empty() || joinedOnce || !net.InLobby() || runtime().time() < nextTry_) return;
    nextTry_ = runtime().time() + kJoinRetry;
    OnJoinClicked();
}

void JoinMenuScript::OnJoinClicked() {
    NetworkLobby* lobby = NetworkLobby::lobby->get();
    Network& net = Network::Of(runtime());
    if (!lobby || !net.InLobby() || net.InRoom()) return;
    PlayGameSound(SoundType::Click);
    net.SetNickName(runtime().prefs().GetString("Username"));
    lobby->JoinNamedRoom(roomName);
}

void JoinMenuScript::OnEnable() {
    Network::Of(runtime()).AddCallbackTarget(this);
}

void JoinMenuScript::OnDisable() {
    Network::Of(runtime()).RemoveCallbackTarget(this);
}

// The menu keeps trying (the room may be about to open), and says why it is still here.
void JoinMenuScript::OnJoinRoomFailed(int code, const std::string& message) {
    if (code == NetError::GameDoesNotExist)
        failure_ = "There is no room named " + roomName;
    else if (code == NetError::GameFull)
        failure_ = "Room " + roomName + " is full";
    else
        failure_ = "Cannot join " + roomName + (message.empty() ? "" : ": " + message);
}

void RegisterJoinMenuScene(Runtime& runtime, const std::string& joinRoom) {
    if (runtime.HasScene(kMenuScene)) return;
    runtime.RegisterScene(kMenuScene, [joinRoom](Runtime& rt) { BuildMenu(rt, joinRoom); });
}

void RegisterGameScenes(Runtime& runtime, const std::string& joinRoom) {
    RegisterRoundTemplates(runtime);
    RegisterJoinMenuScene(runtime, joinRoom);
    RegisterRoomOptionsScene(runtime);
    RegisterGameScene(runtime);
}

}  // namespace pendrix
