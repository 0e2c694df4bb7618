// pendrix-bot --fill: a service beside the relay that keeps quiet evenings playable. It watches
// the lobby from a client of its own and, when a visible open room has waited the given time
// with fewer players than the minimum and at least one person in it, sends bots into it (each a
// whole game client with its own account, as every bot) so that the person can start a game.
//
// Its bots join only the room they were sent to, never press play (a person starts the game),
// play that one game and leave, as every player leaves at the end of a game. They count the people
// from the room's own player list: a room whose people have all gone, waiting or playing, loses
// its bots at once; they leave one seat free, and the last of them to come gives its seat up
// when a person takes that one.
//
// Threads: the lobby watcher runs on the calling thread; each bot on a thread of its own, with a
// team of its own that the watcher stops and joins.
#pragma once

#include <atomic>
#include <filesystem>

#include "bot_options.h"

namespace pendrix::bot {

// With the relay's service secret it also tells each room it is about to fill when the bots come
// (the waiting room counts down to them), and withdraws that when it sends them or the room no
// longer waits.
//
// Runs until `interrupted`; 0, 1 when the relay could not be reached at all, 2 when the service
// secret file is unusable.
int RunFiller(const BotOptions& options, const std::filesystem::path& profiles,
              const std::atomic<bool>& interrupted);

}  // namespace pendrix::bot
