/*
 * Runs the main menu: a single live instance, screens that slide, panels that scale, and the
 * requests behind its buttons. Awake settles which instance lives and places the screens, OnEnable
 * and Start register for network and service results, and OnDestroy takes the registrations back.
 * The flags duplicate_, listening_ and subscribed_ record how far this went, so a second menu
 * registers nothing and repeated calls do no harm. OpenCanvas moves between screens, while
 * TogglePanel opens and closes panels, for which a scale of zero means closed. The invitation link
 * is fetched on a separate thread and its result polled by a task.
 */
#include "frontend/menu_script.h"

#include <atomic>
#include <thread>

#include "audio/sound_manager.h"
#include "platform/http.h"
#include "profile/leaderboard_script.h"
#include "rooms/lobby_script.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "text/unicode.h"
#include "words/game_random.h"

namespace pendrix {

namespace {

// Distance in x at which a screen waits beside the visible one; Awake parks screens there and
// OpenCanvas slides them to and from it.
constexpr float kOffScreen = 1500;
// A panel opened less than this long ago cannot be followed by the opening of another.
constexpr double kSubMenuGuard = 0.8;
// The invitation link is only looked at; a slow answer should not hold the link back long.
const HttpLimits kInviteLimits{2000, 4000, 1 << 16, {}};

// Changes ASCII letters only; the bytes of other UTF-8 characters pass through unchanged.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void SetInteractable(Button* button, bool on) {
    if (button) button->interactable = on;
}

}  // namespace

// The invitation request's result, handed from its thread to the runtime's. The thread owns a
// share of it, so a menu destroyed meanwhile leaves nothing dangling.
struct MenuScript::Pending {
    // Set after `result` is filled, with release order, and read with acquire order. `result`
    // needs no lock as long as it is read only once this is true.
    std::atomic<bool> done{false};
    HttpResult result;
};

// Looked up on each call, and null while no engine exists, so callers test it every time.
Services* MenuScript::services() const {
    GameEngine* engine = GameEngine::instance->get();
    return engine ? engine->services.get() : nullptr;
}

void MenuScript::Awake() {
    SetInteractable(createRoomBtn.get(), false);
    // Zero scale is what IsOpen reads as closed, so the panels start shut without being
    // deactivated.
    for (GameObject* panel : {SettingsCanvas.get(), LeaderboardCanvas.get(), StoreCanvas.get()})
        if (panel) panel->localScale = {0, 0, 0};
    if (Network::Of(runtime()).InLobby()) ActivateButtons();
    if (MenuScript* live = instance->get(); live && live != this) {
        // Set before the destruction so that OnEnable and Start, should they still run on this
        // object, register nothing.
        duplicate_ = true;
        runtime().Destroy(gameObject());
        return;
    }
    instance = this;
    if (MenuCanvas) MenuCanvas->SetActive(true);
    if (PlayCanvas) PlayCanvas->SetActive(true);
    // The create screen is inactive on a device whose model contains "ipad" in any letter case,
    // "iPad13,4" for example.
    if (CreateGameCanvas)
        CreateGameCanvas->SetActive(Lower(runtime().platform().deviceModel).find("ipad") ==
                                    std::string::npos);
    for (GameObject* screen : {PlayCanvas.get(), CreateGameCanvas.get()})
        if (screen) screen->localPosition = {-kOffScreen, screen->localPosition.y, 0};
}

void MenuScript::OnEnable() {
    // Registering twice is prevented here, since the object may be enabled again after it was
    // disabled.
    if (duplicate_ || listening_) return;
    Network::Of(runtime()).AddCallbackTarget(this);
    listening_ = true;
}

void MenuScript::OnDisable() {
    // OnDestroy calls this too, possibly after the object was already disabled, so a second call
    // must find nothing to do.
    if (!listening_) return;
    Network::Of(runtime()).RemoveCallbackTarget(this);
    listening_ = false;
}

