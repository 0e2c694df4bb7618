// The standings of the game screen: after every score announcement the panel entries slide to
// the horizontal positions of their players' ranks.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

class FriendScript;

struct PlayerScore {
    int Index = 0;  // actor number
    std::string name;
    int score = 0;
    int profileID = 0;  // profile picture number, from 1; 0 where not filled
    bool isBot = false;
};

class PlayersScript : public Component {
  public:
    std::vector<Ref<FriendScript>> friendScripts;
    // Horizontal positions of ranks 1 to 5.
    std::array<float, 5> rankPositions{-440, -220, 0, 220, 440};

    void CheckSorting();
    void SortRanks(std::vector<PlayerScore> list);
    FriendScript* GetFriendScript(int userIDx) const;
    void AnimatePosition(FriendScript& entry);
};

// The players as their objects on this client hold them, in the order of the tag search.
std::vector<PlayerScore> CollectPlayerScores(Runtime& runtime, bool withProfile);

// Stable, highest score first.
void SortByScore(std::vector<PlayerScore>& list);

}  // namespace pendrix
