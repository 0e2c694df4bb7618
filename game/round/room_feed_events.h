// The relay's notices of a room as lines of its feed: who came, who left, who was taken out.
// One on each scene of a room (the waiting room and the game); entering another room empties
// the feed.
#pragma once

#include "platform/engine.h"
#include "platform/multiplayer.h"

namespace pendrix {

class RoomFeedEvents : public Component, public NetCallbacks {
  public:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override { OnDisable(); }
    void Start() override;

    void OnPlayerEnteredRoom(const NetPlayer& player) override;
    void OnPlayerLeftRoom(const NetPlayer& player) override;

  private:
    bool listening_ = false;
};

}  // namespace pendrix