void MenuScript::Start() {
    if (duplicate_) return;
    Preferences& prefs = runtime().prefs();
    if (SoundManager* sounds = SoundManager::instance->get()) sounds->PlayMusic();
    // Comes before GetUsername below, so that the answer finds its handler.
    Subscribe();
    if (inputUsername) inputUsername->text = prefs.GetString("Username");
    if (Services* s = services()) s->GetUsername();
    GameEngine* engine = GameEngine::instance->get();
    int pictures = engine ? static_cast<int>(engine->profileImages.size()) : 0;
    // A stored 0 counts as not chosen yet. The draw starts at 1, which leaves out picture 0 and
    // needs at least two pictures. It is done before SetProfileValues so that the header shows the
    // drawn picture.
    if (prefs.GetInt("ProfileImageID") == 0 && pictures > 1)
        prefs.SetInt("ProfileImageID", GameRandom::Current().Range(1, pictures));
    SetProfileValues();
    if (inputUsername) inputUsername->shouldHideMobileInput = true;
    // A menu loaded while the client is in the lobby already (back from a room) has seen no
    // list yet: joining again makes the service send the whole list.
    if (Network::Of(runtime()).InLobby())
        if (NetworkLobby* lobby = NetworkLobby::lobby->get()) lobby->JoinToLobby();
}

// A name accepted less than a second ago still goes out: leaving for a room at once must not
// lose the account.
void MenuScript::OnDestroy() {
    if (IsInvoking("UpdateUsername")) {
        CancelInvoke("UpdateUsername");
        UpdateUsername();
    }
    OnDisable();
    Unsubscribe();
    // A duplicate being destroyed must not clear the handle, which still points to the live menu.
    if (instance->get() == this) instance->reset();
}

void MenuScript::Subscribe() {
    Services* s = services();
    // Without services the flag stays false, so a later call can still subscribe.
    if (!s || subscribed_) return;
    s->GetLeaderboardResult.Add(GetLeaderboardHandler(this, &MenuScript::UpdateLeaderboard));
    s->GetUsernameResult.Add(GetUsernameHandler(this, &MenuScript::GetUsernameResult));
    subscribed_ = true;
}

void MenuScript::Unsubscribe() {
    Services* s = services();
    if (!s || !subscribed_) return;
    // The handler is built anew from the same object and method as in Subscribe; these pairs must
    // be kept alike in both functions.
    s->GetLeaderboardResult.Remove(GetLeaderboardHandler(this, &MenuScript::UpdateLeaderboard));
    s->GetUsernameResult.Remove(GetUsernameHandler(this, &MenuScript::GetUsernameResult));
    subscribed_ = false;
}

void MenuScript::ActivateButtons() {
    if (!createRoomBtn) return;
    if (auto* slide = createRoomBtn->GetComponent<TweenPosition>()) slide->SetEnabled(true);
    createRoomBtn->interactable = true;
}

void MenuScript::DeActivateButtons() {
    SetInteractable(createRoomBtn.get(), false);
}

void MenuScript::AllowMenuClick() {
    allowSubMenuClick = true;
}

// Going forward, the leaving screen slides from 0 to -1500 while the arriving one comes from 1500
// to 0; going back, both signs turn round. Only x travels, since each screen's own y is used at
// both ends. If either screen is absent nothing moves, so the player is not left without one.
void MenuScript::OpenCanvas(GameObject* fromCanvas, GameObject* toCanvas, bool isBack) {
    if (!fromCanvas || !toCanvas) return;
    auto* leaving = fromCanvas->GetComponent<TweenPosition>();
    auto* arriving = toCanvas->GetComponent<TweenPosition>();
    if (leaving) leaving->ResetToBeginning();
    if (arriving) arriving->ResetToBeginning();
    PlayGameSound(SoundType::Click);
    float away = isBack ? kOffScreen : -kOffScreen;
    if (leaving) {
        float y = fromCanvas->localPosition.y;
        leaving->from = {0, y, 0};
        leaving->to = {away, y, 0};
        leaving->PlayForward();
    }
    if (arriving) {
        float y = toCanvas->localPosition.y;
        arriving->from = {-away, y, 0};
        arriving->to = {0, y, 0};
        arriving->PlayForward();
    }
}

