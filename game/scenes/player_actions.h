// What a tap on another player's entry offers during a game: muting that player's lines in this
// client's feed, and a vote to remove the player (round/kick_vote.h). One small card under the
// row of entries; a second tap, its close button or the player leaving closes it.
#pragma once

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class GameScript;

class PlayerActions : public Component {
  public:
    Ref<GameObject> card;
    Ref<Label> txtName;
    Ref<Label> txtMute;
    Ref<Label> txtVote;
    Ref<Button> btnVote;
    Ref<GameScript> game;

    // Opens the card for `actor` under the entry at `x`, or closes it when it is open for them.
    void Toggle(int actor, float x);
    void Close();
    void ToggleMute();
    void Vote();
    void Update() override;
    int actor() const { return actor_; }

  private:
    int actor_ = 0;
};

PlayerActions& BuildPlayerActions(Runtime& rt, GameScript& game);

}  // namespace pendrix
