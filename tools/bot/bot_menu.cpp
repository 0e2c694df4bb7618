/*
 * Builds a small menu scene in code and registers it under "Menu". RegisterBotMenu hands BuildMenu
 * to the runtime as the scene's builder, so the objects are made when the scene is loaded, not
 * when it is registered. BuildMenu then wires a LobbyScript to the input field and the twelve
 * labels it creates, since the script refers to them by pointer.
 */
#include "bot_menu.h"

#include "audio/sound_manager.h"
#include "platform/toolkit.h"
#include "rooms/lobby_script.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"

namespace pendrix::bot {

namespace {

// The label's object becomes a child of parent; the reference returned lets BuildMenu store the
// component's address in the script.
Label& Choice(Runtime& runtime, GameObject& parent, const char* name) {
    return runtime.CreateObject(name, &parent).AddComponent<Label>();
}

// Every load brings new copies of the long-lived objects; they remove themselves when the first
// ones are still there, as in the game's own menu.
void BuildMenu(Runtime& runtime) {
    EnableUi(runtime);
    CreateGameEngine(runtime);
    CreateNetworkLobby(runtime);
    runtime.CreateObject("SoundManager").AddComponent<SoundManager>();

    GameObject& screen = runtime.CreateObject("CreateGameScreen");
    auto& lobby = screen.AddComponent<LobbyScript>();
    lobby.txtRoomName = &runtime.CreateObject("txtRoomName", &screen).AddComponent<InputField>();
    lobby.txtRoomName->characterLimit = 24;
    lobby.txtWinning1 = &Choice(runtime, screen, "txtWinning1");
    lobby.txtWinning2 = &Choice(runtime, screen, "txtWinning2");
    lobby.txtWinning3 = &Choice(runtime, screen, "txtWinning3");
    lobby.txtWinning4 = &Choice(runtime, screen, "txtWinning4");
    lobby.txtDrawing1 = &Choice(runtime, screen, "txtDrawing1");
    lobby.txtDrawing2 = &Choice(runtime, screen, "txtDrawing2");
    lobby.txtDrawing3 = &Choice(runtime, screen, "txtDrawing3");
    lobby.txtDrawing4 = &Choice(runtime, screen, "txtDrawing4");
    lobby.txtLang1 = &Choice(runtime, screen, "txtLang1");
    lobby.txtLang2 = &Choice(runtime, screen, "txtLang2");
    lobby.txtLang3 = &Choice(runtime, screen, "txtLang3");
    lobby.txtLang4 = &Choice(runtime, screen, "txtLang4");
}

}  // namespace

void RegisterBotMenu(Runtime& runtime) {
    // A "Menu" that is already registered is kept, so a second call changes nothing.
    if (!runtime.HasScene("Menu")) runtime.RegisterScene("Menu", BuildMenu);
}

}  // namespace pendrix::bot
