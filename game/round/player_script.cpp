/*
 * Carries one player's state from the owner's client to the other copies and from there onto the
 * screen. The owner fills in its identity in Start and OnSerializeView streams it; the other
 * copies check each stream before taking it over. Update then finds the entry showing the same
 * actor number, in the game panel or the waiting room, and writes the name, score, badge and
 * microphone state into it. The links are looked for again each frame until they exist, so the
 * object, the scene and the entries may appear in any order. Scores take a separate path: AddScore
 * changes the number and sends a call that plays the announcement on every client.
 */
#include "round/player_script.h"

#include <algorithm>

#include "frontend/notification_script.h"
#include "ingame/friend_button.h"
#include "ingame/friend_script.h"
#include "ingame/players_script.h"
#include "profile/store_script.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "round/room_chat.h"
#include "round/round_limits.h"
#include "round/scoring.h"
#include "round/text.h"
#include "voice/voice_script.h"
#include "words/game_random.h"
#include "words/pick_a_word_script.h"

namespace pendrix {

namespace {
constexpr Color kPreviousWordBackground{0x8C / 255.0f, 0x1D / 255.0f, 0x1D / 255.0f, 1};
}

std::vector<GameObject*> FindPlayerObjects(Runtime& runtime) {
    std::vector<GameObject*> objects;
    for (GameObject* object : runtime.FindObjectsWithTag("Player"))
        if (object->GetComponent<PlayerScript>()) objects.push_back(object);
    auto viewId = [](GameObject* o) {
        auto* v = o->GetComponent<NetworkView>();
        // An object without a view counts as id 0 and comes first; the stable sort leaves equal
        // ids in the order they were found.
        return v ? v->viewId() : 0;
    };
    std::stable_sort(objects.begin(), objects.end(),
                     [&](GameObject* a, GameObject* b) { return viewId(a) < viewId(b); });
    return objects;
}

// Kept across scene loads from the moment it exists: an object that arrives in the frame of a
// scene change must not be lost with the old scene.
void PlayerScript::PlayEmoji(int ID) {
    if (FriendScript* entry = friendScript.get()) entry->PlayEmoji(ID);
}

void PlayerScript::Awake() {
    runtime().DontDestroyOnLoad(gameObject());
    view_ = GetComponent<NetworkView>();
    if (!view_) return;
    // The object's template lists the player as an observer too, so this step adds it only if it
    // is absent.
    if (std::find(view_->observed.begin(), view_->observed.end(), this) == view_->observed.end())
        view_->observed.push_back(this);
    calls::Bind<calls::Receiver::Player>(*view_, this);
}

void PlayerScript::On(calls::RPCChat, const RpcCall& c, std::string text) {
    ReceiveChat(*this, c, text);
}

void PlayerScript::On(calls::RPCIsBot, const RpcCall& c) {
    if (!view_ || c.senderActor != view_->ownerActor())
        return calls::LogIgnored(c, "not the object's owner");
    isBot = true;
}

void PlayerScript::OnPlayerEnteredRoom(const NetPlayer& player) {
    // The call in Start reached only the players present at that time, so the owner repeats it to
    // each newcomer.
    if (isBot && IsMine()) calls::SendTo<calls::RPCIsBot>(view_.get(), player.actorNumber);
}

void PlayerScript::On(calls::RPCAnimateScore, const RpcCall& c, int32_t scoreToAdd,
                      int32_t randAnimIndex) {
    if (!view_ || c.senderActor != view_->ownerActor())
        return calls::LogIgnored(c, "not the object's owner");
    RPCAnimateScore(scoreToAdd, randAnimIndex);
}

void PlayerScript::OnEnable() {
    if (listening_) return;
    Network::Of(runtime()).AddCallbackTarget(this);
    listening_ = true;
}

void PlayerScript::OnDisable() {
    if (!listening_) return;
    Network::Of(runtime()).RemoveCallbackTarget(this);
    listening_ = false;
}

void PlayerScript::OnDestroy() {
    OnDisable();
}

bool PlayerScript::IsMine() const {
    return view_ && view_->IsMine();
}

// Only the owner's copy fills in its identity here. The other copies have no user ID until their
// first accepted stream, so for them FindMyDisplay returns without a match and the actor number
// comes from the view's owner.
void PlayerScript::Start() {
    Network& net = Network::Of(runtime());
    GameScript* game = GameScript::instance->get();
    if (IsMine()) {
        isKing = net.IsMasterClient();
        if (game) game->myPlayerScript = this;
        username = net.NickName();
        score = 0;
        if (const NetPlayer* local = net.LocalPlayer()) userID = local->userId;
        profileImageID = runtime().prefs().GetInt("ProfileImageID");
        isBot = playsAsBot;
        if (isBot) calls::Send<calls::RPCIsBot>(view_.get(), RpcTarget::Others);
    }
    // The relay knows the owner from the start; other copies need not wait for the first stream.
    if (userIndex == 0 && view_ && view_->ownerActor() > 0) userIndex = view_->ownerActor();
    if (game) FindMyDisplay();
}

void PlayerScript::FindMyDisplay() {
    // An empty ID must not be compared, or it could match a player whose ID is empty as well. When
    // nobody matches, userIndex keeps its former value.
    if (userID.empty()) return;
    for (const NetPlayer& player : Network::Of(runtime()).PlayerList()) {
        if (player.userId != userID) continue;
        userIndex = player.actorNumber;
        if (friendButton) friendButton->userIndex = player.actorNumber;
        return;
    }
}

// Both screens hand their entries out again after a departure; the links are made anew, and
// before FindMyDisplay, which would write this player's number into an entry that now shows
// somebody else.
void PlayerScript::OnPlayerLeftRoom(const NetPlayer&) {
    friendScript.reset();
    friendButton.reset();
    FindMyDisplay();
}

// Linking comes first, so that a game panel entry found in this frame is filled in the same frame;
// FollowVoice comes last because it shows the mute state on that entry.
void PlayerScript::Update() {
    if (GameScript::instance->get()) LinkGamePanel();
    const auto& entriesOf = waitingRoomEntries.get();
    if (entriesOf) {
        std::vector<FriendButton*> entries = entriesOf();
        if (!entries.empty()) LinkWaitingRoom(entries);
    }
    if (FriendScript* entry = friendScript.get()) {
        if (entry->txtUsername) entry->txtUsername->text = username;
        if (entry->txtScore) entry->txtScore->text = std::to_string(score);
        if (entry->botBadge) entry->botBadge->SetActive(isBot);
    }
    FollowVoice();
}

namespace {

bool CanTransmit(Runtime& runtime) {
    if (!VoiceScript::instance->get()) return false;
    VoiceService& voice = VoiceService::Of(runtime);
    return voice.InRoom() && voice.HasMicrophone();
}

}  // namespace

// Said on the screen where the tap was: a banner in the game, a message in the waiting room.
void PlayerScript::SayMicrophoneIsOff() {
    // Mute calls this only after CanTransmit failed, so if the voice script and the voice room are
    // both there, the microphone must be what is missing.
    const bool noMicrophone = VoiceScript::instance->get() && VoiceService::Of(runtime()).InRoom();
    const std::string text = noMicrophone ? kNoMicrophoneText : kNoVoiceRoomText;
    if (runtime().FindWithTag("NotificationCanvas")) {
        CreateNotification("NotificationCanvas", text);
    } else if (NetworkLobby* lobby = NetworkLobby::lobby->get()) {
        lobby->ShowInfoMessage(text);
    }
}

void PlayerScript::Mute(bool shouldMute) {
    if (IsMine()) {
        if (!shouldMute && !CanTransmit(runtime())) {
            LogLine("voice: no voice room or microphone, the microphone stays off");
            SayMicrophoneIsOff();
            // A refused unmute goes on as a mute, so the flag, the voice script and the entry all
            // end up agreeing that the microphone is off.
            shouldMute = true;
        }
        isMuted = shouldMute;
        if (VoiceScript* voice = VoiceScript::instance->get()) voice->Mute(shouldMute);
    } else {
        isMuted = shouldMute;
        // On another player's copy isMuted is overwritten by the owner's next accepted stream,
        // while silencedHere stays as chosen on this client. ShownMuted joins the two, so a player
        // silenced here still shows as muted when its own microphone is on.
        silencedHere = shouldMute;
        FindMySpeaker();
        if (Speaker* s = speaker.get())
            if (auto* source = s->GetComponent<VoiceAudioSource>()) source->mute = silencedHere;
    }
    if (FriendScript* entry = friendScript.get()) entry->SetMuted(ShownMuted());
}

// Matches by actor number, so userIndex must be known. The search does not stop at a match: if
// several speakers carry the number, the last one is kept, and each gets half volume. Without a
// match, speaker stays as it was.
void PlayerScript::FindMySpeaker() {
    for (GameObject* object : runtime().FindObjectsWithTag("Speaker")) {
        Speaker* s = object->GetComponent<Speaker>();
        if (!s || s->remoteActorNumber() != userIndex) continue;
        speaker = s;
        if (auto* source = object->GetComponent<VoiceAudioSource>()) source->volume = 0.5f;
    }
}

// The own flag never claims a transmission that is not there (the voice room went away); a
// speaker that came after this player was silenced here is silenced too; the entry shows it.
void PlayerScript::FollowVoice() {
    if (IsMine()) {
        // Passing true skips the check in Mute and with it the message to the player, so a lost
        // voice room switches the microphone off without a banner.
        if (!isMuted && !CanTransmit(runtime())) Mute(true);
        if (FriendScript* entry = friendScript.get())
            entry->SetMicAvailable(CanTransmit(runtime()));
    } else if (!speaker && userIndex >= 1) {
        FindMySpeaker();
        if (Speaker* s = speaker.get())
            if (auto* source = s->GetComponent<VoiceAudioSource>()) source->mute = silencedHere;
    }
    if (FriendScript* entry = friendScript.get())
        if (entry->isMuted != ShownMuted()) entry->SetMuted(ShownMuted());
}

void PlayerScript::LinkGamePanel() {
    GameScript* game = GameScript::instance->get();
    // Start may have run before the game controller existed, since the object outlives scene
    // changes; the own player then registers itself here.
    if (!game->myPlayerScript && IsMine()) {
        game->myPlayerScript = this;
        FindMyDisplay();
    }
    // A copy waits until the panel has entries, its own number is known and the local player has
    // registered; until then Update simply tries again.
    if (game->friendScripts.empty() || friendScript || userIndex < 1 || !game->myPlayerScript)
        return;
    LogLine("finding friends script");
    FindMyDisplay();
    if (userIndex < 1) return;
    for (auto& ref : game->friendScripts) {
        FriendScript* entry = ref.get();
        if (!entry) continue;
        if (entry->userIndex == userIndex) {
            friendScript = entry;
            entry->playerScript = this;
            entry->SetMuted(ShownMuted());
            return;
        }
        // Entries passed over on the way get CheckIfMine. If none matches, friendScript stays
        // empty and the next frame searches again.
        entry->CheckIfMine();
    }
}

void PlayerScript::LinkWaitingRoom(const std::vector<FriendButton*>& entries) {
    // The waiting room hands its entries out again when a player leaves (the others move up):
    // an entry that now shows somebody else is not ours any more.
    if (FriendButton* entry = friendButton.get();
        entry && (entry->userIndex != userIndex || !entry->gameObject().activeSelf()))
        friendButton.reset();
    if (!friendButton) FindMyDisplay();
    // Linking and filling are separate branches: the call that finds the entry returns at once,
    // and the name, badge and picture follow from the next frame on. A user ID of five UTF-16
    // units or fewer is not linked at all.
    if (!friendButton && Utf16Length(userID) > 5) {
        for (FriendButton* entry : entries) {
            if (!entry || entry->userIndex != userIndex) continue;
            friendButton = entry;
            entry->playerScript = this;
            if (IsMine())
                entry->Mute();
            else
                entry->UnMute();
            return;
        }
    } else if (FriendButton* entry = friendButton.get(); entry && userIndex >= 1) {
        if (entry->txtName) entry->txtName->text = username;
        if (entry->botBadge) entry->botBadge->SetActive(isBot);
        auto* engine = GameEngine::instance->get();
        // Picture numbers start at 1: number 3 takes profileImages[2]. With 0, or a number beyond
        // the list, the entry keeps the sprite it has.
        if (profileImageID >= 1 && engine && entry->profileImage &&
            profileImageID <= static_cast<int>(engine->profileImages.size()))
            entry->profileImage->sprite = engine->profileImages[profileImageID - 1];
        if (isKing) {
            entry->isKing = true;
            entry->Setvalues();
        }
    }
}

void PlayerScript::AddScore(int scoreToAdd) {
    int effects = friendScript ? static_cast<int>(friendScript->PSGuessedTheWord.size()) : 0;
    // The effect is chosen once and sent as an index, so that every client is told the same one.
    // With fewer than two effects it is 0, and AnimateScore checks the index against its own
    // entry.
    int effect = effects < 2 ? 0 : GameRandom::Current().Range(0, effects - 1);
    if (view_) calls::Send<calls::RPCAnimateScore>(view_.get(), RpcTarget::All, scoreToAdd, effect);
    score = SaturatingAdd(score, scoreToAdd);
    GameScript* game = GameScript::instance->get();
    // The artist can be given points too, but must not be marked as having guessed.
    if (game && userIndex != game->userTurnIndex) {
        if (friendScript) friendScript->DesignGuessed();
        didGuessRoundWord = true;
    }
    // This comes last, so that the test for the end of the round already sees the new score and
    // the guessed flag.
    if (game) game->CheckIfRoundEnded();
}

void PlayerScript::RPCAnimateScore(int scoreToAdd, int randAnimIndex) {
    StartTask("AnimateScore", AnimateScore(scoreToAdd, randAnimIndex));
}

GameObject* PlayerScript::CreateNotification(const std::string& parentTag,
                                             const std::string& text) {
    notificationCanvas = runtime().FindWithTag(parentTag);
    // The banner may fail to appear, in which case callers get null. Its text is set before it is
    // made active.
    GameObject* banner = runtime().Instantiate(notificationTemplate, notificationCanvas.get());
    if (!banner) return nullptr;
    if (auto* script = banner->GetComponent<NotificationScript>())
        if (script->txtNotification) script->txtNotification->text = text;
    banner->SetActive(true);
    return banner;
}

// Runs as a task with waits in it. The entry and the game controller can disappear during a wait,
// so both are looked up again afterwards instead of being kept. The artist gets no banner and no
// guessed look, but its score still pops.
Task PlayerScript::AnimateScore(int scoreToAdd, int randAnimIndex) {
    GameScript* game = GameScript::instance->get();
    bool artist = game && userIndex == game->userTurnIndex;
    notificationCanvas = runtime().FindWithTag("NotificationCanvas");
    if (!artist) {
        const NetPlayer* local = Network::Of(runtime()).LocalPlayer();
        bool mine = local && local->actorNumber == userIndex;
        std::string points = std::to_string(scoreToAdd) + " pts";
        CreateNotification("NotificationCanvas", mine ? "YOU Guessed the word +" + points
                                                      : username + " Guessed the word +" + points);
        if (friendScript) friendScript->DesignGuessed();
    }
    if (FriendScript* entry = friendScript.get()) {
        // The index came over the network and the entry here may hold fewer effects, so it is
        // checked before use.
        if (randAnimIndex >= 0 && randAnimIndex < static_cast<int>(entry->PSGuessedTheWord.size()))
            if (ParticleEffect* effect = entry->PSGuessedTheWord[randAnimIndex].get())
                effect->Play();
        if (TweenScale* pop = entry->scoreTween.get()) {
            pop->PlayForward();
            co_await Seconds(pop->duration);
        }
    }
    if (FriendScript* entry = friendScript.get()) {
        // The score is read after the pop, not worked out from scoreToAdd, so the entry shows
        // whatever this copy holds by then.
        if (entry->txtScore) entry->txtScore->text = std::to_string(score);
        if (TweenScale* pop = entry->scoreTween.get()) pop->PlayReverse();
    }
    co_await Seconds(0.5);
    if ((game = GameScript::instance->get()) && game->playersScript)
        game->playersScript->CheckSorting();
}

void PlayerScript::ShowPrevHint(const std::string& prevWord, int userIDX) {
    // The artist already knows the word, so its copy shows nothing; the empty notice sent at the
    // start of the game ends here as well. Neither case touches the guessed flag.
    if (prevWord.empty() || userIDX == userIndex) return;
    if (!didGuessRoundWord) {
        if (GameObject* banner = CreateNotification("AboveAll", "Previous word was: " + prevWord)) {
            if (auto* script = banner->GetComponent<NotificationScript>()) {
                if (script->imgBG) script->imgBG->color = kPreviousWordBackground;
                if (script->txtNotification) script->txtNotification->color = {1, 1, 1, 1};
            }
        }
    }
    // The flag covers one turn only. A player who guessed in turn one gets no banner and is reset
    // here; if it then misses the word in turn two, the banner appears.
    didGuessRoundWord = false;
}

// Writer and reader must keep the same seven values in the same order and types, as nothing in the
// stream names them. The reader takes all seven first and assigns only after every check has
// passed, so a refused stream leaves the copy unchanged.
void PlayerScript::OnSerializeView(NetStream& stream, int senderActor) {
    if (stream.isWriting()) {
        stream.SendNext(username);
        stream.SendNext(userID);
        stream.SendNext(int32_t{score});
        stream.SendNext(int32_t{userIndex});
        stream.SendNext(int32_t{profileImageID});
        stream.SendNext(isKing);
        stream.SendNext(isMuted);
        return;
    }
    std::string newName = stream.ReceiveString();
    std::string newUserId = stream.ReceiveString();
    auto v3 = stream.ReceiveNext(), v4 = stream.ReceiveNext(), v5 = stream.ReceiveNext(),
         v6 = stream.ReceiveNext(), v7 = stream.ReceiveNext();
    // A missing value and one of the wrong type both end as a null pointer, so the single test
    // below catches either.
    const int32_t* newScore = v3 ? std::get_if<int32_t>(&*v3) : nullptr;
    const int32_t* newIndex = v4 ? std::get_if<int32_t>(&*v4) : nullptr;
    const int32_t* newPicture = v5 ? std::get_if<int32_t>(&*v5) : nullptr;
    const bool* newKing = v6 ? std::get_if<bool>(&*v6) : nullptr;
    const bool* newMuted = v7 ? std::get_if<bool>(&*v7) : nullptr;
    auto reject = [&](const char* why) {
        // Streams keep coming, so only the first refusal on this object is logged.
        if (!warnedStream_)
            LogLine("Ignored the player stream of " + std::to_string(senderActor) + ": " + why);
        warnedStream_ = true;
    };
    if (!newScore || !newIndex || !newPicture || !newKing || !newMuted ||
        Utf16Length(newName) > kMaxNameLength || newUserId.size() > kMaxUserIdLength)
        return reject("malformed");
    int owner = view_ ? view_->ownerActor() : 0;
    const NetPlayer* ownerPlayer = Network::Of(runtime()).GetPlayer(owner);
    // If the relay names actor 4 as the owner, a stream from actor 5, or one from 4 claiming index
    // 5, is refused, as is a user ID differing from the relay's.
    if (senderActor != owner || *newIndex != owner || !ownerPlayer ||
        ownerPlayer->userId != newUserId)
        return reject("disagrees with the relay about the owner");
    username = std::move(newName);
    userID = std::move(newUserId);
    GameScript* game = GameScript::instance->get();
    // While a game is running, its controller has the last word on the streamed score; without one
    // the number is taken as it comes.
    score = game ? game->BelievedScore(owner, *newScore) : *newScore;
    userIndex = *newIndex;
    profileImageID = *newPicture;
    isKing = *newKing;
    isMuted = *newMuted;
}

void RegisterRoundTemplates(Runtime& runtime) {
    runtime.RegisterNetworkedTemplate(
        kNetworkPlayerTemplate, [](Runtime& rt, GameObject* parent) -> GameObject& {
            GameObject& object = rt.CreateObject("NetworkPlayer", parent);
            object.SetTag("Player");
            auto& view = object.AddComponent<NetworkView>();
            auto& player = object.AddComponent<PlayerScript>();
            player.notificationTemplate = kNotificationTemplate;
            view.observed.push_back(&player);
            // After the view, which knows the owner by the time this wakes.
            object.AddComponent<ChangeName>();
            return object;
        });
    RegisterNotificationTemplate(runtime);
    RegisterWordTemplates(runtime);
    RegisterLobbyTemplates(runtime);
}

}  // namespace pendrix
