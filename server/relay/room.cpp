/*
 * Answers questions about a room from its player list, and rebuilds the compact receiver array
 * that is kept beside that list.
 */
#include "server/relay/room.h"

#include <algorithm>

namespace pendrix::relay {

RoomPlayer* Room::Find(int32_t actor) {
    for (auto& p : players)
        if (p.actor == actor) return &p;
    return nullptr;
}

void Room::SyncReceivers() {
    receiverCount = 0;
    receiversSpill = false;
    for (const auto& p : players) {
        if (!p.session) continue;
        // Tested only when another session needs a place, so an exactly full array is no spill; on
        // a spill the first entries stay filled.
        if (receiverCount == receivers.size()) {
            receiversSpill = true;
            return;
        }
        receivers[receiverCount++] = {p.session, p.actor};
    }
}

size_t Room::active() const {
    return std::count_if(players.begin(), players.end(), [](auto& p) { return !p.inactive; });
}

int32_t Room::LowestActive() const {
    // 0 can stand for "none yet" because actor numbers start at 1.
    int32_t best = 0;
    for (const auto& p : players)
        if (!p.inactive && (best == 0 || p.actor < best)) best = p.actor;
    return best;
}

Listing Room::listing() const {
    Listing l;
    l.name = name;
    l.players = static_cast<int>(occupied());
    l.maxPlayers = maxPlayers;
    l.open = open;
    l.visible = visible;
    l.lobbyProperties = lobbyProperties;
    return l;
}

}  // namespace pendrix::relay
