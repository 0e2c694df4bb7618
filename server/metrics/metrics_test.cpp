/*
 * The tests compare rendered metrics with exact text, add up updates from several threads, and
 * check the operators' HTTP replies, first by calling OpsReply directly and then over a loopback
 * socket. The socket test runs the server's io_context on a second thread while the test thread
 * acts as a blocking client. That thread has to be stopped and joined before the endpoint,
 * registry and io_context it uses go out of scope.
 */
#include "server/metrics/metrics.h"

#include <gtest/gtest.h>

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <thread>

#include "server/metrics/ops_endpoint.h"

namespace pendrix::metrics {
namespace {

TEST(Registry, RendersEachKindInTheTextFormat) {
    Registry r;
    r.AddCounter("t_messages_total", "Messages.", Label("shard", "0")).AddOwn(3);
    // The same name with another label joins the existing family, so its help text must not appear
    // and both series stand under one header.
    r.AddCounter("t_messages_total", "ignored", Label("shard", "1")).Add(4);
    r.AddGauge("t_rooms", "Rooms.").Set(2.5);
    r.AddGaugeFn("t_up", "Up.", [] { return 1.0; });
    Histogram& h = r.AddHistogram("t_turn_seconds", "Turns.", {0.001, 0.01}, Label("shard", "0"));
    h.ObserveOwn(0.0005);
    h.Observe(0.001);  // on a bound: counts in that bucket
    // Above both bounds, so it shows up only in the +Inf bucket. The buckets hold 2, 0 and 1,
    // rendered as 2, 2 and 3, and the sum is 0.0005 + 0.001 + 0.5 = 0.5015.
    h.Observe(0.5);
    std::string text = r.Render();
    EXPECT_NE(text.find("# HELP t_messages_total Messages.\n# TYPE t_messages_total counter\n"
                        "t_messages_total{shard=\"0\"} 3\nt_messages_total{shard=\"1\"} 4\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("# TYPE t_rooms gauge\nt_rooms 2.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("t_up 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# TYPE t_turn_seconds histogram\n"
                        "t_turn_seconds_bucket{shard=\"0\",le=\"0.001\"} 2\n"
                        "t_turn_seconds_bucket{shard=\"0\",le=\"0.01\"} 2\n"
                        "t_turn_seconds_bucket{shard=\"0\",le=\"+Inf\"} 3\n"
                        "t_turn_seconds_sum{shard=\"0\"} 0.5015\n"
                        "t_turn_seconds_count{shard=\"0\"} 3\n"),
              std::string::npos)
        << text;
    // The input holds two quotes, a backslash and a line feed; the expected text has a backslash
    // before each quote, a doubled backslash, and a backslash with the letter n.
    EXPECT_EQ(Label("reason", "a \"b\"\\\n"), "reason=\"a \\\"b\\\"\\\\\\n\"");
}

TEST(Registry, CountsFromManyThreadsAddUp) {
    Registry r;
    Counter& shared = r.AddCounter("t_total", "Total.");
    Histogram& h = r.AddHistogram("t_seconds", "Seconds.", TimeBounds());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                shared.Add();
                h.Observe(0.002);
            }
        });
    // Joining first makes the relaxed writes of all the threads visible to the checks below.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared.value(), 40000u);
    EXPECT_EQ(h.count(), 40000u);
    // 40000 observations of 0.002 make 80, but each addition in floating point may round, so the
    // sum is compared with a tolerance.
    EXPECT_NEAR(h.sum(), 80, 1e-6);
}

