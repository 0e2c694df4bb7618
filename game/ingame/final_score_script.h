// The final score screen: the room's standings once the game is over. It leaves the room three
// seconds after it is filled and stays until the player goes back to the menu.
#pragma once

#include <string>
#include <vector>

#include "ingame/players_script.h"
#include "platform/engine.h"

namespace pendrix {

class FinalScoreScript : public Component {
  public:
    static inline PerRuntime<Ref<FinalScoreScript>> instance;

    // One row per rank, each with its rank display (RankItemScript) and a slide-in tween.
    std::vector<Ref<GameObject>> rankItems;
    bool isOnScreen = false;
    // The standings as last shown, best first.
    std::vector<PlayerScore> shownScores;
    // The room of the game these scores end, kept past leaving it.
    std::string finishedRoom;
    bool finishedWithHints = false;

    void ShowFinalScore(std::vector<PlayerScore> list);
    void leaveRoom();
    void BackToLobby();
    // Back to the menu, heading for the next game of the same people and settings.
    void PlayAgain();
};

}  // namespace pendrix
