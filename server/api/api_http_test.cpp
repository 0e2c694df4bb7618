// The HTTP front of the service: bounds, error envelopes and the one log
// line per request. The behaviour of the calls is in api_service_test.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <regex>
#include <thread>

#include "testing/api_client.h"
#include "testing/raw_client.h"

namespace pendrix::api::testing {
namespace {

// Starts a service on SQLite for each test, talks to it over real sockets, and checks the status,
// the JSON envelope and the log lines that come back. Ordinary calls go through service_.Post or
// httplib, while RawClient sends exact bytes where framing, pipelining or the close of the
// connection is what counts. Log lines may trail replies, so tests that count them take the total
// before sending and then wait in LinesAtLeast. The derived fixtures only pass a function that
// edits the configuration, making deadlines, connection places or the account budget small enough
// for a test to reach.
class ApiHttp : public ::testing::Test {
  protected:
    // The default argument makes this the default constructor that TEST_F needs; derived fixtures
    // pass their own function instead.
    explicit ApiHttp(const std::function<void(ServiceConfig&)>& tune = nullptr)
        : service_(Backend::kSqlite, tune) {}
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // service that did not start. ASSERT macros return from the function they stand in, which a
    // constructor does not allow, hence the check is here.
    void SetUp() override { ASSERT_EQ(service_.error(), ""); }
    // A request's line is written once its reply has gone out, so it may trail the reply.
    std::vector<std::string> LinesAtLeast(std::size_t count) {
        std::vector<std::string> lines = service_.LogLines();
        // Polls up to 200 times, 10 ms apart, so about two seconds at worst. On a timeout it
        // returns the lines it has instead of failing, so callers must compare the size
        // themselves.
        for (int i = 0; i < 200 && lines.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = service_.LogLines();
        }
        return lines;
    }
    TestService service_;
};

// Each row's note must appear both as RetMsg and in the log line. The number 4294967336 is 2^32 +
// 40: cut to 32 bits it would become 40, an acceptable count of words, so the row shows that
// overflow is refused and not wrapped. The 5000-character identifier is there to exceed the
// 4096-byte bound on the whole body.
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
        // Fatal, because the checks below read the last line and the next round builds on this
        // count.
        ASSERT_EQ(lines.size(), before + 1) << "one line per request";
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the line begins with this text.
        EXPECT_EQ(
            lines.back().rfind("POST /Pendrix/api/" + c.call + " " + std::to_string(c.status), 0),
            0u)
            << lines.back();
        EXPECT_NE(lines.back().find(c.note), std::string::npos) << lines.back();
    }
}

TEST_F(ApiHttp, OtherPathsAndMethodsAreRefusedWithAnEnvelope) {
    httplib::Client client("127.0.0.1", service_.port());
    auto outside = client.Post("/elsewhere", "{ }", "application/json");
    // httplib gives an empty result when no reply came, and reading the status through it would
    // then be invalid.
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
    EXPECT_NE(outside->body.find("\"WithError\":\"True\""), std::string::npos);
    // Methods the library has no name for are answered at once too, not after a timeout.
    for (const char* method : {"GET", "PUT", "DELETE", "BREW"}) {
        // Written as raw bytes so that a made-up method such as BREW can be sent; a new connection
        // for each method keeps one refusal from touching the next.
        RawClient raw(service_.port());
        raw.Send(std::string(method) + " /Pendrix/api/GetLeaderboard HTTP/1.1\r\nHost: x\r\n\r\n");
        RawReply r = raw.Receive();
        EXPECT_EQ(r.status, 405) << method;
        EXPECT_EQ(r.Header("Allow"), "POST") << method;
        EXPECT_NE(r.body.find("\"WithError\":\"True\""), std::string::npos) << r.body;
    }
}

