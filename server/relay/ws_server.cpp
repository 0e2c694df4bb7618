#include "server/relay/ws_server.h"

#include <sys/uio.h>

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "protocol/codes.h"
#include "protocol/websocket.h"
#include "server/relay/relay_core.h"

namespace pendrix::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using protocol::kMaxMessageBytes;
using protocol::kMaxWsHeader;

namespace {

constexpr size_t kReadChunk = 8 * 1024;    // a new connection's read buffer
constexpr size_t kKeepBuffer = 64 * 1024;  // an empty buffer larger than this shrinks
constexpr size_t kMaxHandshake = 8192;
constexpr size_t kMaxIov = 64;              // pieces per writev
constexpr size_t kMaxWriteBytes = 4 << 20;  // bytes per writev
constexpr double kLingerSeconds = 2;        // a closing connection's last chance to drain

double Now() {
    using namespace std::chrono;
    static const auto origin = steady_clock::now();
    return duration<double>(steady_clock::now() - origin).count();
}

std::string PeerName(const tcp::socket& s) {
    boost::system::error_code ec;
    auto ep = s.remote_endpoint(ec);
    if (ec) return "?";
    return ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace

struct Shard;

// One TCP connection: the handshake, then WebSocket frames to and from its session.
struct Conn : std::enable_shared_from_this<Conn> {
    enum class Phase { Handshake, Open, Draining, Dead };
    Conn(Shard& shard, tcp::socket socket);

    Shard* shard;
    tcp::socket socket;
    asio::steady_timer timer;
    std::string peer;
    SessionId id = 0;
    Phase phase = Phase::Handshake;
    std::vector<uint8_t> in;
    size_t have = 0;
    protocol::WsParser parser{protocol::WsParser::Role::Server, kMaxMessageBytes};
    std::string handshakeOut;
    bool waitingWrite = false;
    bool closeWhenDrained = false;
    uint16_t closeCode = 0;
    std::string closeReason;
};

struct Shard {
    Shard(WsServer::Impl& server, int index) : server(server), index(index) {}
    WsServer::Impl& server;
    int index;
    asio::io_context io;
    std::unique_ptr<RelayCore> core;
    std::unordered_map<SessionId, std::shared_ptr<Conn>> conns;
    std::unordered_set<std::shared_ptr<Conn>> handshaking;
    std::vector<std::shared_ptr<Conn>> pongs;  // connections with a WebSocket pong queued
    std::unique_ptr<asio::steady_timer> tick;
    bool flushPosted = false;
    std::vector<iovec> iov;
    std::thread thread;
};

Conn::Conn(Shard& s, tcp::socket sock)
    : shard(&s), socket(std::move(sock)), timer(s.io), peer(PeerName(socket)) {
    in.resize(kReadChunk);
}

struct WsServer::Impl {
    RelaySettings settings;
    LogFn log;
    Directory directory;
    asio::io_context acceptIo;
    tcp::acceptor acceptor{acceptIo};
    asio::signal_set* signals = nullptr;
    std::vector<std::unique_ptr<Shard>> shards;
    size_t nextShard = 0;
    std::string endpoint;
    std::atomic<bool> stopping{false};

    Impl(const RelaySettings& s, LogFn l)
        : settings(s.Resolved()),
          log(std::move(l)),
          directory(settings.maxRooms, settings.shards) {}

    void Log(const std::string& line) {
        if (log) log(line);
    }

    // ---- accepting

    void Accept() {
        Shard& target = *shards[nextShard++ % shards.size()];
        acceptor.async_accept(target.io, [this, &target](boost::system::error_code ec,
                                                         tcp::socket socket) {
            if (ec) {
                if (ec != asio::error::operation_aborted) {
                    Log("accept failed: " + ec.message());
                    Accept();
                }
                return;
            }
            asio::post(target.io, [this, &target,
                                   s = std::make_shared<tcp::socket>(std::move(socket))]() mutable {
                StartConn(target, std::move(*s));
            });
            Accept();
        });
    }

    void StartConn(Shard& shard, tcp::socket socket) {
        boost::system::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        socket.non_blocking(true, ec);
        auto c = std::make_shared<Conn>(shard, std::move(socket));
        shard.handshaking.insert(c);
        c->timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(settings.handshakeTimeout)));
        c->timer.async_wait([this, c](boost::system::error_code ec) {
            if (!ec && c->phase == Conn::Phase::Handshake) {
                Log("connection from " + c->peer + " closed: no WebSocket upgrade in time");
                Drop(*c);
            }
        });
        StartRead(c);
    }

    // ---- reading

