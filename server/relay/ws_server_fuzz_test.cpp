// Connections to the real relay on loopback that do, at random and interleaved, everything a
// socket can: upgrade requests in pieces, frames in pieces (good ones, bad ones, unfinished
// ones), garbage, resets, half-closes, plain closes and stalls, with bursts that end a
// connection right behind what it sent. Through all of it an honest pair keeps talking, and
// a newcomer still gets in. Each round has a seed of its own, printed before it starts: a
// round that kills the relay names the seed that replays it (PENDRIX_FUZZ_SEED), and
// PENDRIX_FUZZ_ROUNDS runs more of them.
#include <fcntl.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "server/relay/testing/ws_peers.h"

namespace pendrix::relay {
namespace {

constexpr int kPeers = 6;
constexpr int kSteps = 400;
constexpr double kBudgetSeconds = 90;  // all rounds together, however many were asked for

size_t EnvNumber(const char* name, size_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

class Chaos {
  public:
    Chaos(const Server& server, uint64_t seed) : server_(server), rng_(seed) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        peers_.resize(kPeers);
    }
    ~Chaos() {
        for (auto& p : peers_)
            End(p, false);
        SSL_CTX_free(ctx_);
    }

    void Step() {
        Peer& p = peers_[Pick(kPeers)];
        if (p.fd < 0) {
            Open(p);
            return;
        }
        switch (Pick(12)) {
            case 0:
            case 1:
                SendRequest(p, 1 + Pick(p.request.size()));
                break;
            case 2:
            case 3:
            case 4:
                SendFrame(p);
                break;
            case 5:
                SendGarbage(p);
                break;
            case 6:
                Drain(p);
                break;
            case 7:
                HalfClose(p);
                break;
            case 8:
                End(p, Pick(2) == 0);
                break;
            case 9:
                std::this_thread::sleep_for(std::chrono::milliseconds(Pick(15)));
                break;
            case 10:
                SendUnfinished(p);
                break;
            case 11:
                Burst(p);
                break;
        }
    }

  private:
    struct Peer {
        int fd = -1;
        SSL* ssl = nullptr;
        std::string request;
        size_t requestSent = 0;
        std::vector<uint8_t> frame;  // a frame on its way
        size_t frameSent = 0;
        bool halfClosed = false;
    };

    size_t Pick(size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_);
    }

    void Open(Peer& p) {
        p = Peer{};
        p.fd = Connect(server_.port());
        if (p.fd < 0) return;
        if (server_.tls()) {
            timeval tv{5, 0};
            ::setsockopt(p.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            p.ssl = SSL_new(ctx_);
            SSL_set_fd(p.ssl, p.fd);
            // Sometimes the connection goes before TLS is done.
            if (Pick(8) == 0) {
                End(p, true);
                return;
            }
            if (SSL_connect(p.ssl) != 1) {
                End(p, false);
                return;
            }
        }
        ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) | O_NONBLOCK);
        std::string key;
        p.request = BuildWsUpgradeRequest("127.0.0.1", "/", &key);
        if (Pick(10) == 0) p.request.insert(Pick(p.request.size()), "X-Junk: \x01\xff\r\n");
    }

    // Sends what the socket takes now; false when the connection is no use any more.
    bool Send(Peer& p, const void* data, size_t n, size_t& sent) {
        if (p.halfClosed || n == 0) return p.fd >= 0;
        ssize_t w = p.ssl ? SSL_write(p.ssl, data, static_cast<int>(n))
                          : ::send(p.fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            return true;
        }
        // A TLS write must be repeated exactly, and a plain one that fails is a peer gone:
        // either way this connection has said its last.
        if (p.ssl || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            End(p, true);
            return false;
        }
        return true;
    }

    bool SendRequest(Peer& p, size_t n) {
        n = std::min(n, p.request.size() - p.requestSent);
        return Send(p, p.request.data() + p.requestSent, n, p.requestSent);
    }

    std::vector<uint8_t> RandomFrame() {
        auto mask = static_cast<uint32_t>(rng_());
        auto room = "room" + std::to_string(Pick(4));
        std::vector<uint8_t> message;
        switch (Pick(11)) {
            case 0:
                message = Encode(Hello{kProtocolVersion, "pendrix", "1.0", "chaos"});
                break;
            case 1:
                message = Encode(JoinLobby{});
                break;
            case 2:
                message = Encode(CreateRoom{room, 5, true, true, 0, {}, {}, {}});
                break;
            case 3:
                message = Encode(JoinRoom{Pick(3) ? room : "r"});
                break;
            case 4:
                message = Encode(JoinRandom{});
                break;
            case 5:
                message = Encode(LeaveRoom{false});
                break;
            case 6:
                message = Encode(
                    Rpc{1, 1, "RPCChaos", EncodePayload({Value(std::string(Pick(200000), 'c'))})});
                break;
            case 7:
                return BuildWsFrame(WsOpcode::Ping, Bytes(), mask);
            case 8:
                return BuildWsFrame(WsOpcode::Close, WsClosePayload(close_code::kNormal, ""), mask);
            case 9:
                message = Encode(LeaveLobby{});
                break;
            case 10:
                message.resize(Pick(64));
                for (auto& b : message)
                    b = static_cast<uint8_t>(rng_());
                break;
        }
        return BuildWsFrame(WsOpcode::Binary, message, mask);
    }