TEST_F(ApiHttp, ALogLineHasPathStatusAndTimeButNoSecret) {
    const std::string device = NewDeviceId();
    // The lines already present are counted first, so that only the two requests below are
    // measured.
    const std::size_t migrations = service_.LogLines().size();
    Reply r = service_.Post(
        "SetUsername", Body({{"deviceID", device}, {"username", "Logged"}, {"ProfImgID", "1"}}),
        device);
    // The score call below relies on this account, which must belong to the same device.
    ASSERT_EQ(r.retMsg, "True");
    service_.Post("SetScore", Body({{"username", "Logged"}, {"score", "5"}}), device);
    std::vector<std::string> lines = LinesAtLeast(migrations + 2);
    ASSERT_EQ(lines.size(), migrations + 2);
    // regex_match must cover the whole line, so a served call's line ends with its time and
    // carries no note after it.
    std::regex shape(R"(POST /Pendrix/api/(SetUsername|SetScore) 200 [0-9]+\.[0-9]{2}ms)");
    for (std::size_t i = lines.size() - 2; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
    }
    // Searches every line, the earlier ones included. The identifier travelled in the body of
    // SetUsername and in the header of both calls, so either way into the log would show.
    for (const auto& line : lines)
        EXPECT_EQ(line.find(device), std::string::npos) << line;
}

TEST_F(ApiHttp, OneKeptAliveConnectionServesManyRequests) {
    httplib::Client client("127.0.0.1", service_.port());
    client.set_keep_alive(true);
    // Without this, small writes may wait for the peer's acknowledgement, a delay that could
    // repeat for each of the 200 requests.
    client.set_tcp_nodelay(true);
    for (int i = 0; i < 200; ++i) {
        auto res = client.Post("/Pendrix/api/GetLeaderboard", "{ }", "application/json");
        ASSERT_TRUE(res) << "request " << i;
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    }
}

TEST_F(ApiHttp, FramingAttacksAreRefusedAtOnceWithOneLogLineAndAClose) {
    const std::string post = "POST /Pendrix/api/GetLeaderboard HTTP/1.1\r\nHost: x\r\n";
    // Hexadecimal 3e8 is 1000, so four chunks hold 4000 bytes and stay within the bound of 4096,
    // and the fifth takes the total to 5000. No single chunk is too large: only a running sum over
    // the chunks can refuse this.
    std::string smallChunks;
    for (int i = 0; i < 5; ++i)
        smallChunks += "3e8\r\n" + std::string(1000, ' ') + "\r\n";
    struct Case {
        std::string what;
        std::string bytes;
        int status;
        std::string note;
    };
    // Several rows promise more than they send. The chunk size 40000000 is hexadecimal for 2^30
    // bytes, yet three follow, so the 413 has to come from the size alone; a service that waited
    // for the data would not answer until a deadline.
    std::vector<Case> cases = {
        {"two conflicting lengths", post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n{ }", 400,
         "conflicting or invalid Content-Length"},
        {"a length and chunking at once",
         post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n{ }\r\n0\r\n\r\n", 400,
         ""},
        // Refused from the header alone: nothing of the body is ever sent.
        {"a declared length of 10^12", post + "Content-Length: 1000000000000\r\n\r\n", 413,
         "body larger than 4096 bytes"},
        {"one chunk of 1 GiB", post + "Transfer-Encoding: chunked\r\n\r\n40000000\r\n{ }", 413,
         "body larger than 4096 bytes"},
        {"small chunks past the bound", post + "Transfer-Encoding: chunked\r\n\r\n" + smallChunks,
         413, "body larger than 4096 bytes"},
        {"a header past 8 KiB", post + "X-Pad: " + std::string(9000, 'a') + "\r\n\r\n", 431,
         "header larger than 8192 bytes"},
        {"not HTTP at all", "HELLO\r\n\r\n", 400, "malformed request"},
        {"no Host", "POST /Pendrix/api/GetLeaderboard HTTP/1.1\r\nContent-Length: 3\r\n\r\n{ }",
         400, "no Host"},
        {"two Hosts", post + "Host: y\r\nContent-Length: 3\r\n\r\n{ }", 400, "more than one Host"},
        {"a target in neither form", "POST Pendrix/api/GetLeaderboard HTTP/1.1\r\nHost: x\r\n\r\n",
         400, "malformed request target"},
    };
    // Codings whose last one is not chunked, each with a request smuggled behind a body that
    // a length frames: refused, and the smuggled one never runs (one log line, and the close).
    const std::string smuggled = Request("SMUGGLED", "{ }");
    // The value "xchunked" would pass a check that looks only at how the text ends, and "chunked,
    // identity" one that looks for the word anywhere. Each coding gives two cases, with and
    // without a Content-Length.
    for (const char* coding : {"gzip", "identity", "xchunked", "chunked, identity", ""}) {
        // A service that went by the length would take "{ }" as the body and then run the rest as
        // a second request.
        cases.push_back(
            {coding,
             post + "Transfer-Encoding: " + coding + "\r\nContent-Length: 3\r\n\r\n{ }" + smuggled,
             400, "Transfer-Encoding"});
        // With no length either, a service that ignored the coding would see an empty body and run
        // the following bytes as the next request.
        cases.push_back({coding, post + "Transfer-Encoding: " + coding + "\r\n\r\n" + smuggled, 400,
                         "Transfer-Encoding"});
    }
    std::size_t before = service_.LogLines().size();
    for (const auto& c : cases) {
        // Each case needs its own connection, since the service is expected to close it after the
        // refusal.
        RawClient raw(service_.port());
        ASSERT_TRUE(raw.connected());
        raw.Send(c.bytes);
        RawReply r = raw.Receive();
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.body.find("\"WithError\":\"True\""), std::string::npos) << c.what;
        EXPECT_NE(r.body.find(c.note), std::string::npos) << c.what << ": " << r.body;
        EXPECT_EQ(r.Header("Connection"), "close") << c.what;
        EXPECT_TRUE(raw.ClosedByService()) << c.what;
        // A running total: each case may add exactly one line, so a second request run from the
        // same bytes would break the count.
        std::vector<std::string> lines = LinesAtLeast(++before);
        ASSERT_EQ(lines.size(), before) << c.what << ": one line per refused request";
        // The spaces on both sides match the status as a field of its own, not as digits inside
        // the time or a size.
        EXPECT_NE(lines.back().find(" " + std::to_string(c.status) + " "), std::string::npos)
            << lines.back();
    }
}

