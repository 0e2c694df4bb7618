// One entry of the waiting room's player list: name, picture, the crown of the room's master
// client, and the (hidden) kick and mute buttons.
#pragma once

#include <memory>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class PlayerScript;

class FriendButton : public Component {
  public:
    Ref<Label> txtName;
    Ref<Image> profileImage;
    Ref<Button> btnKick;
    Ref<GameObject> kingImg;
    Ref<GameObject> kingFrame;
    // Shown while the entry's player is a bot.
    Ref<GameObject> botBadge;
    bool isKing = false;
    int userIndex = 0;
    Ref<Button> btnMute;
    bool isMuted = true;
    std::shared_ptr<Sprite> imgMuted;
    std::shared_ptr<Sprite> imgUnmuted;
    Ref<PlayerScript> playerScript;

    void Setvalues();
    void Mute();
    void UnMute();
    void MuteButtonTapped();

  private:
    void ShowMuteImage();
    void ApplyToPlayer();
};

}  // namespace pendrix