    void StartRead(const std::shared_ptr<Conn>& c) {
        if (c->have == c->in.size()) {
            size_t limit = kMaxMessageBytes + kMaxWsHeader + kReadChunk;
            c->in.resize(std::min(limit, c->in.size() * 2));
            if (c->have == c->in.size()) {
                c->have = 0;  // cannot happen: the parser refuses anything larger
            }
        }
        c->socket.async_read_some(
            asio::buffer(c->in.data() + c->have, c->in.size() - c->have),
            [this, c](boost::system::error_code ec, size_t n) { OnRead(c, ec, n); });
    }

    void OnRead(const std::shared_ptr<Conn>& c, boost::system::error_code ec, size_t n) {
        if (c->phase == Conn::Phase::Dead) return;
        Shard& shard = *c->shard;
        if (ec) {
            Lose(*c, ec == asio::error::eof ? "closed by the client" : ec.message());
            ScheduleFlush(shard);
            return;
        }
        c->have += n;
        bool keepReading = Process(c);
        // A picture grew the buffer; idle connections go back to a small one.
        if (c->have == 0 && c->in.size() > kKeepBuffer)
            std::vector<uint8_t>(kReadChunk).swap(c->in);
        if (keepReading) StartRead(c);
        ScheduleFlush(shard);
    }

    // Handles the bytes read so far; false when the connection left this shard or died.
    bool Process(const std::shared_ptr<Conn>& c) {
        Shard& shard = *c->shard;
        if (c->phase == Conn::Phase::Draining) {
            c->have = 0;
            return true;
        }
        if (c->phase == Conn::Phase::Handshake && !Handshake(c))
            return c->phase != Conn::Phase::Dead;
        bool moved = false;
        protocol::WsParser::Handler handler;
        handler.onMessage = [&](protocol::Bytes message) {
            shard.core->Receive(c->id, message, Now());
            if (!shard.core->queue(c->id)) {
                moved = true;
                c->parser.Pause();
            }
        };
        handler.onPing = [&](protocol::Bytes payload) {
            if (auto* q = shard.core->queue(c->id)) {
                q->PushAlways(Message::Control(protocol::WsOpcode::Pong, payload));
                shard.pongs.push_back(c);
            }
        };
        handler.onClose = [&](uint16_t, std::string_view) {};
        size_t used = c->parser.Feed(c->in.data(), c->have, handler);
        std::memmove(c->in.data(), c->in.data() + used, c->have - used);
        c->have -= used;
        if (moved) {
            for (auto& m : shard.core->TakeMigrations())
                Migrate(c, std::move(m));
            return false;
        }
        if (c->parser.closed()) {
            Lose(*c, "closed by the client");
            return false;
        }
        if (c->parser.failed()) {
            std::string why = c->parser.error();
            if (c->parser.errorCode() == protocol::close_code::kTooBig)
                why += " (limit " + std::to_string(kMaxMessageBytes) + " bytes)";
            shard.core->Close(c->id, c->parser.errorCode(), why, Now());
            c->have = 0;
        }
        return true;
    }

    // False while the upgrade request is incomplete or when it was refused.
    bool Handshake(const std::shared_ptr<Conn>& c) {
        Shard& shard = *c->shard;
        std::string_view text(reinterpret_cast<const char*>(c->in.data()), c->have);
        size_t end = protocol::FindHttpHeaderEnd(text, kMaxHandshake);
        if (end == 0) return false;
        std::string error = "request too long";
        std::string response =
            end == std::string::npos ? "" : protocol::AcceptWsUpgrade(text.substr(0, end), &error);
        if (response.empty()) {
            Log("connection from " + c->peer + " refused: " + error);
            static constexpr std::string_view kBad =
                "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            boost::system::error_code ec;
            c->socket.write_some(asio::buffer(kBad.data(), kBad.size()), ec);
            Drop(*c);
            return false;
        }
        c->timer.cancel();
        std::memmove(c->in.data(), c->in.data() + end, c->have - end);
        c->have -= end;
        c->handshakeOut = std::move(response);
        c->phase = Conn::Phase::Open;
        shard.handshaking.erase(c);
        c->id = shard.core->Open(Now(), c->peer);
        shard.conns[c->id] = c;
        Write(c);
        return true;
    }

    // ---- moving to another shard

