/*
 * Checks ParseBotOptions through accepted and refused command lines, and LogFileName through a few
 * usernames. Base supplies a valid command line for three bots, so a refusal can be put down to
 * the arguments a test adds. The filler test starts from its own list, because --fill refuses the
 * --players that Base contains.
 */
#include "bot_options.h"

#include <gtest/gtest.h>

#include "bot_player.h"

namespace pendrix::bot {
namespace {

// The extra arguments go last, and a repeated flag overwrites the earlier value, so {"--players",
// "6"} replaces the 3 given here.
std::vector<std::string> Base(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--relay", "ws://127.0.0.1:1", "--api", "http://h/Pendrix/api", "--players", "3"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(BotOptions, ReadsEveryFlag) {
    std::string error;
    // The values for score, time, games, seed and guess rate differ from the defaults, so a flag
    // that was read but not stored would show.
    auto o = ParseBotOptions(
        Base({"--room", "Den", "--score", "500", "--time", "40", "--games", "2", "--seed", "7",
              "--profiles", "/p", "--logs", "/l", "--guess-rate", "0.5"}),
        &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->players, 3);
    EXPECT_EQ(o->room, "Den");
    EXPECT_EQ(o->score, 500);
    EXPECT_EQ(o->time, 40);
    EXPECT_EQ(o->games, 2);
    EXPECT_TRUE(o->seedGiven);
    EXPECT_EQ(o->seed, 7u);
    EXPECT_EQ(o->profiles, "/p");
    EXPECT_EQ(o->logs, "/l");
    EXPECT_DOUBLE_EQ(o->guessRate, 0.5);
    EXPECT_EQ(o->waitFor, 3) << "play waits for all the bots unless told otherwise";
}

TEST(BotOptions, RefusesWhatTheGameCannotPlay) {
    // Some rows depend on Base: "--wait-for 2" is refused because it is below three players, and
    // "--room" because it comes last and has no value.
    const std::vector<std::vector<std::string>> bad = {
        {"--score", "700"}, {"--time", "45"},    {"--games", "0"},      {"--players", "6"},
        {"--players", "x"}, {"--wait-for", "2"}, {"--guess-rate", "2"}, {"--guess-rate", "0.5x"},
        {"--seed", "-1"},   {"--room"},          {"--unknown", "1"},    {"stray"},
    };
    for (const auto& extra : bad) {
        std::string error;
        EXPECT_FALSE(ParseBotOptions(Base(extra), &error)) << extra[0];
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(ParseBotOptions({"--relay", "ws://x", "--players", "2"}, &error)) << "no --api";
    EXPECT_FALSE(
        ParseBotOptions({"--relay", "ws://x", "--api", "http://y", "--players", "1"}, &error))
        << "one bot alone cannot start a game";
    // Same line as the refused one above but for --wait-for 2, which leaves the second place to
    // someone else.
    EXPECT_TRUE(ParseBotOptions(
        {"--relay", "ws://x", "--api", "http://y", "--players", "1", "--wait-for", "2"}, &error))
        << "one bot waiting for a person";
}

TEST(BotOptions, TheFillerTakesItsOwnFlagsAndNoPlayerCount) {
    std::string error;
    auto fill = ParseBotOptions(
        {"--fill", "--relay", "ws://x", "--api", "http://y", "--wait", "5", "--min-players", "4",
         "--max-bots", "12", "--service-secret-file", "/etc/pendrix/service.secret"},
        &error);
    ASSERT_TRUE(fill) << error;
    EXPECT_TRUE(fill->fill);
    EXPECT_EQ(fill->fillWait, 5);
    EXPECT_EQ(fill->minPlayers, 4);
    EXPECT_EQ(fill->maxBots, 12);
    EXPECT_EQ(fill->serviceSecretFile, "/etc/pendrix/service.secret");
    // Each row is valid but for its one addition; the 1 and 6 for --min-players sit just outside
    // the range 2 to 5.
    const std::vector<std::vector<std::string>> bad = {
        {"--players", "2"},  {"--min-players", "1"}, {"--min-players", "6"},
        {"--max-bots", "0"}, {"--wait", "-1"},       {"--service-secret-file", ""}};
    for (const auto& extra : bad) {
        std::vector<std::string> args = {"--fill", "--relay", "ws://x", "--api", "http://y"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_FALSE(ParseBotOptions(args, &error)) << extra[0] << " " << extra[1];
    }
}

TEST(BotOptions, LogFileNamesStayInTheFolder) {
    EXPECT_EQ(LogFileName("Bot1234"), "Bot1234.log");
    // The two dots and the slash become three underscores and the space a fourth, so no path
    // separator is left.
    EXPECT_EQ(LogFileName("../x y"), "___x_y.log");
    EXPECT_EQ(LogFileName(""), "bot.log");
}

}  // namespace
}  // namespace pendrix::bot
