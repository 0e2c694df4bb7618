// The relay backends of a runtime: its multiplayer service and its voice service, both over
// links that `links` makes, WebSocket links to a real relay when none are given. The programs
// install them at start; the simulation tests install them over in-memory links.
#pragma once

#include "platform/relay/network.h"

namespace pendrix {

void InstallRelayBackends(Runtime& runtime, RelayNetwork::LinkFactory links = {});

}  // namespace pendrix
