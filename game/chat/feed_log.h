// The room's feed, one per client: guesses, who guessed, who came and went, the word at the end
// of a turn, the turn's points, and chat. The round engine and the waiting room add lines as
// the master client and the relay announce them; the screens show the last ones. The log also
// keeps the players this client has muted, whose messages it leaves out.
//
// Lives as long as the runtime; emptied whenever the client enters another room.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "platform/engine.h"

namespace pendrix {

struct FeedLine {
    enum class Kind : uint8_t {
        Guess,    // "NAME: guess", a wrong guess everybody sees
        Close,    // "'guess' is close!", to its guesser only
        Guessed,  // "NAME guessed the word!"
        Joined,
        Left,
        Word,    // the word of the turn that ended
        Points,  // a player's points of the turn
        Chat,    // "NAME: text"
        Notice,  // votes and other room events
    };
    Kind kind = Kind::Notice;
    int actor = 0;  // whose line it is; 0: the room's
    std::string text;
    // Said among the players who have guessed (and the artist) during a turn.
    bool guessedOnly = false;
};

class FeedLog {
  public:
    static FeedLog& Of(Runtime& runtime);

    void Add(FeedLine line);
    void Clear();
    const std::deque<FeedLine>& lines() const { return lines_; }
    // Grows with every change, so that a screen redraws only when something changed.
    uint64_t version() const { return version_; }

    void SetMuted(int actor, bool muted);
    bool IsMuted(int actor) const { return muted_.count(actor) != 0; }
    // The room whose lines the log holds: entering another one empties it.
    void EnterRoom(const std::string& room);

  private:
    std::deque<FeedLine> lines_;
    std::set<int> muted_;
    std::string room_;
    uint64_t version_ = 0;
};

}  // namespace pendrix
