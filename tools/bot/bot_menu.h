// A headless "Menu" for bots while the game has none of its own: the long-lived objects (game
// context, connection owner, sound manager) and the create-game screen with its room name field
// and choices, which is all a bot's hand uses of the menu.
#pragma once

#include "platform/engine.h"

namespace pendrix::bot {

void RegisterBotMenu(Runtime& runtime);

}  // namespace pendrix::bot
