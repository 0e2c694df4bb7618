// pendrix-api: the game's web service.
//   pendrix-api [--listen HOST:PORT] [--db URL] ...
//   pendrix-api words import FILE [--db URL]

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "service.h"
#include "words.h"

namespace {

using namespace pendrix::api;

void LogLine(const std::string& line) {
    // One write per line, so lines of concurrent requests never interleave.
    std::string out = line + "\n";
    ssize_t ignored = ::write(2, out.data(), out.size());
    (void)ignored;
}

int ImportWords(const ServiceConfig& config, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        LogLine("words import: cannot read " + file);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    WordFile words = ParseWordFile(text.str());
    if (!words.error.empty()) {
        LogLine("words import: " + file + " " + words.error);
        return 1;
    }
    std::string error;
    auto db = OpenDatabase(config, LogLine, &error);
    if (!db) {
        LogLine("words import: " + error);
        return 1;
    }
    try {
        int added = Store(*db).AddWords(words.words);
        std::printf("words import: added %d of %zu words\n", added, words.words.size());
    } catch (const SqlError& e) {
        LogLine(std::string("words import: ") + e.what());
        return 1;
    }
    return 0;
}

int Serve(const ServiceConfig& config) {
    // Signals are taken by one thread that waits for them; every other
    // thread (the pools start below) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    auto service = Service::Start(config, LogLine, &error);
    if (!service) {
        LogLine("pendrix-api: " + error);
        return 1;
    }
    std::string host =
        config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
    std::printf("listening on %s:%d\n", host.c_str(), service->port());
    std::fflush(stdout);

    std::atomic<bool> serveEnded{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (!serveEnded) {
            LogLine(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
        }
        // A signal that comes before the accept loop runs would be lost by a
        // single Stop(): repeat until the loop has ended.
        while (!serveEnded) {
            service->Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    bool served = service->Serve();
    serveEnded = true;
    if (!served) {
        // The accept loop ended without a signal: wake the waiter ourselves.
        LogLine("pendrix-api: the accept loop failed");
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    service.reset();
    LogLine("stopped");
    return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(ApiSettings::Help().c_str(), stdout);
            return 0;
        }
    }
    ApiSettings settings;
    std::vector<std::string> rest;
    std::string error;
    ServiceConfig config;
    if (!settings.Parse(args, &rest, &error) || !ConfigFromSettings(settings, &config, &error)) {
        LogLine("pendrix-api: " + error + " (see --help)");
        return 2;
    }
    if (rest.empty()) return Serve(config);
    if (rest.size() == 3 && rest[0] == "words" && rest[1] == "import") {
        return ImportWords(config, rest[2]);
    }
    LogLine("pendrix-api: unknown command (see --help)");
    return 2;
}
