#include "ingame/friend_script.h"

#include "platform/multiplayer.h"
#include "round/game_script.h"

namespace pendrix {

void FriendScript::Awake() {
    if (imgGif) imgGif->gameObject().SetActive(false);
    DesignNormal();
    if (btnMic) btnMic->gameObject().SetActive(false);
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

void FriendScript::CheckIfMine() {
    if (!imgGif) return;
    const NetPlayer* local = Network::Of(runtime()).LocalPlayer();
    imgGif->gameObject().SetActive(local && local->actorNumber == userIndex);
}

void FriendScript::MuteButtonTapped() {
    SetMuted(!isMuted);
}

void FriendScript::ShowEmojiesPanel() {
    const NetPlayer* local = Network::Of(runtime()).LocalPlayer();
    if (!local || local->actorNumber != userIndex) return;
    if (GameScript* game = GameScript::instance->get()) game->ShowEmojiesPanel();
}

void FriendScript::SetMuted(bool shouldMute) {
    isMuted = shouldMute;
    if (btnMic)
        if (auto* image = btnMic->GetComponent<Image>())
            image->sprite = isMuted ? imgMuted : imgUnmuted;
}

}  // namespace pendrix
