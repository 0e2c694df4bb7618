// What the relay's socket tests share: the real server in the test's process on a free loopback
// port, certificates made with openssl, honest game links, and a peer that speaks WebSocket by
// hand to send what no game sends.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
#include "test_certificates.h"

namespace pendrix::relay {

using namespace protocol;

inline double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// Certificates for the whole run, in a folder of its own.
class Certificates {
  public:
    static const Certificates& Get() {
        static Certificates certs;
        return certs;
    }
    ~Certificates() { std::filesystem::remove_all(dir); }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
    bool ok = false;

  private:
    Certificates() {
        char tmpl[] = "/tmp/pendrix-relay-tls-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        dir = tmpl;
        ok = e2e::MakeTestCertificates(dir);
    }
};

// The relay program's server in this process, on a free loopback port.
class Server {
  public:
    // tls: serve wss:// with the certificate (and key) of that name in Certificates.
    explicit Server(RelaySettings settings, bool tls = false, const std::string& cert = "server",
                    const std::string& key = "server")
        : tls_(tls) {
        settings.listen = "127.0.0.1:0";
        if (tls) {
            EXPECT_TRUE(Certificates::Get().ok);
            settings.tlsCert = Certificates::Get().File(cert + ".pem");
            settings.tlsKey = Certificates::Get().File(key + ".key");
        }
        server_ = std::make_unique<WsServer>(settings, [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            log_.emplace_back(line);
        });
        std::string error;
        started_ = server_->Start(&error);
        EXPECT_TRUE(started_) << error;
        if (started_) thread_ = std::thread([this] { server_->Run(); });
    }
    ~Server() { Stop(); }
    void Stop() {
        server_->Stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return std::stoi(server_->endpoint().substr(10)); }
    std::string address() const { return (tls_ ? "wss://" : "ws://") + server_->endpoint(); }
    bool tls() const { return tls_; }
    bool Logged(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (auto& line : log_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

  private:
    bool tls_;
    std::unique_ptr<WsServer> server_;
    bool started_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

struct Honest {
    // The authority of the test certificates is trusted besides the system's.
    Honest(const std::string& address, const std::string& nick,
           const std::string& caFile = Certificates::Get().File("ca.pem")) {
        ClientSettings s;
        s.address = address;
        client = std::make_unique<RelayClient>(std::make_unique<WsLink>(caFile), s);
        client->SetNickname(nick);
        client->Connect(Now());
    }
    // Why the link ended, once it has.
    std::string Disconnected() const {
        for (auto& e : events)
            if (auto* d = std::get_if<event::Disconnected>(&e)) return d->reason;
        return "";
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

inline bool Pump(std::initializer_list<Honest*> clients, const std::function<bool()>& done,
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

// `from`: the loopback address it comes from (127.0.0.1 unless told), so that a test can play
// players of several machines.
inline int Connect(int port, int receiveBuffer = 0, const char* from = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // What a peer sends in pieces must reach the relay in those pieces, not merged by Nagle.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A peer that speaks WebSocket by hand (over TLS when the server does, blocking, trusting any
// certificate) and sends what no game sends.
class Hostile {
  public:
    // `withRequest`: bytes sent in the same write as the upgrade request.
    explicit Hostile(const Server& server, int receiveBuffer = 0,
                     const std::vector<uint8_t>& withRequest = {}, const char* from = nullptr) {
        fd_ = Connect(server.port(), receiveBuffer, from);
        bool ok = fd_ >= 0;
        if (ok && server.tls()) {
            ctx_ = SSL_CTX_new(TLS_client_method());
            ssl_ = SSL_new(ctx_);
            SSL_set_fd(ssl_, fd_);
            ok = SSL_connect(ssl_) == 1;
        }
        std::string key;
        std::string request = BuildWsUpgradeRequest("127.0.0.1", "/", &key);
        request.append(withRequest.begin(), withRequest.end());
        ok = ok && SendAll(request.data(), request.size());
        std::string head;
        char c;
        while (ok && head.find("\r\n\r\n") == std::string::npos && Read(&c, 1) == 1)
            head += c;
        ok_ = ok && CheckWsUpgradeResponse(head, key, nullptr);
    }
    ~Hostile() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        ::close(fd_);
    }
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
            ssize_t w = ssl_ ? SSL_write(ssl_, p, static_cast<int>(std::min<size_t>(n, 1 << 20)))
                             : ::send(fd_, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // Reads frames until `done` takes one (true) or `seconds` pass (false).
    bool ReadUntil(const std::function<bool(const AnyFrame&)>& done, double seconds = 10) {
        WsParser parser(WsParser::Role::Client, kMaxMessageBytes);
        WsParser::Handler h;
        bool found = false;
        h.onMessage = [&](Bytes m) {
            AnyFrame f;
            if (!found && Decode(m, Direction::ToClient, f) == DecodeError::None) found = done(f);
        };
        timeval tv{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char chunk[65536];
        for (double end = Now() + seconds; !found && Now() < end;) {
            ssize_t n = Read(chunk, sizeof chunk);
            if (n == 0) break;
            if (n < 0) continue;
            pending_.insert(pending_.end(), chunk, chunk + n);
            size_t used = parser.Feed(pending_.data(), pending_.size(), h);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
        }
        return found;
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
            ssize_t n = Read(chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.insert(buffer.end(), chunk, chunk + n);
            size_t used = parser.Feed(buffer.data(), buffer.size(), h);
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(used));
        }
        return bye;
    }

  private:
    ssize_t Read(char* into, size_t n) {
        if (ssl_) return SSL_read(ssl_, into, static_cast<int>(n));
        return ::read(fd_, into, n);
    }

    int fd_ = -1;
    std::vector<uint8_t> pending_;  // read, not yet a whole frame (ReadUntil)
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool ok_ = false;
};

inline RelaySettings OneShard() {
    RelaySettings s;
    s.shards = 1;
    return s;
}

}  // namespace pendrix::relay
