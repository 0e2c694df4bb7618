// pendrix-bot --fill beside the real relay and web service: a lonely player's room gets bots and
// its game runs; a room that people fill by themselves gets none.
#include <gtest/gtest.h>

#include <chrono>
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
                                             "--start-timeout", "200"},
                       relay.dir() + "/" + room + ".stderr");
}

TEST(BotFiller, ALonelyRoomGetsBotsAndPlaysAFullRoomGetsNone) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start()) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");

    ChildProcess filler;
    std::string fillerLog = relay.dir() + "/filler.stderr";
    ASSERT_TRUE(filler.Start(PENDRIX_BOT_PROGRAM,
                             {"--fill", "--relay", relay.address(), "--api", api.BaseUrl(),
                              "--wait", "4", "--min-players", "3", "--seed", "5"},
                             fillerLog));

    // Three people who fill their room at once, and one who waits alone.
    ChildProcess crowd;
    ASSERT_TRUE(StartPlayers(crowd, relay, api, "Crowd", 3, 3));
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

    filler.Signal(SIGTERM);
    EXPECT_EQ(filler.Wait(30), 0) << ReadFile(fillerLog);
}

}  // namespace
}  // namespace pendrix::e2e
