#pragma once
// pendrix-api's HTTP front: POST /Pendrix/api/<Call> into ApiCore.
//
// Threads and sockets: `ioThreads` event loops (one io_context each, one
// thread each) own the connections, which are spread over them in turn; the
// first loop also owns the listening socket. A loop only reads, parses and
// writes: every call goes to a pool of `threads` request threads, because a
// call may wait on the database, and its reply is handed back to the
// connection's loop. A connection has at most one request in the core at a
// time and does not read while it waits, so pipelined requests are answered
// in order and a client that sends faster than it reads is held back by
// TCP. Stop may be called from any thread, a signal-waiting one included,
// and as often as wanted.
//
// Limits, each refused request getting one log line: a header larger than
// kMaxHeaderBytes (431) or a body larger than kMaxBodyBytes (413) is
// refused as soon as its size is known, before it is buffered; the whole
// header has headerSeconds from its first byte and the whole body
// bodySeconds from the end of the header (408); an idle keep-alive
// connection is closed after keepAliveSeconds; past maxConnections a
// connection of the client address that holds the most places makes room:
// of those, the one idle longest between requests, or else the one whose
// request, header or body, began coming in longest ago and has still not all
// come in (a new connection's from its accept); when there is none the
// newcomer gets 503.

#include <functional>
#include <memory>
#include <string>

#include "api_core.h"

namespace pendrix::api {

inline constexpr const char* kApiPrefix = "/Pendrix/api";
inline constexpr std::size_t kMaxHeaderBytes = 8192;

class ApiMetrics;

// The operators' paths (/metrics, /healthz, /readyz), answered only when set. A request that a
// proxy relayed (one with a Forwarded or X-Forwarded-For header) never reaches them: the
// proxy in front of the public side hides them even when it forwards every path.
struct OpsHooks {
    ApiMetrics* metrics = nullptr;
    // "" when ready, else why not; runs on a request thread (it may ask the database).
    std::function<std::string()> ready;
};

struct HttpOptions {
    int threads = 32;
    int ioThreads = 2;
    int maxConnections = 1024;
    int keepAliveSeconds = 5;
    int headerSeconds = 5;
    int bodySeconds = 5;
    // PEM files; both set: HTTPS only (TLS 1.2 and later).
    std::string tlsCert;
    std::string tlsKey;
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
    // The event loops run.
    bool running() const;
    // Before Serve.
    void SetOps(OpsHooks hooks);
    // Connections open now.
    std::size_t connections() const;
    void Stop();

    class Impl;  // public only so that the connections it owns can name it

  private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// "HOST:PORT" or "[V6]:PORT". False for anything else.
bool SplitHostPort(const std::string& text, std::string* host, int* port);

}  // namespace pendrix::api
