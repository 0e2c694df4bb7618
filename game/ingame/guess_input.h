// The guess field's two operations of the game controller: sending one guess to the master
// client, and showing and focusing the field for a guesser or disabling it for the artist.
// The scene binds the controller's ShowKeyboard link and the field's Enter to them.
#pragma once

#include <string>

namespace pendrix {

class GameScript;

// Empties the field, keeps it focused for the next guess and sends the guess unchanged (an
// empty text too: the master client judges it). A guess over the pace the master client takes
// (GuessBudget) stays in the field and is not sent; the first of a burst shows kSlowDownText.
void SendWord(GameScript& game, std::string word);
inline constexpr const char* kSlowDownText = "Slow down! One guess at a time";

// On an iPhone while the game runs the field stays invisible (its holder at scale zero) but is
// still focused for a guesser, so the device keyboard types into it; elsewhere, and after the
// game, the holder is shown. The artist's field, or one not to be shown, is disabled.
void ShowKeyboard(GameScript& game, bool shouldShow);

}  // namespace pendrix