    void Migrate(const std::shared_ptr<Conn>& c, Migration m) {
        Shard& from = *c->shard;
        Shard& to = *shards.at(m.shard);
        from.conns.erase(c->id);
        c->phase = Conn::Phase::Dead;
        c->timer.cancel();
        boost::system::error_code ec;
        auto protocol = c->socket.local_endpoint(ec).protocol();
        int fd = c->socket.release(ec);
        if (ec) {
            Log("session " + std::to_string(c->id) + " could not move: " + ec.message());
            return;
        }
        struct Moving {
            Migration m;
            std::vector<uint8_t> in;
            size_t have;
            protocol::WsParser parser;
            std::string handshakeOut;
            std::string peer;
        };
        auto moving = std::make_shared<Moving>(Moving{std::move(m), std::move(c->in), c->have,
                                                      std::move(c->parser),
                                                      std::move(c->handshakeOut), c->peer});
        asio::post(to.io, [this, &to, moving, fd, protocol] {
            auto nc = std::make_shared<Conn>(to, tcp::socket(to.io, protocol, fd));
            nc->in = std::move(moving->in);
            nc->have = moving->have;
            nc->parser = std::move(moving->parser);
            nc->handshakeOut = std::move(moving->handshakeOut);
            nc->peer = moving->peer;
            nc->id = moving->m.session->id;
            nc->phase = Conn::Phase::Open;
            to.conns[nc->id] = nc;
            to.core->Adopt(std::move(moving->m.session), moving->m.join, Now());
            if (Process(nc)) StartRead(nc);
            ScheduleFlush(to);
        });
    }

    // ---- writing

    void ScheduleFlush(Shard& shard) {
        if (shard.flushPosted) return;
        shard.flushPosted = true;
        asio::post(shard.io, [this, &shard] {
            shard.flushPosted = false;
            Flush(shard);
        });
    }

    void Flush(Shard& shard) {
        for (auto& close : shard.core->TakeCloses()) {
            auto it = shard.conns.find(close.id);
            if (it == shard.conns.end()) continue;
            auto& c = it->second;
            c->closeWhenDrained = true;
            c->closeCode = close.code;
            c->closeReason = close.reason;
            c->timer.expires_after(std::chrono::seconds(static_cast<int>(kLingerSeconds)));
            c->timer.async_wait([this, c](boost::system::error_code ec) {
                if (!ec && c->phase != Conn::Phase::Dead) Lose(*c, "closed");
            });
        }
        for (SessionId id : shard.core->TakeDirty()) {
            auto it = shard.conns.find(id);
            if (it != shard.conns.end()) Write(it->second);
        }
        auto pongs = std::move(shard.pongs);
        shard.pongs.clear();
        for (auto& c : pongs)
            Write(c);
    }

    void Write(std::shared_ptr<Conn> c) {
        Shard& shard = *c->shard;
        while (c->phase == Conn::Phase::Open && !c->waitingWrite) {
            auto& iov = shard.iov;
            iov.clear();
            if (!c->handshakeOut.empty())
                iov.push_back({c->handshakeOut.data(), c->handshakeOut.size()});
            SendQueue* q = shard.core->queue(c->id);
            if (q) q->Gather(iov, kMaxIov, kMaxWriteBytes);
            if (iov.empty()) {
                if (c->closeWhenDrained) FinishClose(c);
                return;
            }
            size_t total = 0;
            for (auto& v : iov)
                total += v.iov_len;
            ssize_t n =
                ::writev(c->socket.native_handle(), iov.data(), static_cast<int>(iov.size()));
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    WaitWritable(c);
                } else if (errno != EINTR) {
                    Lose(*c, std::strerror(errno));
                }
                return;
            }
            size_t written = static_cast<size_t>(n);
            size_t fromHandshake = std::min(written, c->handshakeOut.size());
            c->handshakeOut.erase(0, fromHandshake);
            if (q) q->Consume(written - fromHandshake);
            if (written < total) {
                WaitWritable(c);
                return;
            }
        }
    }

    void WaitWritable(const std::shared_ptr<Conn>& c) {
        c->waitingWrite = true;
        c->socket.async_wait(tcp::socket::wait_write, [this, c](boost::system::error_code ec) {
            c->waitingWrite = false;
            if (ec || c->phase != Conn::Phase::Open) return;
            Write(c);
        });
    }

    // The queue (with the Bye frame) is out: the WebSocket close frame follows, then the
    // connection drains what the peer still sends until it closes or the linger time is up.
    void FinishClose(const std::shared_ptr<Conn>& c) {
        auto payload = protocol::WsClosePayload(c->closeCode, c->closeReason);
        auto frame = protocol::BuildWsFrame(protocol::WsOpcode::Close, payload);
        boost::system::error_code ec;
        c->socket.write_some(asio::buffer(frame), ec);
        c->socket.shutdown(tcp::socket::shutdown_send, ec);
        c->phase = Conn::Phase::Draining;
        c->have = 0;
    }

    // Ends a connection that has a session: the core hears of it.
    void Lose(Conn& c, const std::string& why) {
        if (c.phase == Conn::Phase::Dead) return;
        auto keep = c.shared_from_this();
        Shard& shard = *c.shard;
        SessionId id = c.id;
        Drop(c);
        if (id != 0) {
            shard.core->Lost(id, why, Now());
            shard.conns.erase(id);
        }
    }

    void Drop(Conn& c) {
        c.phase = Conn::Phase::Dead;
        boost::system::error_code ec;
        c.timer.cancel();
        c.socket.close(ec);
        auto self = c.shared_from_this();
        c.shard->handshaking.erase(self);
    }

    // ---- ticking and stopping

    void StartTick(Shard& shard) {
        shard.tick->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(settings.tickInterval)));
        shard.tick->async_wait([this, &shard](boost::system::error_code ec) {
            if (ec) return;
            shard.core->Tick(Now());
            ScheduleFlush(shard);
            StartTick(shard);
        });
    }

    void CloseAll(Shard& shard) {
        std::vector<SessionId> ids;
        for (auto& [id, c] : shard.conns)
            ids.push_back(id);
        for (SessionId id : ids)
            shard.core->Close(id, protocol::close_code::kGoingAway, "the relay is shutting down",
                              Now());
        for (auto c : std::vector(shard.handshaking.begin(), shard.handshaking.end()))
            Drop(*c);
        Flush(shard);
    }
};

