// What the end-to-end tests read from pendrix-bot's stdout: one result line per player at the
// end of its game.
#pragma once

#include <regex>
#include <string>

#include "relay_program.h"

namespace pendrix::e2e {

// Reads the bot's stdout until `players` result lines came, it ended, or a line took longer
// than `seconds`; how many result lines came.
inline int ReadResults(ChildProcess& bot, int players, double seconds) {
    const std::regex result("player (\\S+) score (\\d+) lifetime (\\d+)");
    int results = 0;
    while (results < players) {
        std::string line = bot.ReadLine(seconds);
        if (line.empty()) break;
        if (std::regex_match(line, result)) ++results;
    }
    return results;
}

}  // namespace pendrix::e2e
