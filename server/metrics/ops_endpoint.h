// The operators' HTTP endpoint of a server whose own port speaks something else (the relay's
// WebSocket): GET /metrics (the registry in the Prometheus text format), /healthz (200 while the
// process serves) and /readyz (200 when it can take new work, 503 with the reason otherwise).
// It is meant for a private address: it has no authentication, and what it shows is for
// operators only.
//
// Threads: runs on the io_context it is given (the relay's accepting thread); the registry and
// the readiness check are read there. Each connection carries one request of at most
// kMaxRequestBytes and has kDeadlineSeconds for it; past kMaxConnections a newcomer is closed
// at once, so a flood of idle connections cannot hold the endpoint.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace pendrix::metrics {

class Registry;

class OpsEndpoint {
  public:
    using LogFn = std::function<void(std::string_view line)>;
    // "" when ready, else why not (the body of the 503).
    using ReadyFn = std::function<std::string()>;
    static constexpr size_t kMaxRequestBytes = 4096;
    static constexpr double kDeadlineSeconds = 5;
    static constexpr int kMaxConnections = 32;

    OpsEndpoint(boost::asio::io_context& io, const Registry& registry, ReadyFn ready, LogFn log);
    ~OpsEndpoint();
    OpsEndpoint(const OpsEndpoint&) = delete;
    OpsEndpoint& operator=(const OpsEndpoint&) = delete;

    // Binds HOST:PORT ([V6]:PORT; port 0 picks one) and starts accepting; false and `error`
    // when the address is unusable.
    bool Start(const std::string& hostPort, std::string* error);
    // "HOST:PORT" actually bound.
    std::string endpoint() const;
    // Closes the listening socket; connections in flight end by their deadline. On the
    // io_context's thread, or after it stopped.
    void Stop();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

// What one of the three paths answers (the path without its query); status 404 for others.
struct OpsAnswer {
    int status = 404;
    std::string contentType;
    std::string body;
};
OpsAnswer AnswerOps(std::string_view path, const Registry& registry,
                    const OpsEndpoint::ReadyFn& ready);
bool IsOpsPath(std::string_view path);

// The reply to one request's head ("GET /metrics HTTP/1.1\r\n..."): status line, headers and
// body, ready to send. For the endpoint above and for servers that route these paths
// themselves.
std::string OpsReply(std::string_view requestHead, const Registry& registry,
                     const OpsEndpoint::ReadyFn& ready);

}  // namespace pendrix::metrics
