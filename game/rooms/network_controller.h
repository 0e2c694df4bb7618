// A minimal stand-alone connector: connects at start and joins a random room once connected.
// The menu flow does not use it; it connects through NetworkLobby.
#pragma once

#include "platform/engine.h"
#include "platform/multiplayer.h"

namespace pendrix {

class NetworkController : public Component, public NetCallbacks {
  public:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Start() override;
    void OnConnectedToMaster() override;

  private:
    bool listening_ = false;
};

}  // namespace pendrix
