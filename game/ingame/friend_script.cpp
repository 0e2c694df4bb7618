#include "ingame/friend_script.h"

#include "platform/multiplayer.h"
#include "round/game_script.h"
#include "round/player_script.h"

#include <array>

namespace pendrix {

void FriendScript::Awake() {
    if (imgGif) imgGif->gameObject().SetActive(false);
    if (emojiHolder) emojiHolder->localScale = {0, 0, 0};
    DesignNormal();
    // Voice chat is there: the microphone button shows each player's mute state and toggles it.
    if (btnMic) btnMic->gameObject().SetActive(true);
}

// The artist design follows the turn only on its transitions, so a design set from outside
// (normal at the turn change, guessed after a correct guess) stays until the next one.
void FriendScript::Update() {
    GameScript* game = GameScript::instance->get();
    if (!game) return;
    // The player objects' link walk asks only the entries before their own, so the entry that
    // comes last would never learn that it is the local player's; each entry asks itself.
    CheckIfMine();
    bool artist = game->userTurnIndex == userIndex;
    if (artist && !isMyTurn) {
        isMyTurn = true;
        DesignMyturn();
    } else if (!artist && isMyTurn) {
        isMyTurn = false;
        DesignNormal();
    }
}

void FriendScript::ApplyDesign(Design design, const std::shared_ptr<Sprite>& bg, Color textColour) {
    design_ = design;
    if (background) background->sprite = bg;
    if (txtUsername) txtUsername->color = textColour;
    if (txtScore) txtScore->color = textColour;
}

void FriendScript::DesignNormal() {
    ApplyDesign(Design::Normal, normalBG, {1, 1, 1, 1});
}
void FriendScript::DesignMyturn() {
    ApplyDesign(Design::Drawing, guessedBG, colorDrawing);
}
void FriendScript::DesignGuessed() {
    ApplyDesign(Design::Guessed, guessedBG, {1, 1, 1, 1});
}

bool FriendScript::IsMine() const {
    const NetPlayer* local = Network::Of(runtime()).LocalPlayer();
    return local && local->actorNumber == userIndex;
}

void FriendScript::CheckIfMine() {
    if (!imgGif) return;
    imgGif->gameObject().SetActive(IsMine() && !gifHidden_);
}

void FriendScript::ShowGif(bool on) {
    gifHidden_ = !on;
    CheckIfMine();
}

void FriendScript::PlayEmoji(int ID) {
    if (!canSendEmoji) return;
    if (IsMine()) ShowGif(false);
    btnEmojiTapped(ID);
    if (GameScript* game = GameScript::instance->get()) game->PlayEmojiForPlayer(ID);
    canSendEmoji = false;
    StartTask("EnablecanSendEmoji", EnablecanSendEmoji());
}

Task FriendScript::EnablecanSendEmoji() {
    co_await Seconds(5);
    canSendEmoji = true;
    if (!emojiPanel || emojiPanel->localScale.y == 0) ShowGif(true);
}

namespace {
// The animator trigger of each emoticon ID, 1 to 9.
constexpr std::array<const char*, 9> kTriggers = {"bling",   "Donkey", "bomb2", "laugh", "redCard",
                                                  "suicide", "Fart",   "Sleep", "Tarzan"};
}  // namespace

void FriendScript::btnEmojiTapped(int ID) {
    if (emojiHolder)
        if (auto* pop = emojiHolder->GetComponent<TweenScale>()) {
            pop->ResetToBeginning();
            pop->PlayForward();
        }
    StopTask("CloseEmoji");
    StartTask("CloseEmoji", CloseEmoji());
    if (!animEmoji) return;
    bool known = ID >= 1 && ID <= 9;
    if (auto* face = animEmoji->GetComponent<Image>()) face->SetEnabled(known);
    if (known) animEmoji->SetTrigger(kTriggers[ID - 1]);
}

Task FriendScript::CloseEmoji() {
    co_await Seconds(4);
    if (emojiHolder)
        if (auto* pop = emojiHolder->GetComponent<TweenScale>()) pop->PlayReverse();
    if (IsMine()) ShowGif(true);
}

void FriendScript::MuteButtonTapped() {
    SetMuted(!isMuted);
    if (PlayerScript* player = playerScript.get()) player->Mute(isMuted);
}

void FriendScript::ShowEmojiesPanel() {
    const NetPlayer* local = Network::Of(runtime()).LocalPlayer();
    if (!local || local->actorNumber != userIndex) return;
    if (GameScript* game = GameScript::instance->get()) game->ShowEmojiesPanel();
}

void FriendScript::SetMicAvailable(bool available) {
    if (available == micAvailable_) return;
    micAvailable_ = available;
    if (btnMic)
        if (auto* image = btnMic->GetComponent<Image>()) image->color.a = available ? 1 : 0.35f;
}

void FriendScript::SetMuted(bool shouldMute) {
    isMuted = shouldMute;
    if (btnMic)
        if (auto* image = btnMic->GetComponent<Image>())
            image->sprite = isMuted ? imgMuted : imgUnmuted;
}

}  // namespace pendrix