    // The upgrade request first, unless this connection skips it on purpose.
    bool SendFrame(Peer& p) {
        if (p.requestSent < p.request.size() && Pick(6) != 0 && !SendRequest(p, p.request.size()))
            return false;
        if (p.frameSent == p.frame.size()) {
            p.frame = RandomFrame();
            p.frameSent = 0;
        }
        size_t left = p.frame.size() - p.frameSent;
        size_t n = Pick(3) == 0 ? 1 + Pick(left) : left;
        return Send(p, p.frame.data() + p.frameSent, n, p.frameSent);
    }

    void SendGarbage(Peer& p) {
        std::vector<uint8_t> junk(1 + Pick(300));
        for (auto& b : junk)
            b = static_cast<uint8_t>(rng_());
        size_t sent = 0;
        Send(p, junk.data(), junk.size(), sent);
    }

    void SendUnfinished(Peer& p) {
        uint8_t header[kMaxWsHeader];
        size_t length = 1 + Pick(kMaxMessageBytes + 100);
        size_t h = WriteWsHeader(header, WsOpcode::Binary, length, static_cast<uint32_t>(rng_()));
        p.frame.assign(header, header + h);
        p.frame.resize(h + std::min(length, Pick(20000)), 0x5A);
        p.frame.resize(p.frame.size() + 1);  // never the whole message
        p.frameSent = 0;
        Send(p, p.frame.data(), p.frame.size() - 1, p.frameSent);
    }

    // Several things in one go, then the end of the connection right behind them, before the
    // relay has answered any of it.
    void Burst(Peer& p) {
        bool ok = SendRequest(p, p.request.size());
        for (size_t i = Pick(3); ok && i > 0; --i)
            ok = SendFrame(p);
        if (!ok) return;
        if (Pick(3) == 0)
            HalfClose(p);
        else
            End(p, Pick(4) != 0);
    }

    void Drain(Peer& p) {
        char buffer[65536];
        for (int i = 0; i < 64; ++i) {
            ssize_t n = p.ssl ? SSL_read(p.ssl, buffer, sizeof buffer)
                              : ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0 || (!p.ssl && errno != EAGAIN && errno != EWOULDBLOCK) ||
                (p.ssl && SSL_get_error(p.ssl, static_cast<int>(n)) != SSL_ERROR_WANT_READ))
                End(p, false);
            return;
        }
    }

    void HalfClose(Peer& p) {
        if (p.halfClosed) return;
        if (p.ssl) SSL_shutdown(p.ssl);
        ::shutdown(p.fd, SHUT_WR);
        p.halfClosed = true;
    }

    // `reset`: RST instead of FIN, what is unread on either side thrown away.
    void End(Peer& p, bool reset) {
        if (p.fd < 0) return;
        if (reset) {
            linger l{1, 0};
            ::setsockopt(p.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        if (p.ssl) SSL_free(p.ssl);
        ::close(p.fd);
        p = Peer{};
    }

    const Server& server_;
    std::mt19937_64 rng_;
    SSL_CTX* ctx_ = nullptr;
    std::vector<Peer> peers_;
};

TEST(RelayChaos, RandomInterleavingsOfUpgradesFramesResetsAndStallsLeaveTheRelayServing) {
    // TLS writes to a peer the relay has closed go through write(), not send(MSG_NOSIGNAL).
    ::signal(SIGPIPE, SIG_IGN);
    size_t rounds = EnvNumber("PENDRIX_FUZZ_ROUNDS", 8);
    uint64_t first = EnvNumber("PENDRIX_FUZZ_SEED", 1);
    double end = Now() + kBudgetSeconds;
    for (uint64_t seed = first; seed < first + rounds && Now() < end; ++seed) {
        bool tls = seed % 2 == 0;
        std::fprintf(stderr, "round with seed %llu (%s)\n", static_cast<unsigned long long>(seed),
                     tls ? "TLS" : "plain");
        SCOPED_TRACE("seed " + std::to_string(seed));
        RelaySettings settings;
        settings.shards = 2;  // joins move connections between shards
        settings.handshakeTimeout = 1;
        Server server(settings, tls);
        Pair pair(server);
        {
            Chaos chaos(server, seed);
            for (int i = 0; i < kSteps; ++i) {
                chaos.Step();
                if (i % 100 == 99) {
                    ASSERT_TRUE(pair.Talk()) << "step " << i;
                }
            }
        }
        ASSERT_TRUE(pair.Talk());
        Honest late(server.address(), "Late");
        ASSERT_TRUE(Pump({&late}, [&] { return late.client->connected(); }));
    }
}

}  // namespace
}  // namespace pendrix::relay
