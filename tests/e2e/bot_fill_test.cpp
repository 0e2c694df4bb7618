// pendrix-bot --fill beside the real relay and web service: a lonely player's room gets bots and
// its game runs; a room that people fill by themselves gets none; bots make room and never play
// alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "api_program.h"
#include "relay_program.h"

namespace pendrix::e2e {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every log of the bots that played in `room` (see StartPlayers).
std::string BotLogs(const RelayProgram& relay, const std::string& room) {
    std::string out;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(relay.dir() + "/logs-" + room, ec))
        out += ReadFile(f.path().string());
    return out;
}

std::string WriteSecret(const RelayProgram& relay, const std::string& name,
                        const std::string& secret) {
    std::string path = relay.dir() + "/" + name;
    std::ofstream(path) << secret << "\n";
    return path;
}

// Plays one game in room `room` as a person would who waits for `waitFor` players before
// pressing play; a bot with a patient hand stands in for the person.
bool StartPlayers(ChildProcess& child, const RelayProgram& relay, const ApiProgram& api,
                  const std::string& room, int players, int waitFor) {
    return child.Start(PENDRIX_BOT_PROGRAM, {"--relay",         relay.address(),
                                             "--api",           api.BaseUrl(),
                                             "--players",       std::to_string(players),
                                             "--wait-for",      std::to_string(waitFor),
                                             "--room",          room,
                                             "--games",         "1",
                                             "--score",         "500",
                                             "--time",          "40",
                                             "--guess-rate",    "1",
                                             "--start-timeout", "200",
                                             "--logs",          relay.dir() + "/logs-" + room},
                       relay.dir() + "/" + room + ".stderr");
}

// Polls `text()` until `pattern` shows in it, for up to `seconds`.
template <class Text>
bool WaitFor(Text text, const std::string& pattern, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (std::regex_search(text(), std::regex(pattern))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(BotFiller, ALonelyRoomIsToldWhenBotsComeGetsThemAndPlaysAFullRoomGetsNone) {
    RelayProgram relay;
    std::string secret = "a-filler-secret-for-this-test";
    std::string secretFile = relay.dir() + "/service.secret";
    ASSERT_TRUE(
        relay.Start(0, {"--service-secret-file", WriteSecret(relay, "service.secret", secret)}))
        << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");

    // Three people who fill their room by themselves (before the filler looks, however slow
    // the machine), and one who waits alone.
    ChildProcess crowd;
    ASSERT_TRUE(StartPlayers(crowd, relay, api, "Crowd", 3, 3));
    ASSERT_TRUE(
        WaitFor([&] { return relay.StderrText(); }, "joined room \"Crowd\" as actor 3", 120))
        << relay.StderrText();
    ChildProcess filler;
    std::string fillerLog = relay.dir() + "/filler.stderr";
    ASSERT_TRUE(
        filler.Start(PENDRIX_BOT_PROGRAM,
                     {"--fill", "--relay", relay.address(), "--api", api.BaseUrl(), "--wait", "4",
                      "--min-players", "3", "--seed", "5", "--service-secret-file", secretFile},
                     fillerLog));
    ChildProcess lonely;
    ASSERT_TRUE(StartPlayers(lonely, relay, api, "Lonely", 1, 3));

    // The lonely player's game needs two more players: only the filler can bring them.
    int lonelyStatus = lonely.Wait(330);
    int crowdStatus = crowd.Wait(60);
    std::string log = ReadFile(fillerLog);
    EXPECT_EQ(lonelyStatus, 0) << ReadFile(relay.dir() + "/Lonely.stderr") << "\n" << log;
    EXPECT_EQ(crowdStatus, 0) << ReadFile(relay.dir() + "/Crowd.stderr");

    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        log, m, std::regex("sending 2 bots into room Lonely \\(1 people waited (\\d+) s\\)")))
        << log;
    // Sent once the wait was over, not before it.
    EXPECT_GE(std::stoi(m[1]), 4) << log;
    EXPECT_EQ(log.find("into room Crowd"), std::string::npos) << log;

    // The countdown: the filler told the room, the person saw it in the waiting room, and the
    // relay had it before the bots came and withdrew it when they were sent.
    EXPECT_NE(log.find("presented the service secret"), std::string::npos) << log;
    EXPECT_NE(log.find("room Lonely is told that bots join in 4 s"), std::string::npos) << log;
    std::string seen = BotLogs(relay, "Lonely");
    EXPECT_TRUE(
        std::regex_search(seen, std::regex("The waiting room shows \"Bots join in [1-4] s\"")))
        << seen;
    std::string relayLog = relay.StderrText();
    size_t announced = relayLog.find("room \"Lonely\": bots announced in 4 s");
    size_t withdrawn = relayLog.find("room \"Lonely\": bots withdrawn");
    size_t botJoined = relayLog.find("joined room \"Lonely\" as actor 2");
    ASSERT_NE(announced, std::string::npos) << relayLog;
    ASSERT_NE(botJoined, std::string::npos) << relayLog;
    EXPECT_LT(announced, withdrawn) << relayLog;
    EXPECT_LT(announced, botJoined) << relayLog;
    EXPECT_EQ(relayLog.find(secret), std::string::npos) << "the secret is never logged";

    filler.Signal(SIGTERM);
    EXPECT_EQ(filler.Wait(30), 0) << ReadFile(fillerLog);
}

