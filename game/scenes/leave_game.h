// The way out of a running game: a leave button on the game screen and Escape, both asking
// first ("Leave this game?"); leaving takes the player out of the room and back to the menu.
// Escape on the question answers "Stay"; on the final scores it goes back to the menu.
#pragma once

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class GameScript;

class LeaveGame : public Component {
  public:
    Ref<GameObject> question;  // hidden until asked
    Ref<Button> btnLeave;

    void Update() override;
    void Ask();
    void Stay();
    void Leave();
    bool asking() const { return question && question->activeSelf(); }
};

// The leave button at the foot of the screen and the question above everything.
LeaveGame& BuildLeaveGame(Runtime& runtime, GameObject& root);

}  // namespace pendrix
