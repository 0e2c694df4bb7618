/*
 * Passes a tap to the local player's entry, then calls the game's panel method even if the entry
 * ignores the emoticon during its pause.
 */
#include "ingame/emoticon_script.h"

#include "ingame/friend_script.h"
#include "round/game_script.h"
#include "round/player_script.h"

namespace pendrix {

void EmoticonScript::btnEmojiTapped(int ID) {
    GameScript* game = GameScript::instance->get();
    if (!friendScript && game && game->myPlayerScript)
        friendScript = game->myPlayerScript->friendScript;
    if (!friendScript) return;
    friendScript->PlayEmoji(ID);
    if (game) game->ShowEmojiesPanel();
}

}  // namespace pendrix
