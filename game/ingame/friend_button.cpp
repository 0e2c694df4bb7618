#include "ingame/friend_button.h"

namespace pendrix {

void FriendButton::Setvalues() {
    if (kingImg) kingImg->SetActive(isKing);
    if (kingFrame) kingFrame->SetActive(isKing);
    if (btnKick) btnKick->gameObject().SetActive(false);
    if (btnMute) btnMute->gameObject().SetActive(false);
}

// The voice side of muting (the player object's own Mute) arrives with the voice chat.
void FriendButton::Mute() {
    isMuted = true;
    ShowMuteImage();
}

void FriendButton::UnMute() {
    isMuted = false;
    ShowMuteImage();
}

void FriendButton::MuteButtonTapped() {
    isMuted = !isMuted;
    ShowMuteImage();
}

void FriendButton::ShowMuteImage() {
    if (btnMute)
        if (auto* image = btnMute->GetComponent<Image>())
            image->sprite = isMuted ? imgMuted : imgUnmuted;
}

}  // namespace pendrix