TEST_F(ApiHttp, TheAbsoluteFormOfATargetIsServedAsItsPath) {
    RawClient raw(service_.port());
    ASSERT_TRUE(raw.connected());
    const std::string body = "{ \"numberOfWords\" : \"2\" }";
    // Neither target's authority equals the Host header, and the second has an upper-case scheme
    // and a port, so the path alone has to decide which call is run.
    for (const char* target : {"http://127.0.0.1/Pendrix/api/GetRandomWords",
                               "HTTP://localhost:8093/Pendrix/api/GetRandomWords"}) {
        raw.Send(std::string("POST ") + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(raw.Receive().status, 200) << target;
    }
    // An unknown path in the same form must still give 404, which shows that the path is really
    // read and not just accepted.
    raw.Send("POST http://x/Pendrix/nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(raw.Receive().status, 404);
}

// The two word requests ask for different counts, 1 and 3, so replies that changed places would be
// noticed.
TEST_F(ApiHttp, PipelinedRequestsAreAllAnsweredInOrder) {
    RawClient raw(service_.port());
    ASSERT_TRUE(raw.connected());
    // One write holding four requests, the last one refused by the core, not by the front.
    raw.Send(Request("GetRandomWords", "{ \"numberOfWords\" : \"1\" }") +
             Request("GetLeaderboard", "{ }") +
             Request("GetRandomWords", "{ \"numberOfWords\" : \"3\" }") +
             Request("NoSuchCall", "{ }"));
    // RetMsg is a string that itself holds JSON, so it is parsed a second time. Parsing is told
    // not to throw: bad text gives a value that is neither object nor array, and the result is -1,
    // which no real count can equal.
    auto words = [](const RawReply& r) {
        auto env = nlohmann::json::parse(r.body, nullptr, false);
        if (!env.is_object() || !env["RetMsg"].is_string()) return -1;
        auto list = nlohmann::json::parse(env["RetMsg"].get<std::string>(), nullptr, false);
        if (!list.is_array()) return -1;
        int n = 0;
        for (const auto& w : list)
            n += w.contains("WWordt") ? 1 : 0;
        return n;
    };
    // Declarators are initialised from left to right, so each name takes the next reply in order
    // of arrival.
    RawReply one = raw.Receive(), board = raw.Receive(), three = raw.Receive(),
             missing = raw.Receive();
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(words(one), 1);
    EXPECT_EQ(board.status, 200);
    // Zero, unlike -1, means a proper list in which no entry is a word, so this reply is not one
    // of its neighbours'.
    EXPECT_EQ(words(board), 0) << board.body;
    EXPECT_EQ(three.status, 200);
    EXPECT_EQ(words(three), 3);
    EXPECT_EQ(missing.status, 404);
    // The connection stays open for more.
    raw.Send(Request("GetLeaderboard", "{ }"));
    EXPECT_EQ(raw.Receive().status, 200);
}

TEST_F(ApiHttp, TheCachedLeaderboardFollowsEveryScoreAndStillChecksItsRequest) {
    const std::string device = NewDeviceId();
    ASSERT_EQ(
        service_
            .Post("SetUsername",
                  Body({{"deviceID", device}, {"username", "Quill"}, {"ProfImgID", "2"}}), device)
            .retMsg,
        "True");
    auto score = [&](int points) {
        return service_.Post(
            "SetScore", Body({{"username", "Quill"}, {"score", std::to_string(points)}}), device);
    };
    // Gives -1 for a malformed reply and for an empty board alike, so a board without the player
    // can never pass for a score.
    auto topScore = [](const RawReply& r) {
        auto env = nlohmann::json::parse(r.body, nullptr, false);
        if (!env.is_object() || !env["RetMsg"].is_string()) return -1;
        auto list = nlohmann::json::parse(env["RetMsg"].get<std::string>(), nullptr, false);
        return list.is_array() && !list.empty() ? list[0].value("score", -1) : -1;
    };
    // The board needs an entry before the first read, or there would be no top score to compare.
    ASSERT_EQ(score(10).retMsg, "True");
    RawClient raw(service_.port());
    ASSERT_TRUE(raw.connected());
    // Answered from memory or not, a request is checked, and replies keep their order.
    raw.Send(Request("GetLeaderboard", "{ }") + Request("GetLeaderboard", "[ 1 ]") +
             Request("GetLeaderboard", "{}") + Request("GetLeaderboard", "{ \"page\" : \"2\" }") +
             Request("GetLeaderboard", "{ } x"));
    RawReply first = raw.Receive(), list = raw.Receive(), second = raw.Receive(),
             extra = raw.Receive(), trailing = raw.Receive();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(topScore(first), 10);
    EXPECT_EQ(first.Header("Content-Type"), "application/json; charset=utf-8");
    // A body refused for its content leaves the framing intact, so unlike the framing errors above
    // it must not end the connection: three more replies follow on it.
    EXPECT_EQ(list.status, 400);
    EXPECT_NE(list.body.find("body is not a JSON object"), std::string::npos) << list.body;
    EXPECT_EQ(second.status, 200);
    // No score changed between the two requests, so the bodies must agree byte for byte, whatever
    // the spacing of the request.
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(extra.status, 200) << "members the call does not read are let be";
    EXPECT_EQ(trailing.status, 400);
    // Each change shows on the next request of a connection that read the board before.
    for (int points : {20, 30, 40}) {
        // The points rise from round to round because a lower score is acknowledged but ignored,
        // which would leave the old top in place.
        ASSERT_EQ(score(points).retMsg, "True");
        raw.Send(Request("GetLeaderboard", "{ }"));
        EXPECT_EQ(topScore(raw.Receive()), points);
    }
    // A client that asks to close gets the board, the header that says so, and the close.
    raw.Send(Request("GetLeaderboard", "{ }", "Connection: close\r\n"));
    RawReply last = raw.Receive();
    EXPECT_EQ(topScore(last), 40);
    EXPECT_EQ(last.Header("Connection"), "close");
    EXPECT_TRUE(raw.ClosedByService());
}

TEST_F(ApiHttp, AClientThatAsksToContinueIsToldToAndServed) {
    RawClient raw(service_.port());
    std::string body = "{ \"numberOfWords\" : \"2\" }";
    // The body is held back until the interim reply has been read; sent together with the header,
    // it would not show that the service answers before it has the body.
    raw.Send(
        "POST /Pendrix/api/GetRandomWords HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(raw.Receive().status, 100);
    raw.Send(body);
    EXPECT_EQ(raw.Receive().status, 200);
}

// Short deadlines, so that the test waits only a little for each.
class ApiHttpDeadlines : public ApiHttp {
  protected:
    // The expected notes in the test quote this value as "within 1 s", so the two must change
    // together.
    ApiHttpDeadlines()
        : ApiHttp([](ServiceConfig& c) {
              c.http.headerSeconds = 1;
              c.http.bodySeconds = 1;
              c.http.keepAliveSeconds = 1;
          }) {}
};

TEST_F(ApiHttpDeadlines, SlowHeadersAndBodiesGet408AndIdleConnectionsClose) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string note;
    } cases[] = {
        {"a header that never ends", "POST /Pendrix/api/GetLeaderboard HTTP/1.1\r\nHo",
         "header not complete within 1 s"},
        {"a body that never ends",
         "POST /Pendrix/api/GetLeaderboard HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{ ",
         "body not complete within 1 s"},
    };
    for (const auto& c : cases) {
        RawClient raw(service_.port());
        raw.Send(c.bytes);
        // The client has to wait longer than the service's one-second deadline, or it would give
        // up before the 408 arrives.
        RawReply r = raw.Receive();
        EXPECT_EQ(r.status, 408) << c.what;
        EXPECT_NE(r.body.find(c.note), std::string::npos) << r.body;
        EXPECT_TRUE(raw.ClosedByService()) << c.what;
    }
    // This connection has completed its request and owes nothing, so the close itself is what the
    // test waits for.
    RawClient idle(service_.port());
    idle.Send(Request("GetLeaderboard", "{ }"));
    EXPECT_EQ(idle.Receive().status, 200);
    EXPECT_TRUE(idle.ClosedByService()) << "an idle keep-alive connection is closed";
}

// Few connections allowed, so that a test can fill them.
class ApiHttpFull : public ApiHttp {
  protected:
    // Deadlines of ten minutes keep a timeout from freeing a place, so the test can pass only if
    // the service closes held connections to make room. The body deadline is left alone because
    // those connections never get past their header.
    ApiHttpFull()
        : ApiHttp([](ServiceConfig& c) {
              c.http.maxConnections = 40;
              c.http.headerSeconds = 600;
              c.http.keepAliveSeconds = 600;
          }) {}
};

TEST_F(ApiHttpFull, IdleAndHalfSentConnectionsMakeRoomForClientsInEarnest) {
    // More silent connections and more that sent half a header than the service allows in
    // all, each held open for the rest of the test: every honest request is still served.
    std::vector<std::unique_ptr<RawClient>> attackers;
    // Sixty rounds of two give 120 connections, three times the 40 allowed. The vector owns the
    // clients until the test ends, so none is closed early from this side.
    for (int i = 0; i < 60; ++i) {
        attackers.push_back(std::make_unique<RawClient>(service_.port()));
        // The reference is used before the next round adds to the vector, which may move its
        // elements and leave the reference dangling.
        auto& slow = attackers.emplace_back(std::make_unique<RawClient>(service_.port()));
        slow->Send("POST /Pendrix/api/GetLeaderboard HTTP/1.1\r\nHo");
    }
    for (int i = 0; i < 20; ++i) {
        Reply r = service_.Post("GetLeaderboard", "{ }");
        ASSERT_EQ(r.status, 200) << "request " << i;
    }
}

// One new account per address and hour, so that a second one is refused at once.
class ApiHttpNewAccounts : public ApiHttp {
  protected:
    // A budget of one with an hour until the next leaves no time for a refill during the test, so
    // the second account is refused however slowly the test runs.
    ApiHttpNewAccounts()
        : ApiHttp([](ServiceConfig& c) {
              c.core.accountBurst = 1;
              c.core.accountInterval = std::chrono::hours(1);
          }) {}
};

TEST_F(ApiHttpNewAccounts, EachClientAddressHasABudgetOfItsOwn) {
    auto create = [&](const char* from, const std::string& name) {
        RawClient raw(service_.port(), from);
        // A fresh device and a fresh name make every call a new account; the same device again
        // would be changing its name, which is not what the budget counts.
        const std::string device = NewDeviceId();
        raw.Send(Request("SetUsername",
                         Body({{"deviceID", device}, {"username", name}, {"ProfImgID", "1"}}),
                         "X-Pendrix-Device: " + device + "\r\n"));
        return raw.Receive().status;
    };
    EXPECT_EQ(create("127.0.0.1", "first"), 200);
    EXPECT_EQ(create("127.0.0.1", "second"), 429);
    EXPECT_EQ(create("127.0.0.2", "neighbour"), 200) << "one address used its budget, not all";
    // The second address is refused in its turn, which shows that it has a budget of one as well
    // and is not simply left unlimited.
    EXPECT_EQ(create("127.0.0.2", "neighbour2"), 429);
}

}  // namespace
}  // namespace pendrix::api::testing
