// A room as the relay keeps it: options, properties, players in join order, the master client,
// the networked objects with their cached creations, and the scene the master client loaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/limits.h"
#include "server/relay/directory.h"
#include "server/relay/message.h"
#include "server/relay/slab.h"

namespace pendrix::relay {

struct Session;

struct RoomPlayer {
    int32_t actor = 0;
    Session* session = nullptr;  // nullptr while inactive
    std::string nickname;
    std::string userId;
    bool inactive = false;
    double expires = 0;  // when an inactive player is dropped
    size_t objects = 0;
    std::string rejoinToken = {};  // what its RejoinPass said
};

// A player who left, and the token that takes its place back (relay_rejoin.cpp).
struct DepartedPlayer {
    std::string token;
    int32_t actor = 0;
    double expires = 0;
};

struct NetObject {
    uint32_t view = 0;
    int32_t owner = 0;
    MessagePtr creation;  // the Instantiated frame, replayed to late joiners
};

// Aligned to a cache line: a fan-out reads the room's first two lines and nothing else of it.
// Rooms are kept in a pool of their own (slab.h).
struct alignas(64) Room final : Pooled<Room> {
    // What a fan-out reads, first and side by side: the active players' sessions in join
    // order. Sending to the room so reads the room's first lines (asked for while the sender's
    // frame is decoded) rather than each player's entry with its names. Kept by
    // SyncReceivers() after every change of `players`.
    struct Receiver {
        Session* session = nullptr;
        int32_t actor = 0;
    };
    std::array<Receiver, protocol::kMaxPlayersPerRoom> receivers;
    uint8_t receiverCount = 0;
    // More players than `receivers` holds: a fan-out walks `players` instead.
    bool receiversSpill = false;
    int32_t master = 0;
    std::vector<NetObject> objects;  // creation order; a stream write looks its view up here
    std::string name;
    uint32_t epoch = 0;  // random: tells this room from earlier ones of the same name
    int maxPlayers = 5;
    bool visible = true;
    bool open = true;
    uint32_t playerTtlMs = 0;
    std::vector<uint8_t> properties;       // encoded table
    std::vector<uint8_t> lobbyProperties;  // the lobby-listed part of it
    std::vector<std::string> lobbyKeys;
    std::vector<std::string> expectedUsers;  // places held for these user ids
    std::vector<RoomPlayer> players;         // join order
    int32_t nextActor = 1;
    std::string scene;
    std::vector<DepartedPlayer> departed;   // oldest first, at most kMaxDepartedPerRoom
    std::vector<std::string> removedUsers;  // user ids the master client took out

    RoomPlayer* Find(int32_t actor);
    void SyncReceivers();
    size_t active() const;
    // Places taken: players (active or not) and held places.
    size_t occupied() const { return players.size() + expectedUsers.size(); }
    bool full() const { return occupied() >= static_cast<size_t>(maxPlayers); }
    // The active player with the lowest actor number, 0 when none.
    int32_t LowestActive() const;
    Listing listing() const;
};

}  // namespace pendrix::relay
