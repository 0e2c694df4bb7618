#include "bot_player.h"

#include <exception>
#include <fstream>

#include "bot_hand.h"
#include "platform/engine.h"
#include "scenes/join_menu_scene.h"
#include "words/game_random.h"

namespace pendrix::bot {

std::string LogFileName(const std::string& username) {
    std::string name;
    for (char c : username) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return (name.empty() ? "bot" : name) + ".log";
}

void SetUpBotClient(Runtime& runtime) {
    RegisterGameScenes(runtime);
}

namespace {

// The lines written before the bot had its name go first, so the file holds the whole run.
bool OpenLogFile(Runtime& runtime, const std::filesystem::path& path) {
    std::ofstream early(path, std::ios::trunc);
    if (!early) return false;
    for (const std::string& line : runtime.log().lines())
        early << line << '\n';
    early.close();
    runtime.log().SetFile(path);
    return true;
}

void Play(const BotOptions& options, Team& team, const BotPlayerConfig& config) {
    RuntimeOptions ro;
    ro.profileDir = config.profileDir;
    // Bots need no smooth picture: 30 frames a second keep five of them light on one core.
    ro.frameInterval = 1.0 / 30.0;
    ro.logToStderr = false;
    ro.args = {"--relay", options.relay, "--api", options.api};
    Runtime runtime(ro);
    Runtime::Scope scope(runtime);
    GameRandom::Current().Seed(config.seed);

    SetUpBotClient(runtime);
    runtime.LoadScene("Menu");

    BotHand hand(runtime, options, team, config.index, config.seed ^ 0x9E3779B9u);
    bool logOpen = config.logsDir.empty();
    runtime.Run([&] {
        if (!logOpen && !hand.name().empty()) {
            std::filesystem::path path = config.logsDir / LogFileName(hand.name());
            if (!OpenLogFile(runtime, path))
                team.Fail(hand.name() + ": cannot write " + path.string());
            logOpen = true;
        }
        return !team.stopping();
    });
}

}  // namespace

void RunBotPlayer(const BotOptions& options, Team& team, const BotPlayerConfig& config) {
    try {
        Play(options, team, config);
    } catch (const std::exception& e) {
        team.Fail("bot " + std::to_string(config.index + 1) + ": " + e.what());
    }
}

}  // namespace pendrix::bot
