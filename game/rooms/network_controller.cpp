/*
 * Listens for network callbacks while enabled, so that the connection begun in Start can lead on
 * to joining a random room.
 */
#include "rooms/network_controller.h"

namespace pendrix {

void NetworkController::OnEnable() {
    // The flag pairs each registration with one removal, so OnDestroy can safely repeat OnDisable.
    if (listening_) return;
    Network::Of(runtime()).AddCallbackTarget(this);
    listening_ = true;
}

void NetworkController::OnDisable() {
    if (!listening_) return;
    Network::Of(runtime()).RemoveCallbackTarget(this);
    listening_ = false;
}

void NetworkController::OnDestroy() {
    OnDisable();
}

void NetworkController::Start() {
    LogLine("Connecting to server!");
    Network::Of(runtime()).ConnectUsingSettings();
}

void NetworkController::OnConnectedToMaster() {
    Network& net = Network::Of(runtime());
    LogLine("We are now connected to the masterclient " + net.CloudRegion());
    net.JoinRandomRoom();
}

}  // namespace pendrix