WsServer::WsServer(const RelaySettings& settings, LogFn log)
    : impl_(std::make_unique<Impl>(settings, std::move(log))) {}

WsServer::~WsServer() {
    Stop();
}

bool WsServer::Start(std::string* error) {
    Impl& s = *impl_;
    auto colon = s.settings.listen.rfind(':');
    if (colon == std::string::npos) {
        if (error) *error = "--listen wants HOST:PORT, got " + s.settings.listen;
        return false;
    }
    std::string host = s.settings.listen.substr(0, colon);
    std::string port = s.settings.listen.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    tcp::resolver resolver(s.acceptIo);
    auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
    if (ec || results.empty()) {
        if (error) *error = "cannot resolve " + s.settings.listen + ": " + ec.message();
        return false;
    }
    tcp::endpoint ep = *results.begin();
    s.acceptor.open(ep.protocol(), ec);
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(ep, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error) *error = "cannot listen on " + s.settings.listen + ": " + ec.message();
        return false;
    }
    auto bound = s.acceptor.local_endpoint();
    s.endpoint = (bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                          : bound.address().to_string()) +
                 ":" + std::to_string(bound.port());

    RelaySettings perShard = s.settings;
    perShard.maxConnections =
        (s.settings.maxConnections + s.settings.shards - 1) / s.settings.shards;
    for (int i = 0; i < s.settings.shards; ++i) {
        auto shard = std::make_unique<Shard>(s, i);
        shard->core = std::make_unique<RelayCore>(perShard, s.directory, i, s.log);
        shard->tick = std::make_unique<asio::steady_timer>(shard->io);
        s.shards.push_back(std::move(shard));
    }
    for (auto& shard : s.shards) {
        s.StartTick(*shard);
        shard->thread = std::thread([&io = shard->io] {
            auto guard = asio::make_work_guard(io);
            io.run();
        });
    }
    s.Accept();
    return true;
}

std::string WsServer::endpoint() const {
    return impl_->endpoint;
}

void WsServer::Run() {
    auto guard = asio::make_work_guard(impl_->acceptIo);
    impl_->acceptIo.run();
}

void WsServer::Stop() {
    Impl& s = *impl_;
    if (s.stopping.exchange(true)) return;
    asio::post(s.acceptIo, [&s] {
        boost::system::error_code ec;
        s.acceptor.close(ec);
    });
    for (auto& shard : s.shards)
        asio::post(shard->io, [&s, &shard = *shard] { s.CloseAll(shard); });
    // Give the goodbyes a moment to leave, then end the loops.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto& shard : s.shards) {
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::make_shared<std::promise<size_t>>();
            auto f = left->get_future();
            asio::post(shard->io, [left, &shard] { left->set_value(shard->conns.size()); });
            if (f.wait_until(deadline) != std::future_status::ready || f.get() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        shard->io.stop();
    }
    for (auto& shard : s.shards)
        if (shard->thread.joinable()) shard->thread.join();
    s.acceptIo.stop();
}

}  // namespace pendrix::relay
