// The game's side of the room feed: what the master client's judgement puts there (wrong guesses
// for everyone, "close!" for the guesser alone), who guessed the word, the word at the end of a
// turn and the points of the turn. Lives on the game controller's object and handles the Feed
// calls of its view.
//
// Trust: the wrong guesses and the close hint are believed only from the current master client,
// so a client cannot put words in another player's mouth; the guessed lines and the points come
// from the master client's awards (RPCAddUserScore), which GameScript has already checked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "calls/remote_calls.h"
#include "platform/engine.h"

namespace pendrix {

class GameFeed : public Component {
  public:
    void Awake() override;

    // On the master client, for a guess it judged wrong: a guess one edit from the word goes to
    // its guesser only, one that holds the word goes nowhere, the rest to everyone.
    void WrongGuess(const std::string& guess, int guesser, const std::string& word);
    // On every client, as the turn goes: a new turn, the master client's points to a player
    // (a guesser's first award of the turn is its "guessed" line), and the turn's word.
    void TurnStarted();
    void Awarded(int actor, int points, bool guesser);
    void TurnEnded(const std::string& word);

    void On(calls::RPCFeedGuess, const RpcCall& c, int32_t guesser, std::string guess);
    void On(calls::RPCGuessIsClose, const RpcCall& c, std::string guess);

  private:
    std::string NameOf(int actor) const;
    bool FromMaster(const RpcCall& c) const;
    Ref<NetworkView> view_;
    std::vector<int> guessed_;
    // The points of this turn, by actor, in the order they first scored.
    std::vector<std::pair<int, int>> turnPoints_;
};

}  // namespace pendrix
