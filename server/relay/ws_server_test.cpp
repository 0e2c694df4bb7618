// The relay on real loopback sockets against peers that misuse them: an honest pair of game
// links keeps talking through every attack, and the attacker alone is closed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/relay/relay_client.h"
#include "platform/relay/ws_link.h"
#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/websocket.h"
#include "server/relay/ws_server.h"

namespace pendrix::relay {
namespace {

using namespace protocol;

double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// The relay program's server in this process, on a free loopback port.
class Server {
  public:
    explicit Server(RelaySettings settings) {
        settings.listen = "127.0.0.1:0";
        server_ = std::make_unique<WsServer>(settings, [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            log_.emplace_back(line);
        });
        std::string error;
        started_ = server_->Start(&error);
        EXPECT_TRUE(started_) << error;
        if (started_) thread_ = std::thread([this] { server_->Run(); });
    }
    ~Server() {
        server_->Stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return std::stoi(server_->endpoint().substr(10)); }
    std::string address() const { return "ws://" + server_->endpoint(); }

  private:
    std::unique_ptr<WsServer> server_;
    bool started_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

struct Honest {
    Honest(const std::string& address, const std::string& nick) {
        ClientSettings s;
        s.address = address;
        client = std::make_unique<RelayClient>(std::make_unique<WsLink>(), s);
        client->SetNickname(nick);
        client->Connect(Now());
    }
    size_t Calls(const std::string& method) const {
        size_t n = 0;
        for (auto& e : events)
            if (auto* r = std::get_if<event::Rpc>(&e); r && r->method == method) ++n;
        return n;
    }
    std::unique_ptr<RelayClient> client;
    std::vector<ClientEvent> events;
};

bool Pump(std::initializer_list<Honest*> clients, const std::function<bool()>& done,
          double seconds = 10) {
    for (double end = Now() + seconds; Now() < end;) {
        for (auto* c : clients)
            c->client->Update(Now(), c->events);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Two game links in one room.
struct Pair {
    explicit Pair(const Server& server) : a(server.address(), "Ann"), b(server.address(), "Bob") {
        EXPECT_TRUE(Pump({&a, &b}, [&] { return a.client->connected() && b.client->connected(); }));
        a.client->CreateRoom("r", {});
        EXPECT_TRUE(Pump({&a}, [&] { return a.client->inRoom(); }));
        b.client->JoinRoom("r");
        EXPECT_TRUE(Pump({&a, &b}, [&] { return b.client->inRoom(); }));
    }
    // A call each way arrives.
    bool Talk() {
        ++round;
        a.client->Rpc(1, 1, "RPCFromAnn", {int32_t(round)});
        b.client->Rpc(1, 1, "RPCFromBob", {int32_t(round)});
        return Pump({&a, &b}, [&] {
            return b.Calls("RPCFromAnn") == size_t(round) && a.Calls("RPCFromBob") == size_t(round);
        });
    }
    Honest a, b;
    int round = 0;
};

// A peer that speaks WebSocket by hand and sends what no game sends.
class Hostile {
  public:
    explicit Hostile(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        std::string key;
        std::string request = BuildWsUpgradeRequest("127.0.0.1", "/", &key);
        ok = ok && SendAll(request.data(), request.size());
        std::string head;
        char c;
        while (ok && head.find("\r\n\r\n") == std::string::npos && ::read(fd_, &c, 1) == 1)
            head += c;
        ok_ = ok && CheckWsUpgradeResponse(head, key, nullptr);
    }
    ~Hostile() { ::close(fd_); }
    bool ok() const { return ok_; }

    void Hello(const std::string& nick) {
        Send(protocol::Hello{kProtocolVersion, "pendrix", "1.0", nick});
    }
    template <class F>
    void Send(const F& frame) {
        auto bytes = BuildWsFrame(WsOpcode::Binary, Encode(frame), 0x01020304u);
        SendAll(bytes.data(), bytes.size());
    }
    // The first `n` bytes of a binary message of `length` bytes that never ends.
    void SendUnfinished(size_t length, size_t n) {
        uint8_t header[kMaxWsHeader];
        size_t h = WriteWsHeader(header, WsOpcode::Binary, length, 0x0A0B0C0Du);
        std::vector<uint8_t> bytes(header, header + h);
        bytes.resize(n, 0x42);
        SendAll(bytes.data(), bytes.size());
    }
    bool SendAll(const void* data, size_t n) {
        auto* p = static_cast<const char*>(data);
        while (n > 0) {
            ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // Reads until the relay closes; the Bye frame's code and reason (-1: none came).
    std::pair<int, std::string> ReadUntilClosed() {
        std::pair<int, std::string> bye{-1, ""};
        WsParser parser(WsParser::Role::Client, kMaxMessageBytes);
        WsParser::Handler h;
        h.onMessage = [&](Bytes m) {
            AnyFrame f;
            if (Decode(m, Direction::ToClient, f) == DecodeError::None)
                if (auto* b = std::get_if<Bye>(&f)) bye = {b->code, std::string(b->reason)};
        };
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::vector<uint8_t> buffer;
        char chunk[65536];
        while (true) {
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.insert(buffer.end(), chunk, chunk + n);
            size_t used = parser.Feed(buffer.data(), buffer.size(), h);
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(used));
        }
        return bye;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

RelaySettings OneShard() {
    RelaySettings s;
    s.shards = 1;
    return s;
}

TEST(RelaySockets, NeitherAStalledSenderNorAPeerThatNeverReadsHoldsTheLoop) {
    Server server(OneShard());
    Pair pair(server);
    ASSERT_TRUE(pair.Talk());

    // Peers whose data exactly fills a fresh read buffer, then stop in mid-message.
    std::vector<std::unique_ptr<Hostile>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<Hostile>(server.port()));
        ASSERT_TRUE(stalled.back()->ok());
        stalled.back()->SendUnfinished(100000, 8192);
    }
    EXPECT_TRUE(pair.Talk());

    // A member that never reads, while pictures go round its room.
    Hostile deaf(server.port(), 4096);
    ASSERT_TRUE(deaf.ok());
    deaf.Hello("deaf");
    deaf.Send(JoinRoom{"r"});
    ASSERT_TRUE(
        Pump({&pair.a, &pair.b}, [&] { return pair.a.client->room()->players.size() == 3; }));
    std::string picture(200000, 'p');
    for (int i = 0; i < 50; ++i)
        pair.a.client->Rpc(1, 1, "RPCUpdateDrawing", {picture});
    EXPECT_TRUE(Pump({&pair.a, &pair.b}, [&] { return pair.b.Calls("RPCUpdateDrawing") == 50; }));
    EXPECT_TRUE(pair.Talk());
}

TEST(RelaySockets, PingsCountAsFramesAndAPingBeforeACloseIsHarmless) {
    Server server(OneShard());
    Pair pair(server);

    // A ping and a close in one write, again and again.
    auto ping = BuildWsFrame(WsOpcode::Ping, Bytes(), 0x11223344u);
    auto close = BuildWsFrame(WsOpcode::Close, WsClosePayload(close_code::kNormal, ""), 0x1u);
    std::vector<uint8_t> both = ping;
    both.insert(both.end(), close.begin(), close.end());
    for (int i = 0; i < 30; ++i) {
        Hostile h(server.port());
        ASSERT_TRUE(h.ok());
        h.Hello("brief");
        h.SendAll(both.data(), both.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 * 5));
    }
    EXPECT_TRUE(pair.Talk());

    // A peer that pings and never reads is closed at the message rate, not fed pongs.
    Hostile flood(server.port(), 4096);
    ASSERT_TRUE(flood.ok());
    flood.Hello("flood");
    auto big = BuildWsFrame(WsOpcode::Ping, Bytes(std::vector<uint8_t>(125, 1)), 0x5u);
    std::vector<uint8_t> many;
    for (int i = 0; i < 5000; ++i)
        many.insert(many.end(), big.begin(), big.end());
    flood.SendAll(many.data(), many.size());
    auto [code, reason] = flood.ReadUntilClosed();
    EXPECT_EQ(code, close_code::kRateLimit) << reason;
    EXPECT_TRUE(pair.Talk());
}

TEST(RelaySockets, UnfinishedMessagesPayAsTheyArriveAndAreBoundedTogether) {
    struct Case {
        const char* what;
        std::function<void(RelaySettings&)> set;
        std::vector<size_t> sends;  // bytes of an unfinished 5 MB message, one peer each
        size_t closed;              // which peer is closed
        uint16_t code;
    };
    const Case cases[] = {
        {"the byte rate",
         [](RelaySettings& s) {
             s.byteBurst = 1 << 20;
             s.byteRate = 10000;
         },
         {1500 << 10},
         0,
         close_code::kRateLimit},
        {"the bound of all unfinished messages",
         [](RelaySettings& s) { s.maxPartialBytes = 1 << 20; },
         {300 << 10, 2 << 20},
         1,
         close_code::kTooBig},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        RelaySettings settings = OneShard();
        k.set(settings);
        Server server(settings);
        Pair pair(server);
        std::vector<std::unique_ptr<Hostile>> peers;
        for (size_t n : k.sends) {
            peers.push_back(std::make_unique<Hostile>(server.port()));
            ASSERT_TRUE(peers.back()->ok());
            peers.back()->Hello("upload");
            peers.back()->SendUnfinished(5 << 20, n);
            ASSERT_TRUE(pair.Talk());
        }
        auto [code, reason] = peers[k.closed]->ReadUntilClosed();
        EXPECT_EQ(code, k.code) << reason;
        EXPECT_TRUE(pair.Talk());
    }
}

}  // namespace
}  // namespace pendrix::relay
