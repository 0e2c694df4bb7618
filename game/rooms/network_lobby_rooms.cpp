// The room operations of NetworkLobby: creating a room with its settings, joining one by name or
// at random, and this client's player object once it is in a room. Failed requests are only
// logged; a room-list entry that cannot be joined (it filled up, it closed) falls back to a random
// room, while a room the player named is joined or reported missing.
#include <utility>

#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "round/player_script.h"

namespace pendrix {

void NetworkLobby::CreateRoom(const std::string& roomName, const std::string& lang,
                              int profileImageID, int score, int time) {
    NetRoomOptions options;
    options.isVisible = true;
    options.isOpen = true;
    options.maxPlayers = 5;
    options.customProperties = {
        {"roomImg", NetValue(int32_t{profileImageID})},
        {"Lang", NetValue(lang)},
        {"Score", NetValue(int32_t{score})},
        {"Time", NetValue(int32_t{time})},
    };
    options.propertiesListedInLobby = {"roomImg", "Lang", "Score", "Time"};
    // Beyond the four above, which keep their meaning: a client without the option ignores it.
    GameEngine* engine = GameEngine::instance->get();
    if (engine && engine->letterHints) {
        options.customProperties[kLetterHintsProperty] = NetValue(int32_t{1});
        options.propertiesListedInLobby.push_back(kLetterHintsProperty);
    }
    if (!net().CreateRoom(roomName, options)) LogLine("Room Created Failed!!!");
}

void NetworkLobby::OnJoinRandomClicked() {
    if (!net().JoinRandomRoom()) LogLine("Failed to join a room");
}

void NetworkLobby::OnJoinRoom(const NetRoomInfo& roomInfo) {
    namedJoin_ = false;
    if (WasRemovedFrom(roomInfo.name)) return ShowInfoMessage("You were removed from that room");
    if (!net().JoinRoom(roomInfo.name)) {
        LogLine("failed joining room");
        OnJoinRandomClicked();
    }
}

void NetworkLobby::CreatePlayer() {
    if (!net().Instantiate(kNetworkPlayerTemplate, gameObject().WorldPosition())) {
        LogLine("Player not created: not in a room");
        return;
    }
    LogLine("Player Created");
}

void NetworkLobby::OnCreatedRoom() {
    LogLine("Room Created");
}

void NetworkLobby::OnCreateRoomFailed(int code, const std::string&) {
    if (PlayAgainCreateFailed(code)) return;
    LogLine("Room Created Failed!!!");
}

void NetworkLobby::OnJoinedRoom() {
    ForgetRejoin();
    again_.reset();
    const NetRoom* room = net().CurrentRoom();
    LogLine("Room joined" + (room ? room->name : std::string()));
    Invoke("CreatePlayer", 2, [this] { CreatePlayer(); });
    if (net().IsMasterClient())
        if (GameEngine* engine = GameEngine::instance->get()) engine->ShowRoomOptions();
}

// A player object due for a room that has been left would land in the next room instead.
void NetworkLobby::OnLeftRoom() {
    CancelInvoke("CreatePlayer");
}

void NetworkLobby::JoinNamedRoom(const std::string& roomName) {
    if (WasRemovedFrom(roomName)) return ShowInfoMessage("You were removed from that room");
    namedJoin_ = true;
    if (!net().JoinRoom(roomName)) LogLine("failed joining room " + roomName);
}

void NetworkLobby::OnJoinRoomFailed(int code, const std::string& message) {
    if (RejoinFailed() || PlayAgainJoinFailed(code)) return;
    if (std::exchange(namedJoin_, false)) {
        LogLine("failed joining room: " + message);
        return;
    }
    LogLine("failed joining room");
    OnJoinRandomClicked();
}

void NetworkLobby::OnJoinRandomFailed(int, const std::string&) {
    LogLine("Failed to join a room");
}

}  // namespace pendrix
