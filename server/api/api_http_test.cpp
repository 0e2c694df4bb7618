// The HTTP front of the service: bounds, error envelopes and the one log
// line per request. The behaviour of the calls is in api_service_test.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <regex>
#include <thread>

#include "testing/api_client.h"

namespace pendrix::api::testing {
namespace {

class ApiHttp : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(service_.error(), ""); }
    // A request's line is written once its reply has gone out, so it may trail the reply.
    std::vector<std::string> LinesAtLeast(std::size_t count) {
        std::vector<std::string> lines = service_.LogLines();
        for (int i = 0; i < 200 && lines.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = service_.LogLines();
        }
        return lines;
    }
    TestService service_{Backend::kSqlite};
};

TEST_F(ApiHttp, BadRequestsGetAnErrorEnvelopeA4xxStatusAndOneLogLine) {
    struct Case {
        std::string call;
        std::string body;
        int status;
        std::string note;
    } cases[] = {
        {"GetLeaderboard", "not json", 400, "body is not JSON"},
        {"GetLeaderboard", "[]", 400, "body is not a JSON object"},
        {"GetLeaderboard", "{ \"a\" : [[[[[1]]]]] }", 400, "body nested too deeply"},
        {"GetRandomWords", "{ }", 400, "missing \"numberOfWords\""},
        {"GetRandomWords", "{ \"numberOfWords\" : 40 }", 400, "\"numberOfWords\" is not a string"},
        {"GetRandomWords", "{ \"numberOfWords\" : \"4294967336\" }", 400,
         "\"numberOfWords\" is not a 32-bit decimal integer"},
        {"GetUsername", "{ \"deviceID\" : \"short\" }", 400, "unacceptable deviceID"},
        {"GetUsername", "{ \"deviceID\" : \"" + std::string(5000, 'a') + "\" }", 413,
         "body larger than 4096 bytes"},
        {"NoSuchCall", "{ }", 404, "no such call"},
    };
    // The migrations' lines, written before the service started.
    std::size_t sent = service_.LogLines().size();
    for (const auto& c : cases) {
        // Counted, not read back: the line of the request before may still be on its way.
        std::size_t before = sent++;
        Reply r = service_.Post(c.call, c.body);
        EXPECT_EQ(r.status, c.status) << c.call << " " << c.body.substr(0, 40);
        EXPECT_EQ(r.withError, "True");
        EXPECT_EQ(r.retMsg, c.note);
        std::vector<std::string> lines = LinesAtLeast(before + 1);
        ASSERT_EQ(lines.size(), before + 1) << "one line per request";
        EXPECT_EQ(
            lines.back().rfind("POST /Pendrix/api/" + c.call + " " + std::to_string(c.status), 0),
            0u)
            << lines.back();
        EXPECT_NE(lines.back().find(c.note), std::string::npos) << lines.back();
    }
}

TEST_F(ApiHttp, OtherPathsAndMethodsAreRefusedWithAnEnvelope) {
    httplib::Client client("127.0.0.1", service_.port());
    auto get = client.Get("/Pendrix/api/GetLeaderboard");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);
    EXPECT_NE(get->body.find("\"WithError\":\"True\""), std::string::npos) << get->body;
    auto outside = client.Post("/elsewhere", "{ }", "application/json");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
    EXPECT_NE(outside->body.find("\"WithError\":\"True\""), std::string::npos);
}

TEST_F(ApiHttp, ALogLineHasPathStatusAndTimeButNoSecret) {
    const std::string device = NewDeviceId();
    const std::size_t migrations = service_.LogLines().size();
    Reply r = service_.Post(
        "SetUsername", Body({{"deviceID", device}, {"username", "Logged"}, {"ProfImgID", "1"}}),
        device);
    ASSERT_EQ(r.retMsg, "True");
    service_.Post("SetScore", Body({{"username", "Logged"}, {"score", "5"}}), device);
    std::vector<std::string> lines = LinesAtLeast(migrations + 2);
    ASSERT_EQ(lines.size(), migrations + 2);
    std::regex shape(R"(POST /Pendrix/api/(SetUsername|SetScore) 200 [0-9]+\.[0-9]{2}ms)");
    for (std::size_t i = lines.size() - 2; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
    }
    for (const auto& line : lines)
        EXPECT_EQ(line.find(device), std::string::npos) << line;
}

TEST_F(ApiHttp, OneKeptAliveConnectionServesManyRequests) {
    httplib::Client client("127.0.0.1", service_.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (int i = 0; i < 200; ++i) {
        auto res = client.Post("/Pendrix/api/GetLeaderboard", "{ }", "application/json");
        ASSERT_TRUE(res) << "request " << i;
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    }
}

}  // namespace
}  // namespace pendrix::api::testing
