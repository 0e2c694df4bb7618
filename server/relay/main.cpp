// pendrix-relay: the realtime multiplayer service of the game.
//   pendrix-relay --listen 127.0.0.1:9093 [--name value ...]   (--help lists the settings)
#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <sys/resource.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "server/relay/settings.h"
#include "server/relay/ws_server.h"

namespace {

std::mutex logMutex;

void LogLine(std::string_view line) {
    // Held from reading the clock to printing, so lines from different threads neither mix nor
    // appear out of step with the order in which they took their time.
    std::lock_guard lock(logMutex);
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The precision passes the length along, because a string_view need not end in a null byte.
    std::fprintf(stderr, "%s relay: %.*s\n", stamp, static_cast<int>(line.size()), line.data());
}

void PrintHelp() {
    // A default-constructed settings object supplies the defaults shown, so the help text cannot
    // drift from them.
    pendrix::relay::RelaySettings defaults;
    std::printf("pendrix-relay [--name value ...]\n\n");
    for (const auto& row : pendrix::relay::RelaySettingsTable())
        std::printf("  --%-20s %s (default %s)\n", std::string(row.name).c_str(),
                    std::string(row.meaning).c_str(),
                    pendrix::relay::ShowRelaySetting(defaults, row.name).c_str());
}

}  // namespace

// Exits with 2 for bad arguments or secrets that fail to load, 1 if the server cannot start, and 0
// after help or a normal stop.
int main(int argc, char** argv) {
    pendrix::relay::RelaySettings settings;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (arg.rfind("--", 0) != 0) {
            std::fprintf(stderr, "pendrix-relay: unexpected argument %s (try --help)\n", argv[i]);
            return 2;
        }
        std::string name = arg.substr(2), value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            // Splits at the first '=', so --x=a=b gives name x and value a=b. The value is copied
            // out before resize cuts it off.
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like, even if it starts with dashes.
            value = argv[++i];
        } else {
            std::fprintf(stderr, "pendrix-relay: --%s needs a value\n", name.c_str());
            return 2;
        }
        std::string error;
        if (!pendrix::relay::SetRelaySetting(settings, name, value, &error)) {
            std::fprintf(stderr, "pendrix-relay: %s\n", error.c_str());
            return 2;
        }
    }

    {
        std::string error;
        // Runs after all arguments are applied, and stops at the first failure so that `error`
        // describes that one.
        if (!pendrix::relay::LoadVoiceSecret(settings, &error) ||
            !pendrix::relay::LoadServiceSecret(settings, &error) ||
            !pendrix::relay::LoadTicketSecret(settings, &error)) {
            std::fprintf(stderr, "pendrix-relay: %s\n", error.c_str());
            return 2;
        }
    }

    // Every connection is a descriptor: take all the process may have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        // The result is not checked: if raising the limit fails, the relay runs on with the limit
        // it had.
        setrlimit(RLIMIT_NOFILE, &files);
    }

    pendrix::relay::WsServer server(settings, LogLine);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "pendrix-relay: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s\n", server.endpoint().c_str());
    // Output to a pipe is buffered, so without the flush a parent process waiting for this line
    // might not see it while the server runs.
    std::fflush(stdout);
    LogLine("listening on " + server.endpoint() + ", app " + settings.appId + ", game version " +
            settings.gameVersion + (settings.voiceOnly ? ", voice only" : ""));

    // Signals are waited for on a thread of their own, which stops the server.
    boost::asio::io_context signalIo;
    boost::asio::signal_set signals(signalIo, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
        // Cancelling the wait also calls this handler, with an error set; the server has already
        // finished by then.
        if (ec) return;
        LogLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        server.Stop();
    });
    std::thread signalThread([&] { signalIo.run(); });
    server.Run();
    // Run can return without a signal, and the pending wait would then keep signalIo running and
    // the join blocked. The join must come before main returns, as the handler refers to `server`
    // and destroying a joinable thread ends the process.
    signals.cancel();
    signalIo.stop();
    signalThread.join();
    LogLine("stopped");
    return 0;
}
