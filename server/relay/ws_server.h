// The relay on real sockets: WebSocket over TCP, rooms sharded over single-threaded event
// loops.
//
// Threading and lifetime: one acceptor loop (the caller's thread, in Run) hands each new
// connection to a shard in turn; each shard is a thread with its own epoll loop and RelayCore,
// and everything about a connection happens on its shard's thread. A connection moves to
// another shard only when it joins a room that lives there (its socket, unread bytes and
// session go along). Shards share only the Directory.
//
// Cost: a shard reads each ready socket in bulk (one read per readiness), feeds every complete
// frame to its core, and after the turn's events writes each peer's pending output with one
// writev. Fan-out shares one immutable buffer per message among all receivers. The loop is
// plain epoll rather than Asio's: Asio spends one more system call per read event (a
// speculative read or a re-arm), which at the relay's message rates is a tenth of its cost.
// Asio accepts the connections.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/relay/settings.h"

namespace pendrix::relay {

class WsServer {
  public:
    using LogFn = std::function<void(std::string_view line)>;
    WsServer(const RelaySettings& settings, LogFn log);
    ~WsServer();
    WsServer(const WsServer&) = delete;
    WsServer& operator=(const WsServer&) = delete;

    // Binds and listens; the shards start. False (and `error`) when the address is unusable.
    bool Start(std::string* error);
    // "HOST:PORT" actually bound (the real port when 0 was asked for).
    std::string endpoint() const;
    // Accepts connections until Stop() (from any thread or a signal handler's loop).
    void Run();
    // Closes every connection with a reason, stops the shards and returns Run().
    void Stop();

    struct Impl;  // the shards and their connections, in ws_server.cpp

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pendrix::relay
