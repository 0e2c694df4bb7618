#include "server/relay/ws_server.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/relay/ws_server_impl.h"

namespace pendrix::relay {

void WsServer::Impl::Accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            Log("accept failed: " + ec.message());
            // Out of descriptors: wait a little instead of spinning on the same error.
            auto timer = std::make_shared<asio::steady_timer>(acceptIo);
            timer->expires_after(std::chrono::milliseconds(100));
            timer->async_wait([this, timer](boost::system::error_code) { Accept(); });
            return;
        }
        boost::system::error_code ignored;
        int fd = socket.release(ignored);
        Shard& target = *shards[nextShard++ % shards.size()];
        target.Post([this, &target, fd] { AddConn(target, fd); });
        Accept();
    });
}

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
    if (!s.settings.tlsCert.empty() || !s.settings.tlsKey.empty()) {
        s.tls = tls::MakeServerContext(s.settings.tlsCert, s.settings.tlsKey, error);
        if (!s.tls) return false;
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
        auto shard = std::make_unique<Shard>();
        shard->server = &s;
        shard->index = i;
        shard->ep = epoll_create1(EPOLL_CLOEXEC);
        shard->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event e{EPOLLIN, {.ptr = nullptr}};
        const char* failed = shard->ep < 0     ? "epoll_create1"
                             : shard->wake < 0 ? "eventfd"
                             : epoll_ctl(shard->ep, EPOLL_CTL_ADD, shard->wake, &e) != 0
                                 ? "epoll_ctl"
                                 : nullptr;
        if (failed) {
            if (error)
                *error = std::string("cannot make an event loop: ") + failed + ": " +
                         std::strerror(errno);
            s.shards.push_back(std::move(shard));  // closed by Stop
            return false;
        }
        shard->core = std::make_unique<RelayCore>(perShard, s.directory, i, s.log);
        shard->metrics = std::make_unique<ShardMetrics>(s.registry, i);
        shard->core->SetPassClock([] {
            return std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        });
        s.shards.push_back(std::move(shard));
    }
    if (!s.settings.directory.empty()) {
        RedisDirectoryOptions o;
        std::string why;
        if (!ParseRedisLocation(s.settings.directory, o.location, why)) {
            if (error) *error = "--directory " + why + ", got " + s.settings.directory;
            return false;
        }
        o.address = !s.settings.advertise.empty() ? s.settings.advertise
                    : s.tls                       ? "wss://" + s.endpoint
                                                  : "ws://" + s.endpoint;
        if (o.address.size() > protocol::kMaxNodeAddressBytes ||
            (o.address.rfind("ws://", 0) != 0 && o.address.rfind("wss://", 0) != 0)) {
            if (error) *error = "--advertise wants ws://HOST:PORT or wss://HOST:PORT";
            return false;
        }
        o.node = s.settings.nodeName.empty() ? o.address : s.settings.nodeName;
        o.leaseSeconds = std::max(1.0, s.settings.leaseSeconds);
        o.maxRooms = s.settings.maxRooms;
        s.cluster = std::make_unique<RedisDirectory>(s.directory, o, s.log);
        s.directory.SetStore(s.cluster.get());
        s.cluster->Start();
    }
    // The directory wakes a shard for the cluster's replies, and for the seats of players who
    // left a game room whose voice room is there.
    for (auto& shard : s.shards)
        s.directory.SetWaker(shard->index,
                             [&s, &sh = *shard] { sh.Post([&s, &sh] { s.PollDirectory(sh); }); });
    s.registry.AddGaugeFn("pendrix_relay_directory_up",
                          "1 while the room directory answers (always 1 for a node of its own).",
                          [&s] { return s.directory.available() ? 1.0 : 0.0; });
    if (!s.settings.metricsListen.empty()) {
        s.ops = std::make_unique<metrics::OpsEndpoint>(
            s.acceptIo, s.registry, [&s] { return s.NotReady(); }, s.log);
        std::string why;
        if (!s.ops->Start(s.settings.metricsListen, &why)) {
            if (error) *error = "--metrics-listen: " + why;
            if (s.cluster) s.cluster->Stop();
            return false;
        }
        s.Log("metrics on " + s.ops->endpoint());
    }
    for (auto& shard : s.shards)
        shard->thread = std::thread([&s, &sh = *shard] { s.Loop(sh); });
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

// Stopping, in this order: no new connections; every shard closes its connections with a
// goodbye and a short linger, and a connection that reaches a shard after that (a join moving
// it there) gets the same (see Migrate), so each loop ends once its last one is gone; then the
// directory lets the node go. No loop waits for another, so Stop returns.
void WsServer::Stop() {
    Impl& s = *impl_;
    if (s.stopping.exchange(true)) return;
    asio::post(s.acceptIo, [&s] {
        boost::system::error_code ec;
        s.acceptor.close(ec);
        if (s.ops) s.ops->Stop();
    });
    for (auto& shard : s.shards)
        shard->Post([&s, &sh = *shard] { s.CloseAll(sh); });
    for (auto& shard : s.shards)
        if (shard->thread.joinable()) shard->thread.join();
    // After the shards: their last rooms' releases are queued by now; the store then takes
    // this node out of the directory.
    if (s.cluster) s.cluster->Stop();
    for (auto& shard : s.shards) {
        s.directory.SetWaker(shard->index, {});
        // What a loop that had ended was still sent (a connection moving there) goes with it.
        std::lock_guard lock(shard->inboxMutex);
        shard->inbox.clear();
    }
    s.acceptIo.stop();
}

}  // namespace pendrix::relay
