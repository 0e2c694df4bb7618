// One row of the menu's room list: the room's picture, name, players, language, winning score and
// drawing time. Tapping it joins that room under the name in the menu's username field.
#pragma once

#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"

namespace pendrix {

class RoomButton : public Component {
  public:
    Ref<Image> roomImage;
    Ref<Label> txtName;
    Ref<Label> txtNumber;
    Ref<Label> txtScore;
    Ref<Label> txtLang;
    Ref<Label> txttime;
    // The room option "Letter hints", shown when the room has it.
    Ref<GameObject> tagHints;
    NetRoomInfo roomInfo;

    void JoinRoom();
};

}  // namespace pendrix
