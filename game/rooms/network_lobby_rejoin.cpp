// The way back into a running game. The relay hands every member a pass at its join and keeps
// its place for three minutes after it leaves; the pass outlives the connection, so a client
// whose link ended still holds it when the link comes back.
#include <algorithm>

#include "rooms/network_lobby.h"
#include "round/game_script.h"

namespace pendrix {

void NetworkLobby::NoteLeavingGame(bool linkLost) {
    GameScript* game = GameScript::instance->get();
    std::optional<NetRejoinPass> pass = net().RejoinPass();
    const NetRoom* room = net().CurrentRoom();
    // A game that has ended, or a room other than the pass's, has no place to go back to.
    if (!game || game->didGameEnd || !pass || (room && room->name != pass->room)) {
        ForgetRejoin();
        return;
    }
    rejoinPass_ = pass;
    rejoinUntil_ = runtime().time() + kRejoinWindowSeconds;
    rejoinAtOnce_ = linkLost;
    LogLine("The way back into room " + pass->room + " is open");
}

bool NetworkLobby::CanRejoin() const {
    return rejoinPass_ && runtime().time() < rejoinUntil_ && !net().InRoom();
}

double NetworkLobby::rejoinSecondsLeft() const {
    return CanRejoin() ? rejoinUntil_ - runtime().time() : 0;
}

std::string NetworkLobby::RejoinRoomName() const {
    return rejoinPass_ ? rejoinPass_->room : std::string();
}

void NetworkLobby::Rejoin() {
    if (!CanRejoin() || rejoining_) return;
    rejoinAtOnce_ = false;
    rejoining_ = net().RejoinRoom(*rejoinPass_);
    LogLine(rejoining_ ? "Rejoining room " + rejoinPass_->room : "Rejoin not sent");
}

void NetworkLobby::ForgetRejoin() {
    rejoinPass_.reset();
    rejoinAtOnce_ = false;
    rejoining_ = false;
}

bool NetworkLobby::RejoinFailed() {
    if (!rejoining_) return false;
    LogLine("Could not get back into room " + RejoinRoomName());
    ForgetRejoin();
    ShowInfoMessage("That game has ended or your place in it has gone");
    return true;
}

bool NetworkLobby::WasRemovedFrom(const std::string& room) const {
    return std::find(removedFrom_.begin(), removedFrom_.end(), room) != removedFrom_.end();
}

void NetworkLobby::OnRemovedFromRoom(const std::string& room) {
    LogLine("Taken out of room " + room);
    ForgetRejoin();
    if (!WasRemovedFrom(room)) removedFrom_.push_back(room);
    const std::string& scene = runtime().activeScene();
    if (scene == "RoomOptions" || scene == "Game") runtime().LoadScene("Menu");
    ShowInfoMessage("You were removed from the room");
}

}  // namespace pendrix
