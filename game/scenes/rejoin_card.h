// The menu's card for the way back into a running game: shown while the connection owner holds
// a pass that is still good, with the room's name and the time left; its button rejoins.
#pragma once

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class RejoinCard : public Component {
  public:
    Ref<GameObject> card;
    Ref<Label> txtRoom;
    Ref<Label> txtTimeLeft;
    void Update() override;
};

void BuildRejoinCard(Runtime& rt, GameObject& screen);

}  // namespace pendrix
