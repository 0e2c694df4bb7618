// pendrix-bot against the real programs: a relay and a web service on free loopback ports, three
// bots playing one whole game on the real clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "api_program.h"
#include "platform/http.h"
#include "relay_program.h"
#include "test_certificates.h"
#include "webservice/records.h"

namespace pendrix::e2e {
namespace {

struct Line {
    std::string name;
    int score = 0;
    int lifetime = 0;
};

std::map<std::string, int> Leaderboard(const std::string& baseUrl, const std::string& caFile = {}) {
    std::map<std::string, int> scores;
    HttpLimits limits;
    limits.caFile = caFile;
    HttpResult reply =
        MakeHttpClient(limits)->Post(baseUrl + "/GetLeaderboard", "application/json", "{ }");
    EXPECT_TRUE(reply.ok()) << reply.error();
    auto envelope = ReadJsonRecord<RetService>(reply.body());
    EXPECT_TRUE(envelope) << reply.body();
    if (!envelope) return scores;
    auto users = ReadJsonRecordList<retUser>(envelope->RetMsg);
    EXPECT_TRUE(users) << envelope->RetMsg;
    if (users)
        for (const retUser& u : *users)
            scores[u.UserName] = u.score;
    return scores;
}

// Every link is encrypted: the relay speaks wss:// and the web service https://, with
// certificates of an authority the bots trust through --ca-file.
TEST(BotProgram, ThreeBotsPlayAGameToTheEndAndTheirAccountsKeepThePointsOffTheLeaderboard) {
    RelayProgram relay;
    const std::string certs = relay.dir() + "/certs";
    std::filesystem::create_directories(certs);
    ASSERT_TRUE(MakeTestCertificates(certs));
    ASSERT_TRUE(
        relay.Start(0, {"--tls-cert", certs + "/server.pem", "--tls-key", certs + "/server.key"}))
        << relay.error();
    ASSERT_EQ(relay.address().rfind("wss://", 0), 0u);
    ApiProgram api({"--tls-cert", certs + "/server.pem", "--tls-key", certs + "/server.key"});
    ASSERT_EQ(api.error(), "");
    const std::string https = "https://127.0.0.1:" + std::to_string(api.port()) + "/Pendrix/api";
    const std::string caFile = certs + "/ca.pem";
    std::string logs = relay.dir() + "/bot-logs";

    ChildProcess bot;
    ASSERT_TRUE(bot.Start(PENDRIX_BOT_PROGRAM,
                          {"--relay", relay.address(), "--api",  https,     "--ca-file",
                           caFile,    "--players",     "3",      "--games", "1",
                           "--score", "500",           "--time", "40",      "--seed",
                           "11",      "--guess-rate",  "1",      "--logs",  logs},
                          relay.dir() + "/bot.stderr"));
    // A game of about two minutes on the real clock; the bound leaves room for slow machines.
    const std::regex pattern("player (\\S+) score (\\d+) lifetime (\\d+)");
    std::vector<Line> lines;
    while (lines.size() < 3) {
        std::string text = bot.ReadLine(280);
        if (text.empty()) break;
        std::smatch m;
        if (std::regex_match(text, m, pattern))
            lines.push_back({m[1], std::stoi(m[2]), std::stoi(m[3])});
    }
    int status = bot.Wait(30);
    std::string err;
    {
        std::ifstream in(relay.dir() + "/bot.stderr");
        err.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(lines.size(), 3u) << err;
    EXPECT_EQ(status, 0) << err;

    int best = 0;
    std::map<std::string, int> board = Leaderboard(https, caFile);
    for (const Line& l : lines) {
        best = std::max(best, l.score);
        EXPECT_EQ(l.lifetime, l.score) << l.name << ": a fresh account";
        // A bot's account says so: its points are kept, on its own page, and the leaderboard
        // ranks the people only.
        EXPECT_FALSE(board.count(l.name)) << l.name << " is on the leaderboard";
        HttpLimits limits;
        limits.caFile = caFile;
        HttpResult page = HttpGet(
            "https://127.0.0.1:" + std::to_string(api.port()) + "/Pendrix/players/" + l.name,
            limits);
        ASSERT_TRUE(page.ok()) << page.error();
        EXPECT_NE(page.body().find(">Bot<"), std::string::npos) << page.body();
        std::string points = std::to_string(l.lifetime);
        if (points.size() > 3) points.insert(points.size() - 3, ",");
        EXPECT_NE(page.body().find(">" + points + "<"), std::string::npos)
            << l.name << ": " << page.body();
        std::ifstream logFile(logs + "/" + l.name + ".log");
        std::string log((std::istreambuf_iterator<char>(logFile)), {});
        for (const char* line :
             {"GetUsername ret: ", "bot account marked as a bot's", "Connected to master",
              "Room joined", "Player Created", "New Score:"})
            EXPECT_NE(log.find(line), std::string::npos) << l.name << " log lacks " << line;
        // A guesser types nothing in a turn before the artist's picture with ink reached it (a
        // turn starts with the offered words being added to the used ones).
        std::istringstream lines(log);
        bool inkThisTurn = false;
        int guesses = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Word Added: ") != std::string::npos) inkThisTurn = false;
            if (line.find("bot sees a picture") != std::string::npos) inkThisTurn = true;
            if (line.find("bot guesses ") != std::string::npos) {
                ++guesses;
                EXPECT_TRUE(inkThisTurn) << l.name << ": " << line;
            }
        }
        EXPECT_GT(guesses, 0) << l.name;
    }
    EXPECT_GE(best, 500) << "the winner reached the winning score";
}

TEST(BotProgram, NoRelayEndsTheRunWithAMessageAndAFailureStatus) {
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    std::string dir = api.dir();
    ChildProcess bot;
    // Port 1 on loopback: nobody listens there.
    ASSERT_TRUE(bot.Start(PENDRIX_BOT_PROGRAM,
                          {"--relay", "ws://127.0.0.1:1", "--api", api.BaseUrl(), "--players", "2",
                           "--start-timeout", "2"},
                          dir + "/bot.stderr"));
    EXPECT_EQ(bot.ReadLine(30), "") << "no results";
    EXPECT_EQ(bot.Wait(30), 1);
    std::ifstream in(dir + "/bot.stderr");
    std::string err((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(err.find("could not reach the relay at ws://127.0.0.1:1"), std::string::npos) << err;
}

}  // namespace
}  // namespace pendrix::e2e
