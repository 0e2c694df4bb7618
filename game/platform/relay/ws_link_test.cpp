// The WebSocket link against relays that misbehave on loopback: one that never answers the
// upgrade, one that goes silent, one that dies without a word; and against the real relay while
// the caller's thread stalls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/relay/relay_client.h"
#include "platform/relay/ws_link.h"
#include "protocol/websocket.h"
#include "server/relay/ws_server.h"

namespace pendrix::relay {
namespace {

// Seconds since the first call, which sets the origin.
double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// A loopback server that accepts one connection and hands it to `serve` on a thread of its own.
class FakeRelay {
  public:
    // The socket is listening before the constructor returns, so a client may connect even before
    // the thread reaches accept.
    explicit FakeRelay(std::function<void(int fd)> serve) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero, so the system picks a free port; getsockname then tells which.
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, serve = std::move(serve)] {
            int fd = ::accept(listen_, nullptr, nullptr);
            // The destructor's shutdown of the listening socket wakes an accept that no client
            // ever reached.
            if (fd < 0) return;
            serve(fd);
            ::close(fd);
        });
    }
    ~FakeRelay() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        // Waits for `serve` to return, so a `serve` that loops must be told to stop before this
        // runs.
        thread_.join();
    }
    std::string address() const { return "ws://127.0.0.1:" + std::to_string(port_); }

    // Reads the upgrade request and accepts it.
    static bool Upgrade(int fd) {
        std::string request;
        char c;
        // Reads byte by byte so as to stop exactly behind the header; frames that follow stay in
        // the socket for `serve`.
        while (request.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1)
            request += c;
        std::string response = protocol::AcceptWsUpgrade(request, nullptr);
        // An empty response means the request was not accepted. MSG_NOSIGNAL turns a vanished
        // client into an error instead of a SIGPIPE that would kill the test.
        return !response.empty() && ::send(fd, response.data(), response.size(), MSG_NOSIGNAL) ==
                                        static_cast<ssize_t>(response.size());
    }
    // Reads until the peer ends the connection (or `seconds` pass).
    static std::vector<uint8_t> ReadAll(int fd, double seconds) {
        // The limit applies to each read and is cut to whole seconds; a read that times out
        // returns -1 and ends the loop, as end of stream does with 0.
        timeval tv{static_cast<time_t>(seconds), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::vector<uint8_t> all;
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
            all.insert(all.end(), chunk, chunk + n);
        return all;
    }

  private:
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Lets a fake relay's thread end when the test does, even after a failed assertion.
struct Release {
    // Declare it after the FakeRelay: locals are destroyed in reverse order, so the flag is set
    // before the relay's destructor joins the thread that waits for it.
    std::atomic<bool>& done;
    ~Release() { done = true; }
};

// A RelayClient over a real WsLink, already connecting when the constructor returns, with the
// events it has reported so far.
struct Client {
    Client(const std::string& address, ClientSettings s) {
        s.address = address;
        client = std::make_unique<RelayClient>(std::make_unique<WsLink>(), s);
        client->SetNickname("Ann");
        client->Connect(Now());
    }
    // The first Disconnected seen, or null. It points into `events`, so it holds only until the
    // next Update adds to them.
    const event::Disconnected* Lost() const {
        for (auto& e : events)
            if (auto* d = std::get_if<event::Disconnected>(&e)) return d;
        return nullptr;
    }
    // Updates the client about every 2 ms, as a frame loop would, and tests `done` after each
    // update; false when the time runs out first.
    bool PumpUntil(const std::function<bool()>& done, double seconds) {
        for (double end = Now() + seconds; Now() < end;) {
            client->Update(Now(), events);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::unique_ptr<RelayClient> client;
    std::vector<ClientEvent> events;
};

TEST(WsLink, AddressesNameTheSchemeHostPortAndPath) {
    struct Case {
        const char* address;
        bool ok;
        bool secure;
        const char* host;
        const char* port;
        const char* path;
    };
    // The failing cases cover an empty host, a foreign scheme, and a prefix that differs in case
    // and lacks the slashes; the others cover default ports, a path, and IPv6 with and without a
    // port.
    const Case cases[] = {
        {"ws://relay.example.org:9093", true, false, "relay.example.org", "9093", "/"},
        {"wss://relay.example.org", true, true, "relay.example.org", "443", "/"},
        {"ws://relay.example.org/game", true, false, "relay.example.org", "80", "/game"},
        {"wss://[::1]:9443/v", true, true, "::1", "9443", "/v"},
        {"wss://[::1]", true, true, "::1", "443", "/"},
        {"wss://", false, false, "", "", ""},
        {"http://relay.example.org", false, false, "", "", ""},
        {"WSS:relay", false, false, "", "", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.address);
        WsAddress a;
        std::string error;
        ASSERT_EQ(ParseWsAddress(k.address, a, &error), k.ok) << error;
        if (!k.ok) {
            EXPECT_FALSE(error.empty());
            // The fields of a refused address are not compared.
            continue;
        }
        EXPECT_EQ(a.secure, k.secure);
        EXPECT_EQ(a.host, k.host);
        EXPECT_EQ(a.port, k.port);
        EXPECT_EQ(a.path, k.path);
    }
}

TEST(WsLink, ConnectingAndTheUpgradeHaveTheirOwnDeadline) {
    std::atomic<bool> done{false};
    // Never reads or answers. The TCP connect still succeeds, so it is the upgrade that runs into
    // the deadline.
    FakeRelay mute([&](int) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    Release release{done};
    ClientSettings s;
    s.connectTimeout = 1;
    Client c(mute.address(), s);
    // The loss is due soon after 1 s; 15 s is only the ceiling for a slow machine.
    ASSERT_TRUE(c.PumpUntil([&] { return c.Lost() != nullptr; }, 15));
    EXPECT_EQ(c.Lost()->cause, LinkCause::ConnectFailed);
    // This text comes from the link's own watch, which shows that its deadline fired.
    EXPECT_NE(c.Lost()->reason.find("no answer from the relay"), std::string::npos)
        << c.Lost()->reason;
}

TEST(WsLink, SilenceIsTheRelaysOnTheWallClockNotTheCallersFrames) {
    // The real relay, with a short idle limit of its own.
    RelaySettings rs;
    // Port 0 lets the system choose; endpoint() gives the address to connect to.
    rs.listen = "127.0.0.1:0";
    rs.shards = 1;
    rs.idleTimeout = 3;
    WsServer server(rs, {});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    std::thread run([&] { server.Run(); });
    {
        ClientSettings s;
        // Well under both limits, so several pings fit into the stall below.
        s.pingInterval = 0.3;
        s.timeout = 2;
        Client c("ws://" + server.endpoint(), s);
        ASSERT_TRUE(c.PumpUntil([&] { return c.client->connected(); }, 10));
        // A frame that blocks for longer than both silence limits (a slow web call).
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // One Update collects what the link queued during the stall; had either side given up, a
        // Disconnected would show here.
        c.client->Update(Now(), c.events);
        EXPECT_TRUE(c.client->connected());
        // Lost() is null when this passes; the message after << is evaluated only on failure.
        EXPECT_EQ(c.Lost(), nullptr) << c.Lost()->reason;
    }
    // The client is gone by now, and Run must return before the thread can be joined.
    server.Stop();
    run.join();

    // A relay that upgrades and then says nothing more.
    std::atomic<bool> done{false};
    // Keeps the connection open but never reads, so the pings get no answer and only the silence
    // limit can end the link.
    FakeRelay silent([&](int fd) {
        FakeRelay::Upgrade(fd);
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    Release release{done};
    ClientSettings s;
    s.pingInterval = 0.3;
    s.timeout = 1.5;
    Client c(silent.address(), s);
    ASSERT_TRUE(c.PumpUntil([&] { return c.Lost() != nullptr; }, 15));
    EXPECT_EQ(c.Lost()->cause, LinkCause::Timeout) << c.Lost()->reason;
}

TEST(WsLink, TheCloseFrameGoesOutBehindPendingWrites) {
    std::vector<uint8_t> got;
    std::vector<uint8_t> big(4 << 20);
    // The pattern repeats only every 256 bytes (index 37 gives 259, stored as 3), so lost or
    // shifted bytes show up in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    {
        // `got` is written on the relay's thread. The block ends by destroying the link and then
        // the relay, whose join makes it readable below.
        FakeRelay relay([&](int fd) {
            if (FakeRelay::Upgrade(fd)) got = FakeRelay::ReadAll(fd, 10);
        });
        WsLink link;
        link.Open(relay.address());
        std::vector<RelayLink::Event> events;
        // Waits for the upgrade, because closing earlier would drop the message instead of sending
        // it.
        for (double end = Now() + 10; Now() < end && events.empty();) {
            link.Poll(events);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events[0].kind, RelayLink::Event::Kind::Opened);
        // A picture-sized message, and the close at once behind it.
        link.Send(big);
        // 4 MiB will hardly be written in one go, so the close normally arrives while the message
        // is still on its way out.
        link.Close();
    }  // the fake relay has read everything once the link ended the connection

    // The server role, since these are a client's masked frames; the limit of 8 MiB leaves room
    // for the 4 MiB message.
    protocol::WsParser parser(protocol::WsParser::Role::Server, 8 << 20);
    std::vector<std::vector<uint8_t>> messages;
    int closes = 0;
    protocol::WsParser::Handler h;
    h.onMessage = [&](protocol::Bytes m) { messages.emplace_back(m.begin(), m.end()); };
    h.onClose = [&](uint16_t, std::string_view) { ++closes; };
    parser.Feed(got.data(), got.size(), h);
    EXPECT_FALSE(parser.failed()) << parser.error();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], big);
    // Holds only if the close frame arrived too, behind the complete message.
    EXPECT_TRUE(parser.closed());
}

TEST(WsLink, ARelayThatDiesWithoutAWordIsAReset) {
    // Ends the connection in both ways: a plain close, which the link normally sees as end of
    // stream, and an abortive one, seen as a reset.
    for (bool abortive : {false, true}) {
        SCOPED_TRACE(abortive ? "reset" : "end of stream");
        FakeRelay dying([&](int fd) {
            FakeRelay::Upgrade(fd);
            // Gives the client time to finish the upgrade, so that an open link is lost and not a
            // connect that fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (abortive) {
                // Lingering on with a time of zero makes the close that follows `serve` send a
                // reset instead of an orderly end.
                linger l{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            }
        });
        Client c(dying.address(), {});
        ASSERT_TRUE(c.PumpUntil([&] { return c.Lost() != nullptr; }, 10));
        EXPECT_EQ(c.Lost()->cause, LinkCause::Lost);
        // Both endings must give the same text, so a caller need not tell them apart.
        EXPECT_EQ(c.Lost()->reason, "connection lost: the connection was reset");
    }
}

}  // namespace
}  // namespace pendrix::relay
