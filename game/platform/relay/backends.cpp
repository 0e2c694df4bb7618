/*
 * Installs the multiplayer service first and then the voice service on a runtime, from one shared
 * link factory.
 */
#include "platform/relay/backends.h"

#include "platform/relay/relay_voice.h"

namespace pendrix {

void InstallRelayBackends(Runtime& runtime, RelayNetwork::LinkFactory links) {
    if (!links) links = RelayNetwork::WebSocketLinks(runtime);
    RelayNetwork::Install(runtime, links);
    RelayVoice::Install(runtime, links);
}

}  // namespace pendrix
