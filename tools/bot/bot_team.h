// What the bots of one run share across their threads: the room of each game, who is ready for
// the next game, each game's results and the first failure. Every member is guarded by one
// mutex; the main thread waits on the condition for results and failures.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pendrix::bot {

class Roster;

struct GameResult {
    std::string name;
    int score = 0;
    int lifetime = 0;
};

class Team {
  public:
    Team(int players, int games);

    int players() const { return players_; }
    int games() const { return games_; }

    // The first failure ends the run; later ones are dropped.
    void Fail(const std::string& message);
    std::optional<std::string> failure() const;
    // Set once the run is over (failure, all games played, or a signal).
    void Stop();
    bool stopping() const;

    // The room of game `game`, published by the first bot once it is in it.
    void SetRoom(int game, const std::string& name);
    std::optional<std::string> Room(int game) const;

    // A bot is in the lobby, ready for game `game`.
    void ReadyFor(int game, int player);
    bool AllReadyFor(int game) const;

    // The room filler's roster, shared by its bots; null in every other run. Set before the bots'
    // threads start and never changed after.
    void SetRoster(Roster* roster) { roster_ = roster; }
    Roster* roster() const { return roster_; }

    void Report(int game, int player, GameResult result);
    bool AllReported(int game) const;
    // Blocks until every bot has reported game `game` (true) or the run stops (false).
    bool WaitForResults(int game, std::vector<GameResult>* results);

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int players_;
    int games_;
    bool stop_ = false;
    std::optional<std::string> failure_;
    Roster* roster_ = nullptr;
    std::vector<std::optional<std::string>> rooms_;
    std::vector<std::vector<bool>> ready_;
    std::vector<std::vector<std::optional<GameResult>>> results_;
};

}  // namespace pendrix::bot
