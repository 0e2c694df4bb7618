// The real pendrix-relay on loopback: clients in this process and in a process of their own,
// over real sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/relay/relay_client.h"
#include "platform/relay/ws_client.h"
#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/websocket.h"
#include "relay_program.h"

namespace pendrix::e2e {
namespace {

using namespace relay;

// Seconds since the first call. The clients get their time from here alone, so values given to
// Connect and Update compare with each other.
double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// One client and what it has reported so far. Nothing here clears `events`, so the counts from All
// are totals since construction: after a second lost link a test expects two Disconnected, not
// one. The constructor does not wait; tests pump until connected() holds.
struct Client {
    explicit Client(const std::string& address, const std::string& nick) {
        client = ConnectWsClient(address, nick, Now());
    }
    template <class E>
    std::vector<E> All() const {
        return EventsOf<E>(events);
    }
    std::unique_ptr<RelayClient> client;
    std::vector<ClientEvent> events;
};

// Polls every client until `done` or a few seconds pass.
bool Pump(std::initializer_list<Client*> clients, const std::function<bool()>& done,
          double seconds = 5) {
    double end = Now() + seconds;
    while (Now() < end) {
        // Only the clients listed get Update, on the calling thread, so one left out records no
        // events meanwhile. `done` is asked after each round and therefore sees what that round
        // brought.
        for (auto* c : clients)
            c->client->Update(Now(), c->events);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A client that speaks WebSocket by hand, to send what no honest client sends.
class RawClient {
  public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        std::string key;
        std::string req = protocol::BuildWsUpgradeRequest("127.0.0.1", "/", &key);
        SendAll(req.data(), req.size());
        std::string head;
        char c;
        // Reads single bytes so as to stop exactly behind the blank line; a larger read could
        // swallow the first frames, which ReadUntilClosed would then miss. A closed connection
        // ends the loop as well, and the check below gets the partial head.
        while (head.find("\r\n\r\n") == std::string::npos && ::read(fd_, &c, 1) == 1)
            head += c;
        ok_ = ok_ && protocol::CheckWsUpgradeResponse(head, key, nullptr);
    }
    ~RawClient() { ::close(fd_); }
    bool ok() const { return ok_; }
    template <class F>
    void Send(const F& frame) {
        // Each protocol frame travels as one binary WebSocket message.
        auto bytes = protocol::BuildWsFrame(protocol::WsOpcode::Binary, protocol::Encode(frame),
                                            0x01020304u);
        SendAll(bytes.data(), bytes.size());
    }
    bool SendAll(const void* data, size_t n) {
        auto* p = static_cast<const char*>(data);
        while (n > 0) {
            // The relay may close while a test is still sending, so the broken connection has to
            // come back as a result and not as SIGPIPE.
            ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // Reads until the relay closes; the Bye frame's code and reason.
    std::pair<int, std::string> ReadUntilClosed() {
        std::vector<uint8_t> buffer;
        // Stays at -1 and empty when the connection ends without a Bye, so a silent close cannot
        // pass for an explained one.
        std::pair<int, std::string> bye{-1, ""};
        protocol::WsParser parser(protocol::WsParser::Role::Client, protocol::kMaxMessageBytes);
        protocol::WsParser::Handler h;
        h.onMessage = [&](protocol::Bytes m) {
            protocol::AnyFrame f;
            if (protocol::Decode(m, protocol::Direction::ToClient, f) ==
                protocol::DecodeError::None)
                if (auto* b = std::get_if<protocol::Bye>(&f))
                    bye = {b->code, std::string(b->reason)};
        };
        // Limits each read to five seconds. A timeout returns -1 and ends the loop just like a
        // close, so a relay that keeps the connection open cannot hang the test.
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[65536];
        while (true) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            buffer.insert(buffer.end(), buf, buf + n);
            // Feed tells how many bytes it used up. With 300 in the buffer and 280 used, the last
            // 20 move to the front and wait for the rest of their frame.
            size_t used = parser.Feed(buffer.data(), buffer.size(), h);
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(used));
        }
        return bye;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

// Gives each test a relay process and scratch folder of its own. The failed assertion in SetUp
// keeps the test body from running without a relay.
class RelayE2E : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(relay_.Start()) << relay_.error(); }
    RelayProgram relay_;
};

TEST_F(RelayE2E, ListensRoomsCallsAndStreamsAcrossProcesses) {
    // port() was parsed from this same line, so the comparison catches anything that follows the
    // number.
    EXPECT_EQ(relay_.listeningLine(), "listening on 127.0.0.1:" + std::to_string(relay_.port()));
    Client a(relay_.address(), "Ann"), c(relay_.address(), "Cid"), l(relay_.address(), "Lou");
    ASSERT_TRUE(Pump({&a, &c, &l}, [&] {
        return a.client->connected() && c.client->connected() && l.client->connected();
    }));
    l.client->JoinLobby();
    ClientRoomOptions options;
    options.properties = {{"Lang", protocol::Value(std::string("EN"))}};
    options.lobbyKeys = {"Lang"};
    a.client->CreateRoom("e2e", options);
    // Lou is in the lobby and the room exists before anyone else joins, which the later steps
    // build on.
    ASSERT_TRUE(Pump({&a, &l}, [&] { return a.client->inRoom() && l.client->inLobby(); }));

    // A second process joins by name and answers calls.
    ChildProcess peer;
    ASSERT_TRUE(peer.Start(PENDRIX_RELAY_PEER, {relay_.address(), "e2e", "peer"},
                           relay_.dir() + "/peer.err"));
    std::string joined;
    // ReadLine blocks for up to ten seconds, so it runs on a thread of its own while this one
    // keeps Ann updated. `joined` may be read only after the join below.
    std::thread reader([&] { joined = peer.ReadLine(10); });
    ASSERT_TRUE(Pump(
        {&a}, [&] { return a.All<event::PlayerEntered>().size() == 1; }, 10));
    reader.join();
    // Actor numbers follow the order of entry: Ann 1, the peer 2, Cid 3. Cid therefore joins only
    // after the peer has been seen to enter.
    EXPECT_EQ(joined, "joined 2");
    EXPECT_EQ(a.All<event::PlayerEntered>()[0].player.nickname, "peer");

    // The relay was started for this test and holds one room, so a random join can only lead to
    // Ann's.
    c.client->JoinRandom();
    ASSERT_TRUE(Pump({&a, &c}, [&] { return c.client->inRoom(); }));
    EXPECT_EQ(c.client->localActor(), 3);
    ASSERT_EQ(c.client->room()->players.size(), 3u);
    EXPECT_EQ(c.client->room()->players[1].nickname, "peer");

    // Ann asks the others to echo; the peer process answers to the master client.
    a.client->Rpc(1, 1, "RPCEcho", {protocol::Value(std::string("cat")), int32_t(7)});
    // Cid gets RPCEcho too but has no code to answer it. Ann should thus receive exactly two
    // calls: the peer's echo and this one.
    c.client->Rpc(1, 2, "RPCGetSettings", {});
    a.client->StreamWrite(1, {int32_t(42)});
    ASSERT_TRUE(Pump({&a, &c}, [&] {
        return a.All<event::Rpc>().size() == 2 && !c.All<event::Stream>().empty();
    }));
    auto calls = a.All<event::Rpc>();
    // The two calls come from different processes and may arrive in either order; sorting by
    // sender puts the peer, 2, before Cid, 3.
    std::sort(calls.begin(), calls.end(), [](auto& x, auto& y) { return x.sender < y.sender; });
    EXPECT_EQ(calls[0].method, "RPCEchoed");
    EXPECT_EQ(calls[0].sender, 2);
    EXPECT_EQ(std::get<std::string>(calls[0].args[0]), "cat");
    EXPECT_EQ(calls[1].method, "RPCGetSettings");
    EXPECT_EQ(calls[1].sender, 3);
    EXPECT_EQ(c.All<event::Rpc>()[0].sender, 1);
    EXPECT_EQ(std::get<int32_t>(c.All<event::Stream>()[0].values[0]), 42);
    // Lou was not updated since entering the lobby and may first get lists without the room, so
    // every list received so far is searched.
    ASSERT_TRUE(Pump({&l}, [&] {
        for (auto& list : l.All<event::RoomList>())
            for (auto& r : list.rooms)
                if (r.name == "e2e") return true;
        return false;
    }));

    // A killed client is reported as left.
    peer.Signal(SIGKILL);
    peer.Wait(5);
    ASSERT_TRUE(Pump({&a, &c}, [&] {
        return a.All<event::PlayerLeft>().size() == 1 && c.All<event::PlayerLeft>().size() == 1;
    }));
    EXPECT_EQ(a.All<event::PlayerLeft>()[0].player.actor, 2);
    EXPECT_TRUE(a.client->connected());
}

TEST_F(RelayE2E, AnOversizedMessageClosesOnlyItsSender) {
    Client a(relay_.address(), "Ann");
    ASSERT_TRUE(Pump({&a}, [&] { return a.client->connected(); }));
    a.client->CreateRoom("big", {});
    ASSERT_TRUE(Pump({&a}, [&] { return a.client->inRoom(); }));

    RawClient raw(relay_.port());
    ASSERT_TRUE(raw.ok());
    raw.Send(protocol::Hello{protocol::kProtocolVersion, "pendrix", "1.0", "big"});
    raw.Send(protocol::JoinRoom{"big"});
    // The raw client must really be in the room first, otherwise no PlayerLeft could follow. This
    // also shows that its handmade frames are accepted up to here.
    ASSERT_TRUE(Pump({&a}, [&] { return a.All<event::PlayerEntered>().size() == 1; }));
    // A header announcing more than the largest message, then the start of its payload.
    uint8_t header[protocol::kMaxWsHeader];
    // Announces one byte more than the limit, the smallest size that has to be refused.
    size_t h = protocol::WriteWsHeader(header, protocol::WsOpcode::Binary,
                                       protocol::kMaxMessageBytes + 1, 0x05060708u);
    raw.SendAll(header, h);
    std::vector<uint8_t> junk(100000, 0x55);
    // The result is ignored because the relay may close before all of this is sent.
    raw.SendAll(junk.data(), junk.size());
    auto [code, reason] = raw.ReadUntilClosed();
    EXPECT_EQ(code, protocol::close_code::kTooBig);
    EXPECT_NE(reason.find("message too big"), std::string::npos) << reason;

    ASSERT_TRUE(Pump({&a}, [&] { return a.All<event::PlayerLeft>().size() == 1; }));
    EXPECT_TRUE(a.client->connected());
    a.client->Rpc(1, 1, "RPCStill", {});
    // The condition never holds, so this simply runs Ann for 0.1 seconds, time for a broken link
    // to show after her call. The false result is expected.
    Pump(
        {&a}, [] { return false; }, 0.1);
    EXPECT_TRUE(a.client->inRoom());
}

TEST_F(RelayE2E, ARestartReachesEveryClientAsADisconnection) {
    Client a(relay_.address(), "Ann"), b(relay_.address(), "Bob");
    ASSERT_TRUE(Pump({&a, &b}, [&] { return a.client->connected() && b.client->connected(); }));
    a.client->CreateRoom("r", {});
    ASSERT_TRUE(Pump({&a}, [&] { return a.client->inRoom(); }));
    b.client->JoinRoom("r");
    ASSERT_TRUE(Pump({&b}, [&] { return b.client->inRoom(); }));

    // A clean stop says why; a crash is a lost link. Both come as one disconnection each.
    int port = relay_.port();
    // Zero means a regular exit; dying from the signal itself would give 128 + 15 = 143.
    EXPECT_EQ(relay_.Stop(SIGTERM), 0);
    EXPECT_NE(relay_.StderrText().find("stopped"), std::string::npos);
    ASSERT_TRUE(Pump({&a, &b}, [&] {
        return a.All<event::Disconnected>().size() == 1 && b.All<event::Disconnected>().size() == 1;
    }));
    // The relay announced its end, so the clients learn a cause and a code, unlike after the kill
    // below.
    auto lost = a.All<event::Disconnected>()[0];
    EXPECT_EQ(lost.cause, LinkCause::ClosedByRelay);
    EXPECT_EQ(lost.code, protocol::close_code::kGoingAway);
    EXPECT_FALSE(a.client->inRoom());

    ASSERT_TRUE(relay_.Start(port)) << relay_.error();
    a.client->Connect(Now());
    b.client->Connect(Now());
    ASSERT_TRUE(Pump({&a, &b}, [&] { return a.client->connected() && b.client->connected(); }));
    relay_.Stop(SIGKILL);
    // Two each, because the disconnection from the clean stop is still in the list; index 1 is the
    // crash.
    ASSERT_TRUE(Pump({&a, &b}, [&] {
        return a.All<event::Disconnected>().size() == 2 && b.All<event::Disconnected>().size() == 2;
    }));
    EXPECT_EQ(a.All<event::Disconnected>()[1].cause, LinkCause::Lost);
}

}  // namespace
}  // namespace pendrix::e2e
