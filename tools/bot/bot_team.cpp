/*
 * Collects what bot threads publish and lets one caller sleep until a game is complete. Fail, Stop
 * and Report wake that sleeper in WaitForResults; SetRoom and ReadyFor do not, so a bot waiting
 * for a room name or for the others has to ask again and again. Setters ignore an out-of-range
 * game or player, and the plain queries answer such a game with false or nothing.
 */
#include "bot_team.h"

namespace pendrix::bot {

Team::Team(int players, int games)
    : players_(players),
      games_(games),
      rooms_(games),
      ready_(games, std::vector<bool>(players, false)),
      results_(games, std::vector<std::optional<GameResult>>(players)) {}

void Team::Fail(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = message;
    stop_ = true;
    changed_.notify_all();
}

std::optional<std::string> Team::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void Team::Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
}

bool Team::stopping() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

void Team::SetRoom(int game, const std::string& name) {
    std::lock_guard lock(mutex_);
    // The first name published stays; a later call for the same game changes nothing.
    if (game >= 0 && game < games_ && !rooms_[game]) rooms_[game] = name;
}

std::optional<std::string> Team::Room(int game) const {
    std::lock_guard lock(mutex_);
    if (game < 0 || game >= games_) return std::nullopt;
    return rooms_[game];
}

void Team::ReadyFor(int game, int player) {
    std::lock_guard lock(mutex_);
    if (game >= 0 && game < games_ && player >= 0 && player < players_) ready_[game][player] = true;
}

bool Team::AllReadyFor(int game) const {
    std::lock_guard lock(mutex_);
    if (game < 0 || game >= games_) return false;
    for (bool ready : ready_[game])
        if (!ready) return false;
    return true;
}

void Team::Report(int game, int player, GameResult result) {
    std::lock_guard lock(mutex_);
    if (game < 0 || game >= games_ || player < 0 || player >= players_) return;
    // A second report from the same player is dropped, so a result cannot change after it was
    // read.
    if (!results_[game][player]) results_[game][player] = std::move(result);
    changed_.notify_all();
}

bool Team::AllReported(int game) const {
    std::lock_guard lock(mutex_);
    if (game < 0 || game >= games_) return false;
    for (const auto& r : results_[game])
        if (!r) return false;
    return true;
}

// The game index is not checked here, so it must lie in 0 to games - 1.
bool Team::WaitForResults(int game, std::vector<GameResult>* results) {
    std::unique_lock lock(mutex_);
    auto complete = [&] {
        for (const auto& r : results_[game])
            if (!r) return false;
        return true;
    };
    changed_.wait(lock, [&] { return stop_ || complete(); });
    // Tests completeness rather than stop_, so a game whose last result came in just before the
    // stop is still delivered.
    if (!complete()) return false;
    results->clear();
    for (const auto& r : results_[game])
        results->push_back(*r);
    return true;
}

}  // namespace pendrix::bot