TEST(OpsReply, AnswersEachPathAndRefusesTheRest) {
    Registry r;
    r.AddCounter("t_total", "Total.").Add(7);
    std::string notReady = "directory unavailable";
    // Captures notReady by reference, so clearing the string later changes the answer without
    // building a new callback. A non-empty string is the reason for not being ready.
    OpsEndpoint::ReadyFn ready = [&] { return notReady; };
    struct Case {
        const char* head;
        const char* status;
        const char* body;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n", "200", "t_total 7\n"},
        {"GET /healthz HTTP/1.0\r\n", "200", "ok\n"},
        {"GET /readyz?verbose HTTP/1.1\r\n", "503", "not ready: directory unavailable\n"},
        {"POST /metrics HTTP/1.1\r\n", "405", ""},
        {"GET /other HTTP/1.1\r\n", "404", ""},
        {"GET /metrics\r\n", "400", ""},
        {"garbage", "400", ""},
    };
    for (const Case& c : cases) {
        std::string reply = OpsReply(c.head, r, ready);
        // "HTTP/1.1 " is nine characters long, so the three digits of the status start at offset
        // 9.
        EXPECT_EQ(reply.substr(9, 3), c.status) << c.head;
        // An empty expected body is found in any reply, so for those cases only the status is
        // really checked.
        EXPECT_NE(reply.find(c.body), std::string::npos) << c.head << "\n" << reply;
    }
    notReady.clear();
    EXPECT_EQ(OpsReply("GET /readyz HTTP/1.1\r\n", r, ready).substr(9, 3), "200");
    std::string head = OpsReply("HEAD /metrics HTTP/1.1\r\n", r, ready);
    // A HEAD reply must carry the length header but none of the metrics text.
    EXPECT_EQ(head.find("t_total"), std::string::npos);
    EXPECT_NE(head.find("Content-Length: "), std::string::npos);
}

// The endpoint on a real socket: a scrape, and a request that never ends its header.
TEST(OpsEndpoint, ServesAScrapeAndRefusesAnEndlessHeader) {
    boost::asio::io_context io;
    Registry r;
    r.AddCounter("t_total", "Total.").Add(1);
    OpsEndpoint endpoint(io, r, {}, {});
    std::string error;
    // Port 0 lets the system pick a free port, which is read back below. This must be asserted
    // before the loop thread exists: a failed ASSERT returns from the test, and destroying a
    // std::thread that is still joinable ends the program.
    ASSERT_TRUE(endpoint.Start("127.0.0.1:0", &error)) << error;
    auto colon = endpoint.endpoint().rfind(':');
    auto port = static_cast<unsigned short>(std::stoi(endpoint.endpoint().substr(colon + 1)));
    std::thread loop([&] {
        // Keeps run() from returning whenever no handler is pending; the loop ends only through
        // io.stop() below.
        auto guard = boost::asio::make_work_guard(io);
        io.run();
    });
    // Sends one request and reads until an error such as end of file, so it returns only once the
    // server closes the connection. The write's error is not checked, because the server may
    // refuse a request before it has taken all of it.
    auto exchange = [&](const std::string& request) {
        boost::asio::io_context client;
        boost::asio::ip::tcp::socket s(client);
        s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        boost::system::error_code ec;
        boost::asio::write(s, boost::asio::buffer(request), ec);
        std::string reply;
        char buf[4096];
        while (true) {
            size_t n = s.read_some(boost::asio::buffer(buf), ec);
            if (ec) break;
            reply.append(buf, n);
        }
        return reply;
    };
    std::string scrape = exchange("GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(scrape.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << scrape;
    EXPECT_NE(scrape.find("\r\n\r\n# HELP t_total Total.\n"), std::string::npos) << scrape;
    // The 8000 bytes contain no blank line to end the header, so the server has to answer on size
    // alone, with status 431.
    std::string endless = exchange("GET /metrics HTTP/1.1\r\nX: " + std::string(8000, 'a'));
    EXPECT_EQ(endless.rfind("HTTP/1.1 431", 0), 0u) << endless.substr(0, 80);
    // Stop runs on the thread that serves the endpoint, so it cannot overlap one of its handlers,
    // and the loop is halted only after it.
    boost::asio::post(io, [&] {
        endpoint.Stop();
        io.stop();
    });
    loop.join();
}

}  // namespace
}  // namespace pendrix::metrics
