#pragma once
// pendrix-api's HTTP front: POST /Pendrix/api/<Call> into ApiCore.
//
// Threads and sockets: the listening socket is opened by Bind; Serve runs
// the accept loop on the calling thread and hands each connection to a pool
// of `threads` threads, one per connection for as long as it is kept alive
// (the bound on connections served at once; more wait their turn). Nagle is
// off and keep-alive has no small request limit: with the library's
// defaults a client stalls 40 ms per request on delayed ACKs and has to
// reconnect every five requests. Stop may be called from any thread,
// including a signal-waiting one.

#include <functional>
#include <memory>
#include <string>

#include "api_core.h"

namespace pendrix::api {

inline constexpr const char* kApiPrefix = "/Pendrix/api";

struct HttpOptions {
    int threads = 128;
    int keepAliveSeconds = 5;
};

class HttpServer {
  public:
    using LogFn = std::function<void(const std::string& line)>;

    HttpServer(ApiCore& core, HttpOptions options, LogFn log);
    ~HttpServer();

    // Opens the listening socket: connections are accepted (queued) from
    // here on. False and *error when the address cannot be used.
    bool Bind(const std::string& host, int port, std::string* error);
    int port() const { return port_; }
    // Serves until Stop(); false if the accept loop failed.
    bool Serve();
    // The accept loop runs (Stop() before that is lost).
    bool running() const;
    void Stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// "HOST:PORT" or "[V6]:PORT". False for anything else.
bool SplitHostPort(const std::string& text, std::string* host, int* port);

}  // namespace pendrix::api