void MenuScript::GoToPlayCanvas() {
    std::string name = Trimmed(inputUsername ? inputUsername->text : std::string());
    if (name.empty()) {
        if (NetworkLobby* lobby = NetworkLobby::lobby->get())
            lobby->ShowInfoMessage("Username should not be empty");
        return;
    }
    // A changed name must be accepted before play. The screen does not open here: IsValidUsername
    // sends the request and checkUsernameResultr opens the play screen on a yes.
    if (name != runtime().prefs().GetString("Username")) {
        IsValidUsername();
        return;
    }
    OpenCanvas(MenuCanvas.get(), PlayCanvas.get(), false);
}

void MenuScript::GoToCreateGameCanvas() {
    OpenCanvas(PlayCanvas.get(), CreateGameCanvas.get(), false);
}

void MenuScript::BackFromPlayCanvas() {
    OpenCanvas(PlayCanvas.get(), MenuCanvas.get(), true);
}

void MenuScript::BackFromCreateGameCanvas() {
    OpenCanvas(CreateGameCanvas.get(), PlayCanvas.get(), true);
}

// A panel still growing or shrinking counts as open, because only a scale of zero in both x and y
// is closed.
bool MenuScript::IsOpen(const GameObject* panel) {
    return panel && !(panel->localScale.x == 0 && panel->localScale.y == 0);
}

void MenuScript::ClosePanel(GameObject* panel, Button* button) {
    if (auto* grow = panel ? panel->GetComponent<TweenScale>() : nullptr) grow->PlayReverse();
    if (!button) return;
    Vec3 scale = button->gameObject().localScale;
    // A button at its normal size has no growth to reverse, and the profile header is then left as
    // it is.
    if (scale == Vec3{1, 1, 1}) return;
    if (profileCanvas) profileCanvas->SetActive(true);
    if (auto* grow = button->GetComponent<TweenScale>()) grow->PlayReverse();
}

// Other open panels are closed first, then the requested one is closed if open or opened if not.
// Only opening waits for the guard: a click 0.5 s after an opening can close that panel, but a
// different panel will not open until 0.8 s have passed.
void MenuScript::TogglePanel(GameObject* panel, Button* button, bool refreshLeaderboard) {
    struct Pair {
        GameObject* panel;
        Button* button;
    };
    const Pair all[] = {{SettingsCanvas.get(), btnSettings.get()},
                        {LeaderboardCanvas.get(), btnLeaderboard.get()},
                        {StoreCanvas.get(), btnStore.get()}};
    for (const Pair& other : all) {
        if (other.panel == panel || !IsOpen(other.panel)) continue;
        PlayGameSound(SoundType::Click);
        ClosePanel(other.panel, other.button);
    }
    // The header values are read again from the preferences whenever the store button is used, for
    // closing as well as opening.
    if (panel == StoreCanvas.get()) SetProfileValues();
    PlayGameSound(SoundType::Click);
    if (IsOpen(panel)) {
        ClosePanel(panel, button);
        return;
    }
    if (!allowSubMenuClick || !panel) return;
    allowSubMenuClick = false;
    Invoke("AllowMenuClick", kSubMenuGuard, [this] { AllowMenuClick(); });
    if (auto* grow = button ? button->GetComponent<TweenScale>() : nullptr) grow->PlayForward();
    if (auto* grow = panel->GetComponent<TweenScale>()) grow->PlayForward();
    if (profileCanvas) profileCanvas->SetActive(false);
    if (refreshLeaderboard && leaderboard) leaderboard->UpdateLeaderBoard();
}

void MenuScript::ShowSettings() {
    TogglePanel(SettingsCanvas.get(), btnSettings.get(), false);
}

void MenuScript::ShowLeaderBoard() {
    TogglePanel(LeaderboardCanvas.get(), btnLeaderboard.get(), true);
}

void MenuScript::ShowStore() {
    TogglePanel(StoreCanvas.get(), btnStore.get(), false);
}

