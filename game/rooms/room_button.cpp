/*
 * Turns a tap on a room row into a join request, setting the nickname first because the request
 * goes out under it.
 */
#include "rooms/room_button.h"

#include "frontend/menu_script.h"
#include "rooms/network_lobby.h"

namespace pendrix {

void RoomButton::JoinRoom() {
    MenuScript* menu = MenuScript::instance->get();
    NetworkLobby* lobby = NetworkLobby::lobby->get();
    if (!lobby) return;
    if (menu && menu->inputUsername) Network::Of(runtime()).SetNickName(menu->inputUsername->text);
    lobby->OnJoinRoom(roomInfo);
}

}  // namespace pendrix
