// Chat in a room. In the waiting room and between turns everyone talks to everyone; while a
// turn's word is drawn the artist and the players who guessed it talk among themselves, and the
// others' lines are guesses (the master client puts the wrong ones in the feed).
//
// A line travels as RPCChat on its author's own player object, so the relay's stamp says who
// wrote it. While a word is drawn the author sends it to each player who knows the word alone
// (calls::SendTo): the others never receive it. Every receiver checks the author again against
// what it knows of the turn, bounds the text and the author's rate, hides the room's hidden
// words and leaves out the players it muted; a line that fails is dropped with one log line.
#pragma once

#include <string>

#include "calls/remote_calls.h"

namespace pendrix {

class Runtime;
class PlayerScript;

// The local player may chat now (else what it types is a guess).
bool MayChatNow(Runtime& runtime);
// Sends a line as the local player; false when it was not sent (empty, too long, too fast, or
// no player object yet), with a notice in the feed for a line that came too fast.
bool SendChat(Runtime& runtime, const std::string& text);
// RPCChat as it reached `author`'s copy of the player object.
void ReceiveChat(PlayerScript& author, const RpcCall& call, const std::string& text);

}  // namespace pendrix
