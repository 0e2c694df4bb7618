#include "round/game_script.h"

#include <algorithm>

#include "audio/sound_manager.h"
#include "ingame/final_score_script.h"
#include "ingame/friend_script.h"
#include "rooms/network_lobby.h"
#include "rooms/room_options_script.h"
#include "round/game_engine.h"
#include "round/game_feed.h"
#include "round/kick_vote.h"
#include "round/player_script.h"
#include "round/round_limits.h"
#include "round/text.h"
#include "words/pick_a_word_script.h"
#include "words/words_script.h"

namespace pendrix {

void GameScript::Awake() {
    if (auto* engine = GameEngine::instance->get()) initRoundCounter = engine->DrawingTime;
    if (!services) services = GetComponent<Services>();
    didGameEnd = false;
    if (finalScoreScript) finalScoreScript->gameObject().SetActive(false);
    if (links.SetCanDraw) links.SetCanDraw(false);
    instance = this;
    if (txtWordPicked) txtWordPicked->text.clear();
    if (inputGameobject) inputGameobject->localScale = {0, 0, 0};
    view_ = GetComponent<NetworkView>();
    if (view_ &&
        std::find(view_->observed.begin(), view_->observed.end(), this) == view_->observed.end())
        view_->observed.push_back(this);
    if (view_) calls::Bind<calls::Receiver::Game>(*view_, this);
    if (view_ && !GetComponent<GameFeed>()) gameObject().AddComponent<GameFeed>();
    if (view_ && !GetComponent<KickVote>()) gameObject().AddComponent<KickVote>();
    // A player who joins a running game by name comes straight here, past the waiting room
    // that hands out the settings; the game screen answers and asks the same way.
    if (view_) RegisterSettingsCalls(*view_, [this] { SettingsArrived(); });
}

void GameScript::SettingsArrived() {
    GameEngine* engine = GameEngine::instance->get();
    if (!engine) return;
    initRoundCounter = engine->DrawingTime;
    if (txtMaxWinningScore) txtMaxWinningScore->text = std::to_string(engine->MaxRoundScore);
}

void GameScript::OnEnable() {
    if (listening_) return;
    net().AddCallbackTarget(this);
    listening_ = true;
}

void GameScript::OnDisable() {
    if (!listening_) return;
    net().RemoveCallbackTarget(this);
    listening_ = false;
}

void GameScript::OnDestroy() {
    OnDisable();
}

void GameScript::Start() {
    if (runtime().platform().kind == PlatformKind::Android && imgFromPlayer) {
        imgFromPlayer->localPosition.y += 0.5f;
        imgFromPlayer->localPosition.z = 1;
        imgFromPlayer->localScale = {1, 0.7f, 1};
    }
    UpdateFriends();
    // The room stays open but leaves the room list; only the master client may change it.
    if (net().IsMasterClient()) net().SetRoomVisible(false);
    Invoke("StartNewRound", 2, [this] { StartNewRound(); });
    if (links.PrepareFirstPicture) links.PrepareFirstPicture();
    if (auto* engine = GameEngine::instance->get(); engine && txtMaxWinningScore)
        txtMaxWinningScore->text = std::to_string(engine->MaxRoundScore);
    if (!net().IsMasterClient() && view_)
        calls::Send<calls::RPCGetSettings>(view_.get(), RpcTarget::MasterClient);
    if (!HaveWordLists()) StartTask("FetchWordLists", FetchWordLists());
}

bool GameScript::HaveWordLists() const {
    GameEngine* engine = GameEngine::instance->get();
    return engine && engine->services && !engine->services->wordsAnimals.empty();
}

// As the waiting room does, for a player who never passed through it: the lists, asked again
// every 5 seconds until they are there.
Task GameScript::FetchWordLists() {
    while (!HaveWordLists()) {
        LogLine("words count: 0");
        if (GameEngine* engine = GameEngine::instance->get()) engine->GetWords();
        if (HaveWordLists()) break;
        co_await Seconds(5);
    }
}

void GameScript::UpdateFriends() {
    LogLine("Room List Updated");
    for (auto& entry : friendScripts)
        if (entry) entry->gameObject().SetActive(false);
    std::vector<NetPlayer> players = net().PlayerList();
    for (size_t i = 0; i < players.size() && i < friendScripts.size(); ++i) {
        if (!friendScripts[i]) continue;
        friendScripts[i]->userIndex = players[i].actorNumber;
        friendScripts[i]->gameObject().SetActive(true);
    }
}

std::vector<int> GameScript::TurnOrder() const {
    std::vector<std::pair<int, int>> placed;  // (place, actor)
    for (GameObject* object : FindPlayerObjects(runtime())) {
        int actor = object->GetComponent<PlayerScript>()->userIndex;
        auto* view = object->GetComponent<NetworkView>();
        placed.emplace_back(PlaceOf(actor, view ? view->viewId() : 0), actor);
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> order;
    for (const auto& p : placed)
        order.push_back(p.second);
    return order;
}

// The rotation is by position in the turn order, not by actor number; a position past the end
// of a list that is shorter than the room (an object not arrived yet) wraps to the start too.
void GameScript::StartNewRound() {
    if (links.AlbumTurnEnded) links.AlbumTurnEnded();
    previousArtistSent_ = userTurnIndex;
    if (view_) calls::Send<calls::RPCShowPreviousWord>(view_.get(), RpcTarget::All, wordPicked);
    countPlayersWhoGuessedTheWord = 0;
    guessedThisTurn_.clear();
    CancelInvoke("ArtistDeadline");
    if (links.ResetCanvas) links.ResetCanvas();
    wordMulti = 1;
    wordPicked.clear();
    StopTask("StartCountDown");
    wordAccepted_ = false;
    if (!net().IsMasterClient()) return;

    std::vector<int> order = TurnOrder();
    const NetRoom* room = net().CurrentRoom();
    int playerCount = room ? room->playerCount() : 0;
    // The position moves only when a turn is really given: the retry after "no player objects"
    // must offer the same position again, or the first turn would skip position 0.
    int next = userIndexCount + 1;
    if (next >= playerCount) next = 0;
    if (order.empty()) {
        LogLine("No player objects yet; next turn in 2 seconds");
        Invoke("StartNewRound", 2, [this] { StartNewRound(); });
        return;
    }
    if (next >= static_cast<int>(order.size())) next = 0;
    userIndexCount = next;
    counter = initRoundCounter;
    userTurnIndex = order[userIndexCount];
    if (view_) calls::Send<calls::RPCPickAWord>(view_.get(), RpcTarget::All, userTurnIndex);
    ArmArtistDeadline();
}

// The word-choice fallback runs on the artist's own client; an artist that never answers
// (gone silent, or a client of its own making) would hold the game. The master client waits
// the choice time and a grace, then passes the turn: a silent artist would not draw either.
void GameScript::ArmArtistDeadline() {
    CancelInvoke("ArtistDeadline");
    if (!net().IsMasterClient() || didGameEnd || wordAccepted_ || IsLocalArtist()) return;
    int artist = userTurnIndex;
    int turn = turnsAnnounced_;
    Invoke("ArtistDeadline", kWordChoiceSeconds + kArtistGraceSeconds, [this, artist, turn] {
        if (!net().IsMasterClient() || didGameEnd || wordAccepted_ || userTurnIndex != artist)
            return;
        if (turn != turnsAnnounced_) return;
        LogLine("The artist " + std::to_string(artist) +
                " did not choose a word in time; the turn passes");
        StartNewRound();
    });
}

bool GameScript::IsLocalArtist() const {
    return myPlayerScript && myPlayerScript->userIndex == userTurnIndex;
}

// A panel or a wait left over from an earlier turn (a turn that ended while its artist was still
// choosing) must not send a word into this one.
void GameScript::CloseWordChoice() {
    StopTask("IEPickAWorld");
    isPickingAWord = false;
    if (auto* networkLobby = NetworkLobby::lobby->get())
        if (PickAWordScript* panel = networkLobby->clone.get())
            runtime().Destroy(panel->gameObject());
}

void GameScript::RPCPickAWord(int idx) {
    if (didGameEnd) return;
    ++turnsAnnounced_;
    countPlayersWhoGuessedTheWord = 0;
    guessedThisTurn_.clear();
    if (GameFeed* feed = GetComponent<GameFeed>()) feed->TurnStarted();
    if (links.AlbumTurnEnded) links.AlbumTurnEnded();
    if (links.ResetCanvas) links.ResetCanvas();
    userTurnIndex = idx;
    for (auto& entry : friendScripts)
        if (entry) entry->DesignNormal();
    CloseWordChoice();
    if (infoCanvas) runtime().Destroy(*infoCanvas);
    // The last turn's hint and letter count belong to its word, not to the one being chosen.
    if (txtWordPicked) txtWordPicked->text.clear();
    if (txtNumberOfLetters) txtNumberOfLetters->text.clear();
    if (IsLocalArtist()) {
        if (links.ResetCanvas) links.ResetCanvas();
        DeactivateGuessField();
        isPickingAWord = true;
        StartTask("IEPickAWorld", IEPickAWorld());
    } else {
        const NetPlayer* artist = net().GetPlayer(idx);
        if (auto* networkLobby = NetworkLobby::lobby->get())
            infoCanvas = networkLobby->ShowInfo((artist ? artist->nickName : std::string()) +
                                                " is picking a word");
        if (links.SetCanDraw) links.SetCanDraw(false);
        if (myPlayerScript && myPlayerScript->friendScript)
            myPlayerScript->friendScript->DesignNormal();
        CloseEmoticonsIfOpen();
    }
    if (imgFromPlayer) imgFromPlayer->SetActive(false);
    if (links.ResetCanvas) links.ResetCanvas();
    if (drawingPanel) drawingPanel->SetActive(false);
}

// Four real words or none: an artist without its word lists (they have not arrived yet) asks
// for them again during the choice time, and passes the turn when it is up.
Task GameScript::IEPickAWorld() {
    OfferedWords words;
    OfferedMultipliers multies{};
    constexpr double kChoiceTime = kWordChoiceSeconds;
    const double start = runtime().time();
    while (!DrawFourWords(words, multies)) {
        if (runtime().time() - start >= kChoiceTime) {
            isPickingAWord = false;
            LogLine("No words to offer; the turn passes");
            if (view_) calls::Send<calls::RPCSkipTurn>(view_.get(), RpcTarget::MasterClient);
            co_return;
        }
        if (GameEngine* engine = GameEngine::instance->get()) engine->GetWords();
        if (DrawFourWords(words, multies)) break;
        co_await Seconds(std::min(5.0, std::max(0.0, kChoiceTime - (runtime().time() - start))));
    }
    if (auto* networkLobby = NetworkLobby::lobby->get()) {
        networkLobby->ShowPickAWord(words, multies);
        if (PickAWordScript* panel = networkLobby->clone.get())
            panel->choiceDeadline = start + kChoiceTime;
    }
    co_await Seconds(std::max(0.0, kChoiceTime - (runtime().time() - start)));
    isPickingAWord = false;
    if (wordPicked.empty())
        if (auto* networkLobby = NetworkLobby::lobby->get()) networkLobby->PickArandomWord();
}

// A few draws, since a category that the web service left empty gives an empty word.
bool GameScript::DrawFourWords(OfferedWords& words, OfferedMultipliers& multies) const {
    auto* picker = WordsScript::instance->get();
    if (!picker) return false;
    for (int draw = 0; draw < 20; ++draw) {
        picker->GetRandomWords(words, multies);
        if (std::none_of(words.begin(), words.end(),
                         [](const std::string& w) { return w.empty(); }))
            return true;
    }
    return false;
}

void GameScript::WordPicked(const std::string& word, int multi,
                            const std::vector<std::string>& allwords) {
    wordPicked = word;
    wordMulti = multi;
    isPickingAWord = false;
    if (view_)
        calls::Send<calls::RPCWordPicked>(view_.get(), RpcTarget::MasterClient, word, multi,
                                          allwords);
}

void GameScript::RPCWordPicked(const std::string& word, int multi,
                               const std::vector<std::string>& allwords) {
    wordAccepted_ = true;
    if (infoCanvas) runtime().Destroy(*infoCanvas);
    wordPicked = word;
    wordMulti = multi;
    StopTask("IEPickAWorld");
    isPickingAWord = false;
    StartTask("StartCountDown", StartCountDown());
    if (view_) calls::Send<calls::RPCShowHint>(view_.get(), RpcTarget::All, word, allwords);
}

// Each start adds a countdown and every running one decrements the counter; StartNewRound stops
// them all (the one running included, which ends with this step).
Task GameScript::StartCountDown() {
    while (true) {
        if (counter <= 0) {
            if (!didGameEnd) StartNewRound();
            co_return;
        }
        if (didGameEnd) co_return;
        co_await Seconds(1);
        counter = counter - 1;
        co_await NextFrame();
    }
}

void GameScript::OnMasterClientSwitched(const NetPlayer&) {
    if (!net().IsMasterClient() || didGameEnd) return;
    const NetRoom* room = net().CurrentRoom();
    if (!room || room->playerCount() <= 1) return;
    if (isPickingAWord)
        StartTask("IEPickAWorld", IEPickAWorld());
    else
        StartTask("StartCountDown", StartCountDown());
    // A new master client takes over the wait for a remote artist's word too.
    if (wordPicked.empty() && !wordAccepted_ && userTurnIndex != -1) ArmArtistDeadline();
}

void GameScript::OnPlayerEnteredRoom(const NetPlayer&) {
    PlayGameSound(SoundType::PlayerJoinedy);
    UpdateFriends();
}

// An artist who leaves while choosing leaves nobody waiting for a word and no countdown running:
// the master client starts the next turn. (A master client that was the artist and leaves is
// covered by the switch above: its successor chooses in its place.)
void GameScript::OnPlayerLeftRoom(const NetPlayer& player) {
    PlayGameSound(SoundType::PlayerLeft);
    UpdateFriends();
    const NetRoom* room = net().CurrentRoom();
    if (!net().IsMasterClient() || didGameEnd || !room || room->playerCount() <= 1) return;
    if (player.actorNumber == userTurnIndex && wordPicked.empty() && !isPickingAWord &&
        !IsTaskRunning("StartCountDown") && !IsTaskRunning("IEPickAWorld")) {
        LogLine("The artist left while choosing; next turn");
        StartNewRound();
    }
}

void GameScript::SetHeaderVisible(bool on) {
    for (Widget* w : std::initializer_list<Widget*>{txtCounter.get(), txtMaxWinningScore.get(),
                                                    txtNumberOfLetters.get(), iconCounter.get(),
                                                    iconTrophy.get(), txtWordPicked.get()})
        if (w) w->gameObject().SetActive(on);
}

void GameScript::SetHeaderColour(Color colour) {
    for (Widget* w : std::initializer_list<Widget*>{txtCounter.get(), txtMaxWinningScore.get(),
                                                    txtNumberOfLetters.get(), iconCounter.get(),
                                                    iconTrophy.get(), txtWordPicked.get()})
        if (w) w->color = colour;
}

void GameScript::Update() {
    if (welcomeBackPoints_ >= 0) ApplyWelcomeBack();
    if (!formerOf_.empty()) WelcomeBackReturned();
    std::string shown = std::to_string(counter);
    if (txtCounter && txtCounter->text != shown) {
        txtCounter->text = shown;
        if (counter >= 11) {
            SetHeaderVisible(true);
            SetHeaderColour(normalColor);
            PlayGameSound(SoundType::Timer);
        } else {
            SetHeaderColour(timerLessThan10Color);
            PlayGameSound(SoundType::TimerLess10s);
        }
    }
    Network& network = net();
    if (!network.InRoom() || didGameEnd) return;
    const NetPlayer* local = network.LocalPlayer();
    const NetPlayer* artist = userTurnIndex >= 1 ? network.GetPlayer(userTurnIndex) : nullptr;
    if (!artist || !local || !network.IsConnected()) return;
    if (artist->userId == local->userId) {
        if (txtWordPicked) txtWordPicked->text = wordPicked;
        if (txtNumberOfLetters) txtNumberOfLetters->gameObject().SetActive(false);
    } else {
        // The letter count is part of the header: once everyone has guessed it goes with it.
        if (txtNumberOfLetters)
            txtNumberOfLetters->gameObject().SetActive(!txtCounter ||
                                                       txtCounter->gameObject().activeSelf());
        // A player who came back in the middle of a turn missed its start: the word comes
        // with the round state, and until a turn starts here it is the running turn's.
        if (turnsAnnounced_ == 0 && !wordPicked.empty() && txtWordPicked &&
            txtWordPicked->text.empty())
            ShowBlanks(wordPicked);
        if (links.ShowKeyboard) links.ShowKeyboard(true);
        ShowLetterHints();
    }
    if (links.DrawingTransferStep) links.DrawingTransferStep();
}

bool RoomHasLetterHints(const NetRoom* room) {
    if (!room) return false;
    auto it = room->customProperties.find(kLetterHintsProperty);
    return it != room->customProperties.end() && std::holds_alternative<int32_t>(it->second) &&
           std::get<int32_t>(it->second) == 1;
}

// The room option "Letter hints": the guessers' hint shows more of the word as the turn runs
// out. Every client holds the word already (RPCShowHint), so each reveals the same letters at
// the same counter without a call of its own.
void GameScript::ShowLetterHints() {
    if (!txtWordPicked || txtWordPicked->text.empty() || wordPicked.empty() ||
        !RoomHasLetterHints(net().CurrentRoom()))
        return;
    int letters = 0;
    BuildHint(wordPicked, &letters);
    int reveal = LettersToReveal(DrawingTime(), counter, letters);
    if (reveal != revealedLetters_) {
        revealedLetters_ = reveal;
        txtWordPicked->text = BuildHintWithLetters(wordPicked, reveal, nullptr);
    }
}

void GameScript::OnSerializeView(NetStream& stream, int senderActor) {
    if (stream.isWriting()) {
        stream.SendNext(int32_t{counter});
        stream.SendNext(isPickingAWord);
        stream.SendNext(wordPicked);
        stream.SendNext(int32_t{userTurnIndex});
        stream.SendNext(int32_t{userIndexCount});
        return;
    }
    const NetRoom* room = net().CurrentRoom();
    if (!room || senderActor != room->masterClientActor) {
        LogLine("Ignored a round state from " + std::to_string(senderActor) +
                ": not the master client");
        return;
    }
    auto v1 = stream.ReceiveNext(), v2 = stream.ReceiveNext(), v3 = stream.ReceiveNext(),
         v4 = stream.ReceiveNext(), v5 = stream.ReceiveNext();
    const int32_t* newCounter = v1 ? std::get_if<int32_t>(&*v1) : nullptr;
    const bool* newPicking = v2 ? std::get_if<bool>(&*v2) : nullptr;
    const std::string* newWord = v3 ? std::get_if<std::string>(&*v3) : nullptr;
    const int32_t* newTurn = v4 ? std::get_if<int32_t>(&*v4) : nullptr;
    const int32_t* newCount = v5 ? std::get_if<int32_t>(&*v5) : nullptr;
    if (!newCounter || !newPicking || !newWord || !newTurn || !newCount || *newCounter < -1 ||
        *newCounter > kMaxCounter || Utf16Length(*newWord) > kMaxWordLength || *newTurn < -1 ||
        *newCount < -1 || *newCount >= 64) {
        LogLine("Ignored a malformed round state from " + std::to_string(senderActor));
        return;
    }
    // A client that arrives while a turn is under way takes the scores as it finds them.
    if (!sawRoundState_) {
        sawRoundState_ = true;
        lateJoiner_ = turnsAnnounced_ == 0 && *newTurn != -1;
    }
    counter = *newCounter;
    isPickingAWord = *newPicking;
    wordPicked = *newWord;
    userTurnIndex = *newTurn;
    userIndexCount = *newCount;
}

void GameScript::CloseEmoticonsIfOpen() {
    if (emoticonsCanvas && emoticonsCanvas->localScale.y == 1) ShowEmojiesPanel();
}

// The emoticon panel opens and closes by its vertical scale (through its scale tween when it
// has one), and toggles only when fully open or fully closed.
void GameScript::ShowEmojiesPanel() {
    if (!emoticonsCanvas) return;
    float& y = emoticonsCanvas->localScale.y;
    auto* tween = emoticonsCanvas->GetComponent<TweenScale>();
    if (y == 0) {
        if (tween)
            tween->PlayForward();
        else
            y = 1;
    } else if (y == 1) {
        if (tween)
            tween->PlayReverse();
        else
            y = 0;
    }
}

void GameScript::PlayEmojiForPlayer(int ID) {
    const NetPlayer* local = net().LocalPlayer();
    if (view_ && local)
        calls::Send<calls::RPCPlayEmojiForPlayer>(view_.get(), RpcTarget::All, ID,
                                                  local->actorNumber);
}

void GameScript::RPCPlayEmojiForPlayer(int ID, int userIndex) {
    for (auto& entry : friendScripts)
        if (entry && entry->userIndex == userIndex) entry->btnEmojiTapped(ID);
}

void GameScript::DeactivateGuessField() {
    if (txtInput) txtInput->DeactivateInputField();
}

void GameScript::ClearGuessInput() {
    if (txtInput) txtInput->SetTextWithoutNotify("");
}

void GameScript::BackToLobby() {
    if (auto* engine = GameEngine::instance->get()) engine->BackToLobby();
}

int GameScript::DrawingTime() const {
    if (auto* engine = GameEngine::instance->get()) return engine->DrawingTime;
    return initRoundCounter;
}

}  // namespace pendrix
