// The flags of pendrix-bot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pendrix::bot {

struct BotOptions {
    bool help = false;
    std::string relay;
    std::string api;
    std::string caFile;  // extra trusted authorities (PEM); empty: the system's only
    int players = 0;
    // Create this room, or join it when it exists; empty: the first bot names its room itself and
    // the others join at random.
    std::string room;
    int score = 1000;
    int time = 60;
    int games = 1;
    // Players the room must hold before the master bot presses play; 0: all of the bots. More
    // than the bots leaves room for people who join the bots' room.
    int waitFor = 0;
    uint32_t seed = 0;
    bool seedGiven = false;
    // Chance per turn that a guessing bot finds the word.
    double guessRate = 0.9;
    std::filesystem::path profiles;
    std::filesystem::path logs;
    // Seconds a room may take to fill and start before the run is given up.
    int startTimeout = 120;
    // Seconds one game may take; 0: as long as it lasts.
    int gameTimeout = 900;
    // Each bot speaks this WAV file as its microphone, in a loop (its microphone is on).
    std::filesystem::path voice;
    // The first bot plays what it hears through the audio output (SDL's; its file driver in
    // tests).
    bool voiceOut = false;

    // The room filler (--fill): a service beside the relay that sends bots into visible open
    // rooms that have waited fillWait seconds with fewer than minPlayers players.
    bool fill = false;
    int fillWait = 20;
    int minPlayers = 3;
    int maxBots = 200;
    // The file with the relay's service secret (its --service-secret-file): with it the filler
    // announces its bots to the rooms it is about to fill ("Bots join in N s").
    std::filesystem::path serviceSecretFile;
    // A filler's bot: joins the named room only (never creates it or another one) and never
    // presses play.
    bool joinOnly = false;
};

// std::nullopt with *error set for a malformed or missing flag.
std::optional<BotOptions> ParseBotOptions(const std::vector<std::string>& args, std::string* error);

std::string BotUsage();

}  // namespace pendrix::bot