// A person waiting for a full room of five: the filler's bots keep one seat free, give theirs up
// as people come so that nobody is refused, and go with the last person. In a second room a
// game runs with bots, its one person quits, and the bots do not play on alone.
TEST(BotFiller, BotsKeepASeatFreeMakeRoomForPeopleAndLeaveWithTheLastOne) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start(0)) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    ChildProcess filler;
    std::string fillerLog = relay.dir() + "/filler.stderr";
    ASSERT_TRUE(filler.Start(PENDRIX_BOT_PROGRAM,
                             {"--fill", "--relay", relay.address(), "--api", api.BaseUrl(),
                              "--wait", "2", "--min-players", "5", "--seed", "9"},
                             fillerLog));
    auto fillerText = [&] { return ReadFile(fillerLog); };
    auto relayText = [&] { return relay.StderrText(); };

    ChildProcess first, second, third, runner;
    ASSERT_TRUE(StartPlayers(first, relay, api, "Seats", 1, 5));
    ASSERT_TRUE(StartPlayers(runner, relay, api, "Running", 1, 4));
    // 1 person and 3 bots: a seat is left.
    ASSERT_TRUE(WaitFor(fillerText, "sending 3 bots into room Seats \\(1 people", 120))
        << fillerText();
    ASSERT_TRUE(WaitFor(relayText, "joined room \"Seats\" as actor 4", 120)) << relayText();

    // The second person takes the free seat; a bot gives its own up.
    ASSERT_TRUE(StartPlayers(second, relay, api, "Seats", 1, 5));
    ASSERT_TRUE(WaitFor(relayText, "joined room \"Seats\" as actor 5", 120)) << relayText();
    ASSERT_TRUE(WaitFor(fillerText, "room Seats is full: its bot \\S+ leaves to make room", 60))
        << fillerText();
    // And a third person still gets in.
    ASSERT_TRUE(StartPlayers(third, relay, api, "Seats", 1, 5));
    ASSERT_TRUE(WaitFor(relayText, "joined room \"Seats\" as actor 6", 120)) << relayText();
    EXPECT_EQ(relayText().find("Seats\" is full"), std::string::npos);

    // The running game's only person quits: its bots go at once.
    ASSERT_TRUE(
        WaitFor([&] { return BotLogs(relay, "Running"); }, "bot plays in room Running", 150))
        << fillerText();
    runner.Signal(SIGTERM);
    EXPECT_TRUE(WaitFor(fillerText, "room Running has no people left: its bot", 60))
        << fillerText();

    // The people of the waiting room go: so do the bots.
    for (ChildProcess* person : {&first, &second, &third})
        person->Signal(SIGTERM);
    EXPECT_TRUE(WaitFor(fillerText, "room Seats has no people left: its bot", 60)) << fillerText();
    // No bot stays behind in either room.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::string text = relayText();
            return std::to_string(text.find("room \"Seats\" closed") != std::string::npos) +
                   std::to_string(text.find("room \"Running\" closed") != std::string::npos);
        },
        "11", 60))
        << relayText();
    filler.Signal(SIGTERM);
    EXPECT_EQ(filler.Wait(30), 0) << fillerText();
}

// A filler whose secret the relay does not take still watches the lobby, without the countdown.
TEST(BotFiller, AWrongServiceSecretLeavesTheFillerWatchingWithoutCountdown) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start(
        0, {"--service-secret-file", WriteSecret(relay, "relay.secret", "the-relays-own-secret")}))
        << relay.error();
    ChildProcess filler;
    std::string fillerLog = relay.dir() + "/filler.stderr";
    ASSERT_TRUE(filler.Start(
        PENDRIX_BOT_PROGRAM,
        {"--fill", "--relay", relay.address(), "--api", "http://127.0.0.1:9", "--wait", "4",
         "--service-secret-file", WriteSecret(relay, "filler.secret", "not-the-relays-secret")},
        fillerLog));
    std::string log;
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = ReadFile(fillerLog);
        size_t refused = log.find("refused the service secret");
        if (refused != std::string::npos && log.find("connected to", refused) != std::string::npos)
            break;
    }
    size_t refused = log.find("refused the service secret");
    ASSERT_NE(refused, std::string::npos) << log;
    EXPECT_NE(log.find("connected to", refused), std::string::npos) << log;
    std::string relayLog = relay.StderrText();
    EXPECT_NE(relayLog.find("service secret refused"), std::string::npos) << relayLog;
    EXPECT_EQ(relayLog.find("not-the-relays-secret"), std::string::npos) << relayLog;
    filler.Signal(SIGTERM);
    EXPECT_EQ(filler.Wait(30), 0) << ReadFile(fillerLog);
}

}  // namespace
}  // namespace pendrix::e2e
