// The end of the game: the winning-score test on the master client, the winner notice, and the
// final standings with the lifetime score.
#include "audio/sound_manager.h"
#include "ingame/final_score_script.h"
#include "ingame/players_script.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "round/scoring.h"

namespace pendrix {

void GameScript::CheckIfRoundEnded() {
    if (view_) calls::Send<calls::RPCCheckIfRoundEnded>(view_.get(), RpcTarget::MasterClient);
}

// The test is made twice per score (at once and a second later), and either may see the
// winning total, so a second end notice is expected and ignored by every client.
void GameScript::RPCCheckIfRoundEnded() {
    if (didGameEnd) return;
    auto* engine = GameEngine::instance->get();
    int winningScore = engine ? engine->MaxRoundScore : 1000;
    for (GameObject* object : FindPlayerObjects(runtime())) {
        if (object->GetComponent<PlayerScript>()->score >= winningScore) {
            if (view_) calls::Send<calls::RPCGameEnded>(view_.get(), RpcTarget::All);
            return;
        }
    }
}

void GameScript::RPCGameEnded() {
    if (didGameEnd) return;
    didGameEnd = true;
    if (links.AlbumTurnEnded) links.AlbumTurnEnded();
    DeactivateGuessField();
    if (auto* networkLobby = NetworkLobby::lobby->get()) {
        gameEndedCanvas = networkLobby->ShowInfo("We have a winner!");
        if (SoundManager* sounds = SoundManager::instance->get()) sounds->PlayWinnerSound();
        Invoke("HideWinner", 2, [this] {
            if (gameEndedCanvas) runtime().Destroy(*gameEndedCanvas);
        });
    }
    Invoke("ShowFinalScene", 3, [this] { ShowFinalScene(); });
}

void GameScript::ForceEndGame() {
    DeactivateGuessField();
    if (view_) calls::Send<calls::RPCGameEnded>(view_.get(), RpcTarget::All);
}

void GameScript::ShowFinalScene() {
    DeactivateGuessField();
    std::vector<PlayerScore> list = CollectPlayerScores(runtime(), true);
    Preferences& prefs = runtime().prefs();
    int gamePoints = myPlayerScript ? myPlayerScript->score : 0;
    int total = SaturatingAdd(prefs.GetInt("Score"), gamePoints);
    prefs.SetInt("Score", total);
    if (services) services->SetScore();
    LogLine("New Score:" + std::to_string(total));
    if (FinalScoreScript* screen = finalScoreScript.get()) {
        screen->gameObject().SetActive(true);
        screen->ShowFinalScore(std::move(list));
    }
}

}  // namespace pendrix
