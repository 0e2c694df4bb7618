// One button of the emoticon panel.
#pragma once

#include "platform/engine.h"

namespace pendrix {

class FriendScript;

class EmoticonScript : public Component {
  public:
    // The local player's panel entry, found on the first tap and kept.
    Ref<FriendScript> friendScript;

    // Sends emoticon ID from the local player's entry and closes the panel; with no entry yet
    // the tap does nothing.
    void btnEmojiTapped(int ID);
};

}  // namespace pendrix
