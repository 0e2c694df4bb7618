/*
 * Runs the waiting room on each client: it shows the players and settings, lets the master client
 * start the game, and passes the settings on by two remote calls. A client that is not the master
 * asks for them in Start, and the handler bound to the view in Awake answers or applies them, so
 * the binding has to come before the request. Applied values go into GameEngine, and Update reads
 * them from there each frame, so the labels need no notice of a change. Joins and leaves arrive as
 * network callbacks between OnEnable and OnDisable, and each rebuilds the player entries.
 */
#include "rooms/room_options_script.h"

#include "audio/sound_manager.h"
#include "calls/remote_calls.h"
#include "chat/hidden_words.h"
#include "ingame/friend_button.h"
#include "round/game_engine.h"
#include "round/player_script.h"

namespace pendrix {

std::string LanguageLabel(const std::string& lang) {
    if (lang == "EN") return "En";
    if (lang == "FR") return "Fr";
    if (lang == "SP") return "Sp";
    if (lang == "AR") return "Ar";
    return "";
}

namespace {

// Sends to everyone else, not just to the client that asked, so one late arrival also corrects a
// client whose values have drifted.
void SendSettings(NetworkView& view) {
    GameEngine* engine = GameEngine::instance->get();
    if (!engine) return;
    calls::Send<calls::RPCSendSettings>(view, RpcTarget::Others, engine->MaxRoundScore,
                                        engine->DrawingTime, engine->lang);
}

void ApplySettings(int maxScore, int drawTime, const std::string& lang) {
    GameEngine* engine = GameEngine::instance->get();
    if (!engine) return;
    engine->lang = lang;
    engine->MaxRoundScore = maxScore;
    engine->DrawingTime = drawTime;
}

// The handler of the settings calls on one view; the view's handlers own it.
struct SettingsCalls {
    // The view owns this handler, so the way back to the view is a Ref that is tested on each call
    // instead of an owning pointer.
    Ref<NetworkView> self;
    std::function<void()> applied;

    void On(calls::RPCGetSettings, const RpcCall& call) {
        NetworkView* v = self.get();
        if (!v) return;
        if (!Network::Of(v->runtime()).IsMasterClient())
            return calls::LogIgnored(call, "not the master client");
        SendSettings(*v);
    }

