/*
 * Keeps one engine per runtime listening to room events and moves the player between scenes. Room
 * setup and game start go through the network's level loading, while returns to the menu load the
 * scene on this client alone. When a departure leaves fewer than two players in the "Game" scene,
 * it clears the temporary panels and hands over to GameScript to end the game.
 */
#include "round/game_engine.h"

#include "ingame/final_score_script.h"
#include "profile/profile_images.h"
#include "rooms/network_lobby.h"
#include "round/game_script.h"
#include "words/pick_a_word_script.h"

namespace pendrix {

void GameEngine::Awake() {
    duplicate_ = !KeepSingleInstance(instance, *this);
}

void GameEngine::OnEnable() {
    // Relies on Awake having set duplicate_ first: a duplicate never registers, so a departure is
    // not handled twice. listening_ keeps registration and removal paired, which lets OnDestroy
    // call OnDisable again harmlessly.
    if (duplicate_ || listening_) return;
    Network::Of(runtime()).AddCallbackTarget(this);
    listening_ = true;
}

void GameEngine::OnDisable() {
    if (!listening_) return;
    Network::Of(runtime()).RemoveCallbackTarget(this);
    listening_ = false;
}

void GameEngine::OnDestroy() {
    OnDisable();
}

// Stays in the room: from the final screen the room has been left already, and from a running
// game the player only leaves the screen.
void GameEngine::BackToLobby() {
    Network& net = Network::Of(runtime());
    if (const NetPlayer* local = net.LocalPlayer(); local && net.InRoom())
        net.DestroyPlayerObjects(local->actorNumber);
    if (GameScript* game = GameScript::instance->get()) runtime().Destroy(game->gameObject());
    runtime().LoadScene("Menu");
}

// The master client loads; the others follow through the scene synchronisation.
void GameEngine::ShowRoomOptions() {
    Network::Of(runtime()).LoadLevel("RoomOptions");
}

void GameEngine::StartGame() {
    Network::Of(runtime()).LoadLevel("Game");
}

void GameEngine::ShowMenu() {
    LogLine("show menu function");
    if (auto* networkLobby = NetworkLobby::lobby->get()) networkLobby->JoinToLobby();
    runtime().LoadScene("Menu");
}

void GameEngine::GetWords() {
    if (services) services->GetWords(40);
}

void GameEngine::SetMyInfo() {
    // fullname is a stored copy, so call this again after changing either name.
    myPlayer.fullname = myPlayer.firstname + " " + myPlayer.lastname;
}

void GameEngine::destroyDisplays() {
    GameScript* game = GameScript::instance->get();
    if (game && game->infoCanvas) runtime().Destroy(*game->infoCanvas);
    auto* networkLobby = NetworkLobby::lobby->get();
    if (networkLobby && networkLobby->clone) {
        // Stops the word-choice wait among the game's tasks, which could otherwise still pick a
        // random word after its panel is gone.
        if (game) game->StopAllTasks();
        runtime().Destroy(networkLobby->clone->gameObject());
    }
}

void GameEngine::OnPlayerEnteredRoom(const NetPlayer&) {
    LogLine("New Player Joined");
}

void GameEngine::OnPlayerLeftRoom(const NetPlayer& player) {
    Network& net = Network::Of(runtime());
    const NetRoom* room = net.CurrentRoom();
    const NetPlayer* local = net.LocalPlayer();
    int playersLeft = room ? room->playerCount() : 0;
    // With three players, one leaving gives 2 and play goes on; with two, it gives 1 and the game
    // ends. No room counts as 0.
    if (playersLeft >= 2 || runtime().activeScene() != "Game") return;
    if (local && player.userId == local->userId) {
        LogLine("show menu");
        destroyDisplays();
        ShowMenu();
        return;
    }
    FinalScoreScript* finalScreen = FinalScoreScript::instance->get();
    // A final screen already showing stays as it is; the game is not ended a second time.
    if (finalScreen && finalScreen->isOnScreen) return;
    GameScript* game = GameScript::instance->get();
    if (game && game->finalScoreScript && game->finalScoreScript->isOnScreen) return;
    LogLine("ForceEnd");
    destroyDisplays();
    if (game) game->ForceEndGame();
}

GameEngine& CreateGameEngine(Runtime& runtime) {
    GameObject& object = runtime.CreateObject("GameEngine");
    auto& services = object.AddComponent<Services>();
    auto& engine = object.AddComponent<GameEngine>();
    engine.services = &services;
    engine.profileImages = MakeProfileImages();
    return engine;
}

}  // namespace pendrix
