// The pendrix-api program as deployed: its listening line, a raw POST answered with an
// envelope, the word import command, and a clean stop on SIGTERM.

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "api_program.h"

namespace pendrix::e2e {
namespace {

TEST(ApiProgram, AnswersARawPostAndStopsCleanlyOnSigterm) {
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    httplib::Client client("127.0.0.1", api.port());
    // What `curl -X POST -d '{ }' .../GetLeaderboard` sends: a form content type.
    auto res =
        client.Post("/Pendrix/api/GetLeaderboard", "{ }", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"WithError":"False","RetMsg":"[]"})");
    EXPECT_EQ(api.Stop(), 0);
    std::string log = api.StderrText();
    EXPECT_NE(log.find("POST /Pendrix/api/GetLeaderboard 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

TEST(ApiProgram, ImportsWordsIntoTheDatabaseAndRefusesABadFile) {
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    std::string good = api.dir() + "/more.tsv";
    std::ofstream(good)
        << "# extra words\n[Animals]\nnarwhal\t3\ncat\t1\n[Vehicules]\nhovercraft\t4\n";
    RunResult r = RunApiProgram({"words", "import", good, "--db", api.dbUrl()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("words import: added 2 of 3 words"), std::string::npos) << r.out;

    std::string bad = api.dir() + "/bad.tsv";
    std::ofstream(bad) << "[Animals]\nnarwhal 3\n";
    r = RunApiProgram({"words", "import", bad, "--db", api.dbUrl()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("line 2: want WORD<TAB>DIFFICULTY"), std::string::npos) << r.out;

    r = RunApiProgram({"--no-such-option", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("unknown option --no-such-option"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace pendrix::e2e
