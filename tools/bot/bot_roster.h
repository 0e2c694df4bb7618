// What the room filler's bots tell each other about the rooms they sit in: which actors of a
// room are the filler's bots, and how many people the room's own player list (the relay's word,
// as a bot inside the room sees it) held when a bot last looked. The filler counts people from
// this rather than from the lobby's list, which lags behind joins and leaves.
//
// Threading: every bot thread and the filler's thread use it; one mutex guards it all.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace pendrix::bot {

class Roster {
  public:
    struct Seen {
        int players = 0;
        int people = 0;
    };

    // A bot of the filler is in `room` as `actor`.
    void Enter(const std::string& room, int actor);
    // It left, for the reason given (one line for the filler's log; empty: none).
    void Leave(const std::string& room, int actor, const std::string& why);
    std::set<int> BotsIn(const std::string& room) const;
    // Actors of our bots that have left the room: a look from inside may still list them for a
    // moment, until the relay's word of their leaving arrives.
    std::set<int> GoneFrom(const std::string& room) const;

    // A bot inside the room counted its players: all of them and those who are not our bots.
    void See(const std::string& room, Seen seen);
    // What the last look saw, while any of our bots is in the room.
    std::optional<Seen> Look(const std::string& room) const;

    // The lines the bots left for the filler's log, oldest first; taking them empties the list.
    std::deque<std::string> TakeNotes();

  private:
    struct Room {
        std::set<int> bots;
        std::set<int> gone;
        std::optional<Seen> seen;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Room> rooms_;
    std::deque<std::string> notes_;
};

}  // namespace pendrix::bot
