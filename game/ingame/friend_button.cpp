#include "ingame/friend_button.h"

#include "round/player_script.h"

namespace pendrix {

void FriendButton::Setvalues() {
    if (kingImg) kingImg->SetActive(isKing);
    if (kingFrame) kingFrame->SetActive(isKing);
    if (btnKick) btnKick->gameObject().SetActive(false);
    if (btnMute) btnMute->gameObject().SetActive(false);
}

// The player object decides what the state really is (its own microphone stays off without a
// voice room), and the image shows that.
void FriendButton::Mute() {
    isMuted = true;
    ApplyToPlayer();
}

void FriendButton::UnMute() {
    isMuted = false;
    ApplyToPlayer();
}

void FriendButton::MuteButtonTapped() {
    isMuted = !isMuted;
    ApplyToPlayer();
}

void FriendButton::ApplyToPlayer() {
    if (PlayerScript* player = playerScript.get()) {
        player->Mute(isMuted);
        isMuted = player->ShownMuted();
    }
    ShowMuteImage();
}

void FriendButton::ShowMuteImage() {
    if (btnMute)
        if (auto* image = btnMute->GetComponent<Image>())
            image->sprite = isMuted ? imgMuted : imgUnmuted;
}

}  // namespace pendrix
