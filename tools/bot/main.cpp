// pendrix-bot: headless players that run the real game code with an automated hand. Each bot is
// a whole client on its own thread; the main thread prints each game's results and ends the run.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bot_filler.h"
#include "bot_options.h"
#include "bot_player.h"
#include "bot_team.h"

namespace {

// Written by the signal handler and polled elsewhere. The handler does no more than this store,
// because taking the team's mutex inside a signal handler could deadlock.
std::atomic<bool> interrupted{false};

void OnSignal(int) {
    interrupted = true;
}

// A folder of fresh profiles for a run without --profiles, removed when the run ends.
struct TempProfiles {
    // Stays empty when the user named a profile folder, which keeps the destructor from deleting
    // it.
    std::filesystem::path path;
    ~TempProfiles() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace pendrix::bot;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto parsed = ParseBotOptions(args, &error);
    if (!parsed) {
        std::cerr << "pendrix-bot: " << error << "\n" << BotUsage();
        return 2;
    }
    BotOptions& options = *parsed;
    if (options.help) {
        std::cout << BotUsage();
        return 0;
    }
    // Stored back into the options so that the printed seed is the one the bots' seeds come from.
    if (!options.seedGiven) options.seed = std::random_device{}();

    TempProfiles temp;
    std::filesystem::path profiles = options.profiles;
    std::error_code ec;
    if (profiles.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pendrix-bot-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so afterwards pattern holds the real
        // folder name.
        if (!mkdtemp(pattern.data())) {
            std::cerr << "pendrix-bot: cannot make a temporary profile folder\n";
            return 1;
        }
        profiles = temp.path = pattern;
    }
    for (const auto& dir : {profiles, options.logs}) {
        if (dir.empty()) continue;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::cerr << "pendrix-bot: cannot create " << dir << ": " << ec.message() << "\n";
            return 1;
        }
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Filling uses no Team, so it gets the interrupt flag itself.
    if (options.fill) return RunFiller(options, profiles, interrupted);
    std::cerr << "pendrix-bot: " << options.players << " players, seed " << options.seed << "\n";

    Team team(options.players, options.games);
    std::vector<std::thread> threads;
    // Spreads one seed into a separate seed for each bot; the same seed and player count give the
    // same list.
    std::seed_seq seeds{options.seed, 0x50E4D21Bu};
    std::vector<uint32_t> perBot(options.players);
    seeds.generate(perBot.begin(), perBot.end());
    for (int i = 0; i < options.players; ++i) {
        BotPlayerConfig config;
        config.index = i;
        config.seed = perBot[i];
        config.profileDir = profiles / ("bot-" + std::to_string(i + 1));
        config.logsDir = options.logs;
        // The config is copied because it dies with this loop pass; options and team can be
        // references since all threads are joined before main returns.
        threads.emplace_back([&options, &team, config] { RunBotPlayer(options, team, config); });
    }
    // Turns a signal into a failure within about 100 ms, which also wakes the main thread from
    // WaitForResults.
    std::thread watcher([&] {
        while (!team.stopping()) {
            if (interrupted) team.Fail("interrupted");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    for (int game = 0; game < options.games; ++game) {
        std::vector<GameResult> results;
        if (!team.WaitForResults(game, &results)) break;
        for (const GameResult& r : results)
            std::printf("player %s score %d lifetime %d\n", r.name.c_str(), r.score, r.lifetime);
        std::fflush(stdout);
    }
    // Needed after a normal end too: the watcher loops until the team is stopping, and its join
    // would otherwise hang.
    team.Stop();
    for (auto& t : threads)
        t.join();
    watcher.join();
    if (auto failure = team.failure()) {
        std::cerr << "pendrix-bot: " << *failure << "\n";
        return 1;
    }
    return 0;
}