// Escapes byte by byte, so a UTF-8 character becomes several groups: "é" gives %C3%A9 and "a b!"
// gives a%20b%21.
std::string MenuScript::MyEscapeURL(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15; a negative char would
    // index before kHex.
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.' || c == '*';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string MenuScript::FeedbackMailLink() const {
    return "mailto:" + runtime().settings().Get("feedback-address") +
           "?subject=" + MyEscapeURL("Pendrix Feedback!") + "&body=" + MyEscapeURL("");
}

void MenuScript::SendEmail() {
    runtime().platform().OpenURL(FeedbackMailLink());
}

void MenuScript::JoinDiscord() {
    // One request at a time: further clicks are ignored until the task has opened the link.
    if (IsTaskRunning("JoinDiscord")) return;
    StartTask("JoinDiscord", FetchInvite(runtime().settings().Get("discord-invite")));
}

void MenuScript::WaitForInviteRequest() {
    // Blocks the caller until the request ends. The link is still opened by the task, when it next
    // looks at the result.
    if (invite_.joinable()) invite_.join();
}

// The request runs on the menu's invite thread; the task looks at it once a frame, so the menu
// keeps drawing, and the link opens from the runtime's thread.
Task MenuScript::FetchInvite(std::string link) {
    auto pending = std::make_shared<Pending>();
    // The thread gets its own copies of `pending` and `link` and touches no menu member. Assigning
    // to invite_ joins a thread it still holds; the test in JoinDiscord means that one has already
    // delivered its result.
    invite_ = std::jthread([pending, link] {
        pending->result = HttpGet(link, kInviteLimits);
        pending->done.store(true, std::memory_order_release);
    });
    // The frame keeps `pending` alive; the predicate holds a plain pointer, so the awaiter owns
    // nothing that its destruction could release early.
    const Pending* state = pending.get();
    WaitUntil finished{[state] { return state->done.load(std::memory_order_acquire); }};
    co_await finished;
    const HttpResult& result = pending->result;
    // The answer only decides what is logged; the link is opened after a failure too.
    if (!result.ok())
        LogLine("WWW Error: " + result.error() + " Opening Safari...");
    else
        LogLine("Sucess!: " + result.body());
    runtime().platform().OpenURL(link);
}

void MenuScript::OnCreateRoomButtonClicked() {
    PlayGameSound(SoundType::Click);
    NetworkLobby* lobby = NetworkLobby::lobby->get();
    GameEngine* engine = GameEngine::instance->get();
    LobbyScript* screen = LobbyScript::instance->get();
    // Both are needed: the lobby creates the room and the engine supplies language, score limit
    // and drawing time.
    if (!lobby || !engine) return;
    Network::Of(runtime()).SetNickName(inputUsername ? inputUsername->text : std::string());
    // Without the lobby screen, the room name is built from an empty entry, the stored username
    // and a random number starting at 1000.
    std::string name = screen ? screen->GetRoomName()
                              : RoomNameFor("", runtime().prefs().GetString("Username"),
                                            GameRandom::Current().Range(1000, 9999));
    lobby->CreateRoom(name, engine->lang, runtime().prefs().GetInt("ProfileImageID"),
                      engine->MaxRoundScore, engine->DrawingTime);
}

void MenuScript::OnJoinRandomButtonClicked() {
    NetworkLobby* lobby = NetworkLobby::lobby->get();
    if (!lobby) return;
    // Set before the join is asked for, as in OnCreateRoomButtonClicked, so that the player enters
    // the room under the name in the field.
    Network::Of(runtime()).SetNickName(inputUsername ? inputUsername->text : std::string());
    lobby->OnJoinRandomClicked();
}

size_t Utf16Length(const std::string& utf8) {
    return text::Utf16Length(utf8);
}

// Returns a string of its own because callers pass temporaries, which are gone once the call's
// statement ends.
std::string Trimmed(const std::string& text) {
    return std::string(text::TrimWhiteSpace(text));
}

}  // namespace pendrix
