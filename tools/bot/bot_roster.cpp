/*
 * Keeps a record per room for as long as a bot is listed in it: Enter creates it, and the Leave of
 * the last bot drops it together with its gone list and last look. Notes are kept apart and
 * outlive the room.
 */
#include "bot_roster.h"

#include <utility>

namespace pendrix::bot {

void Roster::Enter(const std::string& room, int actor) {
    std::lock_guard lock(mutex_);
    Room& r = rooms_[room];
    r.bots.insert(actor);
    // An actor that enters again must not stay listed as gone as well.
    r.gone.erase(actor);
}

void Roster::Leave(const std::string& room, int actor, const std::string& why) {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(room);
    if (it != rooms_.end()) {
        it->second.bots.erase(actor);
        it->second.gone.insert(actor);
        if (it->second.bots.empty()) rooms_.erase(it);
    }
    if (!why.empty()) notes_.push_back(why);
}

std::set<int> Roster::BotsIn(const std::string& room) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(room);
    return it == rooms_.end() ? std::set<int>{} : it->second.bots;
}

std::set<int> Roster::GoneFrom(const std::string& room) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(room);
    return it == rooms_.end() ? std::set<int>{} : it->second.gone;
}

void Roster::See(const std::string& room, Seen seen) {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(room);
    // A look at a room without bots is dropped, so a late one cannot bring the record back.
    if (it != rooms_.end()) it->second.seen = seen;
}

std::optional<Roster::Seen> Roster::Look(const std::string& room) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(room);
    return it == rooms_.end() ? std::nullopt : it->second.seen;
}

std::deque<std::string> Roster::TakeNotes() {
    std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
}

}  // namespace pendrix::bot
