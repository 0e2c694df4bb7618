#include "ingame/guess_input.h"

#include "frontend/notification_script.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "round/room_chat.h"

namespace pendrix {

namespace {

void ShowSlowDown(Runtime& runtime) {
    GameObject* banner =
        runtime.Instantiate(kNotificationTemplate, runtime.FindWithTag("NotificationCanvas"));
    if (!banner) return;
    if (auto* script = banner->GetComponent<NotificationScript>())
        if (script->txtNotification) script->txtNotification->text = kSlowDownText;
    banner->SetActive(true);
}

}  // namespace

// By value: the word is often the field's own text, which is emptied first. A guess over the
// master client's pace would be dropped there: it stays in the field to send again, and the
// first of a burst brings a banner that says to slow down.
void SendWord(GameScript& game, std::string word) {
    PlayerScript* me = game.myPlayerScript.get();
    if (me && game.view() && !word.empty()) {
        GuessBudget::Outcome outcome = game.myGuesses.Take(game.runtime().time());
        if (outcome != GuessBudget::Outcome::Taken) {
            if (outcome == GuessBudget::Outcome::FirstRefused) ShowSlowDown(game.runtime());
            ShowKeyboard(game, true);
            // Enter sends it again; typing replaces it.
            if (game.txtInput) game.txtInput->SelectAll();
            return;
        }
    }
    if (game.txtInput) game.txtInput->SetTextWithoutNotify("");
    ShowKeyboard(game, true);
    if (!me || !game.view()) {
        LogLine("Guess not sent: the local player is not known yet");
        return;
    }
    // Once the word is guessed the field talks to the others who know it; the master client
    // would not take the word from this player again anyway.
    if (me->didGuessRoundWord && game.IsDrawing()) {
        SendChat(game.runtime(), word);
        return;
    }
    calls::Send<calls::RPCCheckIfWordCorrect>(game.view(), RpcTarget::MasterClient, word,
                                              me->userIndex);
}

void ShowKeyboard(GameScript& game, bool shouldShow) {
    InputField* field = game.txtInput.get();
    GameObject* holder = game.inputGameobject.get();
    // Without a local player the artist is unknown, so the field is not offered.
    PlayerScript* me = game.myPlayerScript.get();
    bool guesser = me && me->userIndex != game.userTurnIndex;
    bool iPhone = game.runtime().platform().kind == PlatformKind::IPhonePlayer;
    if (holder) holder->localScale = (!iPhone || game.didGameEnd) ? Vec3{1, 1, 1} : Vec3{0, 0, 0};
    if (!field) return;
    if (shouldShow && guesser) {
        field->interactable = true;
        field->ActivateInputField();
        return;
    }
    field->DeactivateInputField();
    field->interactable = false;
}

}  // namespace pendrix
