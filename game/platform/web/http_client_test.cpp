// The libcurl client against little servers on loopback: a reply, an HTTP error status, a reply
// that is too large, a service that is not there and one that never answers.

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "platform/http.h"

namespace pendrix {
namespace {

// Owns one httplib server and the thread that runs it for the length of one test. Handlers are
// added through server() after the server is already listening, and before the request that needs
// them.
class LoopbackServer {
  public:
    LoopbackServer() {
        // Binding before the thread starts settles port_, so Url() can be used as soon as the
        // constructor returns, and a free port picked by the system cannot clash with a fixed one.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Without this wait a short test could call stop() before the accept loop runs, and the
        // join in the destructor could then wait on a loop that starts afterwards.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    httplib::Server& server() { return server_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST(HttpClient, PostsTheBodyWithItsContentTypeAndReturnsTheWholeReply) {
    LoopbackServer s;
    std::string seenType, seenBody, seenExtra, seenExpect;
    s.server().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seenType = req.get_header_value("Content-Type");
        seenExtra = req.get_header_value("X-Extra");
        seenExpect = req.get_header_value("Expect");
        seenBody = req.body;
        // 300000 + 3 characters, so the size check of 300003 below fails if any part of a long
        // reply is dropped.
        res.set_content(std::string(300000, 'r') + "end", "text/plain");
    });
    auto client = MakeHttpClient();
    // The two-byte ë shows that the body travels as raw bytes. The 3000 spaces make it long enough
    // for libcurl to consider an "Expect: 100-continue" header.
    std::string body = "{ \"k\" : \"Zoë\" }" + std::string(3000, ' ');
    HttpResult r =
        client->Post(s.Url("/echo"), "application/json; charset=utf-8", body, {{"X-Extra", "yes"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.body().size(), 300003u);
    EXPECT_EQ(seenType, "application/json; charset=utf-8");
    EXPECT_EQ(seenBody, body);
    EXPECT_EQ(seenExtra, "yes");
    // httplib gives an empty string for an absent header, so this means that no Expect header was
    // sent.
    EXPECT_EQ(seenExpect, "");
    // The same client serves again (its connection is kept).
    EXPECT_TRUE(client->Post(s.Url("/echo"), "text/plain", "x").ok());
}

TEST(HttpClient, EveryFailureIsOneErrorWithAMessage) {
    LoopbackServer s;
    s.server().Post("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("{\"RetMsg\":\"no\"}", "application/json");
    });
    s.server().Post("/broken",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    s.server().Post("/huge", [](const httplib::Request&, httplib::Response& res) {
        // 1048576 + 1 bytes: one more than the limit named in the expected message.
        res.set_content(std::string((1 << 20) + 1, 'x'), "text/plain");
    });
    s.server().Post("/stall", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        res.set_content("late", "text/plain");
    });
    HttpLimits limits;
    // The /stall handler sleeps 600 ms, three times this limit, so the client has to give up
    // first.
    limits.totalMillis = 200;
    auto client = MakeHttpClient(limits);
    struct Case {
        std::string url;
        std::string message;
    } cases[] = {
        {s.Url("/missing"), "HTTP 404"},
        {s.Url("/broken"), "HTTP 500"},
        {s.Url("/huge"), "reply larger than 1048576 bytes"},
        {s.Url("/stall"), "timed out"},
        {"http://127.0.0.1:1/Pendrix/api/GetUsername", "127.0.0.1"},
        {"ftp://127.0.0.1/x", "ftp"},
    };
    for (const auto& c : cases) {
        HttpResult r = client->Post(c.url, "application/json", "{ }");
        EXPECT_FALSE(r.ok()) << c.url;
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
        // A failed request hands over no body, even for /missing, which did send one.
        EXPECT_EQ(r.body(), "");
    }
}

}  // namespace
}  // namespace pendrix
