// The WebSocket server's insides, shared by the files that implement them: ws_server.cpp (start,
// stop, accepting), ws_shard_loop.cpp (a shard's turns and its connections' lifetime),
// ws_conn_read.cpp and ws_conn_write.cpp (a connection's input and output).
#pragma once

#include <sys/uio.h>

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <atomic>
#include <boost/asio.hpp>
#include <memory>
#include <string>
#include <vector>

#include "server/metrics/ops_endpoint.h"
#include "server/relay/directory.h"
#include "server/relay/redis_directory.h"
#include "server/relay/relay_core.h"
#include "server/relay/ws_conn.h"
#include "server/relay/ws_server.h"
#include "server/relay/ws_shard.h"
#include "server/tls/tls_context.h"

namespace pendrix::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct WsServer::Impl {
    RelaySettings settings;
    LogFn log;
    Directory directory;
    std::unique_ptr<RedisDirectory> cluster;  // a node of a cluster only
    asio::io_context acceptIo;
    tcp::acceptor acceptor{acceptIo};
    std::vector<std::unique_ptr<Shard>> shards;
    size_t nextShard = 0;
    std::string endpoint;
    std::atomic<bool> stopping{false};
    tls::ServerContext tls;  // set: every connection speaks TLS
    metrics::Registry registry;
    std::unique_ptr<metrics::OpsEndpoint> ops;

    Impl(const RelaySettings& s, LogFn l)
        : settings(s.Resolved()),
          log(std::move(l)),
          directory(settings.maxRooms, settings.shards) {}

    void Log(const std::string& line) {
        if (log) log(line);
    }

    static void SetDeadline(Conn& c, double at) {
        c.deadline = at;
        if (at != 0)
            c.shard->timed.insert(&c);
        else
            c.shard->timed.erase(&c);
    }

    // accepting (on the caller's thread): connections go to the shards in turn (ws_server.cpp)
    void Accept();

    // a shard's loop (on its thread): its turns, its connections' lifetime, moving between shards,
    // the flush (ws_shard_loop.cpp)
    void Loop(Shard& shard);
    void RunInbox(Shard& shard);
    bool Register(Shard& shard, Conn& c, bool writable);
    Conn& Adopt(Shard& shard, int fd);
    void AddConn(Shard& shard, int fd);
    void Attach(Conn& c, Session& session);
    void Lose(Conn& c, const std::string& why);
    void Drop(Conn& c);
    void Reap(Shard& shard);
    void TearDown(Conn& c);
    void Tick(Shard& shard);
    void PublishMetrics(Shard& shard);
    std::string NotReady() const;
    void Migrate(Conn& c, Migration m);
    void MoveMigrations(Shard& shard);
    void PollDirectory(Shard& shard);
    void Flush(Shard& shard);
    void CloseAll(Shard& shard);
    void CloseOne(Shard& shard, Conn& c);

    // reading: the socket or TLS into the read buffer, the upgrade request, frames to the core
    // (ws_conn_read.cpp)
    bool StartTls(Conn& c);
    void OnReadable(Conn& c);
    void ShrinkTlsInput(Conn& c, bool drop = false);
    bool Grow(Conn& c);
    void Release(Shard& shard, ReadBuffer& buffer);
    void Compact(Conn& c);
    bool ReadPlain(Conn& c, std::string& lost);
    bool ReadTls(Conn& c, bool fromSocket, std::string& lost);
    bool Process(Conn& c);
    void Discard(Conn& c);
    void CountHeld(Conn& c);
    bool Handshake(Conn& c);

    // writing: the gathered write of a connection's queue, TLS records, closing (ws_conn_write.cpp)
    void SetWaiting(Conn& c, bool on);
    void OnWritable(Conn& c);
    bool SendTls(Conn& c);
    bool Encrypt(Conn& c, const std::vector<iovec>& iov, size_t total);
    void Write(Conn& c);
    static size_t TakeHandshake(Conn& c, size_t sent);
    void FinishClose(Conn& c);
};

}  // namespace pendrix::relay
