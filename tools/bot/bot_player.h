// One bot: a whole game client (its own runtime on the real clock, profile folder, device
// identifier, relay link and web service client) driven by a BotHand, on a thread of its own.
#pragma once

#include <cstdint>
#include <filesystem>

#include "bot_options.h"
#include "bot_team.h"
#include "platform/engine.h"

namespace pendrix::bot {

struct BotPlayerConfig {
    int index = 0;
    uint32_t seed = 0;
    std::filesystem::path profileDir;
    // Where NAME.log goes once the bot has its name; empty: no log file.
    std::filesystem::path logsDir;
};

// What a bot's runtime holds before its first scene: the round engine's templates and the
// scenes "Menu", "RoomOptions" and "Game".
void SetUpBotClient(Runtime& runtime);

// Runs the client until the team stops. Any failure is reported to the team.
void RunBotPlayer(const BotOptions& options, Team& team, const BotPlayerConfig& config);

// A username as a file name: characters other than letters, digits, '-' and '_' become '_'.
std::string LogFileName(const std::string& username);

}  // namespace pendrix::bot