    void On(calls::RPCSendSettings, const RpcCall& call, int32_t maxScore, int32_t drawTime,
            std::string lang) {
        NetworkView* v = self.get();
        if (!v) return;
        const NetPlayer* master = Network::Of(v->runtime()).MasterClient();
        // The sender is compared with the master client at the time of arrival, so settings from a
        // former master client are dropped.
        if (!master || call.senderActor != master->actorNumber)
            return calls::LogIgnored(call, "not the master client");
        // Both ends of each range are allowed: a drawing time of 10 passes, 9 drops the whole call
        // and leaves the old settings in place. The language is only bounded in length, in bytes;
        // an unknown code is stored, and Update then leaves its label as it was.
        if (maxScore < kMinWinningScore || maxScore > kMaxWinningScore ||
            drawTime < kMinDrawingTime || drawTime > kMaxDrawingTime ||
            lang.size() > kMaxLangLength)
            return calls::LogIgnored(call, "bad arguments");
        ApplySettings(maxScore, drawTime, lang);
        // The callback defaults to an empty function, and calling an empty std::function throws.
        if (applied) applied();
    }
};

}  // namespace

void RegisterSettingsCalls(NetworkView& view, std::function<void()> applied) {
    calls::Bind<calls::Receiver::Settings>(view, std::make_shared<SettingsCalls>(SettingsCalls{
                                                     Ref<NetworkView>(&view), std::move(applied)}));
}

void RoomOptionsScript::Awake() {
    view_ = GetComponent<NetworkView>();
    if (!view_) {
        LogLine("RoomOptionsScript: no NetworkView on the controller's object");
        return;
    }
    RegisterSettingsCalls(*view_);
}

void RoomOptionsScript::OnEnable() {
    if (listening_) return;
    net().AddCallbackTarget(this);
    listening_ = true;
}

void RoomOptionsScript::OnDisable() {
    if (!listening_) return;
    net().RemoveCallbackTarget(this);
    listening_ = false;
}

void RoomOptionsScript::OnDestroy() {
    OnDisable();
    // A newer waiting room may already have put its own provider here in Start; only the current
    // instance may clear it.
    if (instance->get() == this) PlayerScript::waitingRoomEntries.get() = nullptr;
}

void RoomOptionsScript::Start() {
    instance = this;
    if (auto* sounds = SoundManager::instance->get()) sounds->StopMusic();
    // Captures a Ref instead of the raw pointer, so a call after the script is gone gives an empty
    // list.
    PlayerScript::waitingRoomEntries = [self = Ref<RoomOptionsScript>(this)] {
        std::vector<FriendButton*> entries;
        if (RoomOptionsScript* script = self.get())
            for (const Ref<FriendButton>& entry : script->friendsList)
                if (FriendButton* button = entry.get()) entries.push_back(button);
        return entries;
    };
    SetPlayerInfo();
    // Only a first value: for a master client who is alone, Update switches the button off again.
    if (btnPlay) btnPlay->interactable = net().IsMasterClient();
    if (btnCancel) btnCancel->gameObject().SetActive(true);
    if (!net().IsMasterClient()) GetRoomOptions();
    if (GameEngine* engine = GameEngine::instance->get()) engine->GetWords();
    StartTask("CheckWord", CheckWord());
}

void RoomOptionsScript::Update() {
    const NetRoom* room = net().CurrentRoom();
    if (!net().InRoom() || !room) return;
    int count = room->playerCount();
    if (btnPlay) {
        // With two or more players a client that is not the master keeps the button as Start left
        // it. If it becomes the master client later, its next Update enables it.
        if (count < 2)
            btnPlay->interactable = false;
        else if (net().IsMasterClient())
            btnPlay->interactable = true;
    }
    if (txtPlayersInroom) txtPlayersInroom->text = std::to_string(count) + "/5";
    if (txtRoomName) txtRoomName->text = HideWords(room->name);
    GameEngine* engine = GameEngine::instance->get();
    if (!engine) return;
    if (txtMaxScore) txtMaxScore->text = std::to_string(engine->MaxRoundScore);
    if (txtDrawTime) txtDrawTime->text = std::to_string(engine->DrawingTime);
    std::string label = LanguageLabel(engine->lang);
    if (txtEn && !label.empty()) txtEn->text = label;
}

void RoomOptionsScript::GetRoomOptions() {
    if (view_) calls::Send<calls::RPCGetSettings>(view_.get(), RpcTarget::MasterClient);
}

void RoomOptionsScript::RPCGetSettings() {
    if (view_) SendSettings(*view_);
}

void RoomOptionsScript::RPCSendSettings(int maxScore, int drawTime, const std::string& lang) {
    ApplySettings(maxScore, drawTime, lang);
}

// The crown shows only on the master client's own screen, on its own entry.
void RoomOptionsScript::SetPlayerInfo() {
    LogLine("Player List Updated");
    // Hides all entries first, so places freed by a leaving player disappear. With three players
    // and five entries, the first three are shown again and the last two stay hidden.
    for (const Ref<FriendButton>& entry : friendsList)
        if (entry) entry->gameObject().SetActive(false);
    const NetRoom* room = net().CurrentRoom();
    if (!room) return;
    const NetPlayer* local = net().LocalPlayer();
    bool master = net().IsMasterClient();
    size_t slot = 0;
    for (const NetPlayer& player : room->players) {
        if (slot >= friendsList.size()) break;
        FriendButton* entry = friendsList[slot++].get();
        if (!entry) continue;
        entry->gameObject().SetActive(true);
        if (entry->txtName) entry->txtName->text = player.nickName;
        entry->userIndex = player.actorNumber;
        entry->isKing = master && local && player.userId == local->userId;
        entry->Setvalues();
    }
}

void RoomOptionsScript::OnPlayClicked() {
    const NetRoom* room = net().CurrentRoom();
    // Repeats the button's conditions, because this method can also be called without going
    // through the button.
    if (!net().IsMasterClient() || !room || room->playerCount() < 2) return;
    if (GameEngine* engine = GameEngine::instance->get()) engine->StartGame();
}

void RoomOptionsScript::OnLeaveClicked() {
    net().LeaveRoom();
    runtime().LoadScene("Menu");
}

void RoomOptionsScript::OnPlayerEnteredRoom(const NetPlayer&) {
    PlayGameSound(SoundType::PlayerJoinedy);
    SetPlayerInfo();
}

void RoomOptionsScript::OnPlayerLeftRoom(const NetPlayer&) {
    LogLine("Player Left");
    PlayGameSound(SoundType::PlayerLeft);
    SetPlayerInfo();
}

Task RoomOptionsScript::CheckWord() {
    auto animals = [] {
        GameEngine* engine = GameEngine::instance->get();
        return engine && engine->services ? engine->services->wordsAnimals.size() : size_t{0};
    };
    LogLine("words count: " + std::to_string(animals()));
    // Start has just asked for the words, so the first repeat waits 5 seconds. A missing engine or
    // service counts as zero words and keeps the loop going.
    co_await Seconds(5);
    while (animals() == 0) {
        LogLine("words count: " + std::to_string(animals()));
        if (GameEngine* engine = GameEngine::instance->get())
            if (engine->services) engine->services->GetWords(40);
        co_await Seconds(5);
    }
}

}  // namespace pendrix
