/*
 * Accepts HTTP connections on an Asio io_context and answers one request on each. Start binds and
 * begins the accept loop, which hands every admitted socket to its own Conn; that reads until the
 * blank line after the headers, has OpsReply build the whole answer, writes it, then drains until
 * the peer closes. Nothing blocks after Start: each step is a callback holding a shared pointer to
 * its object, so a Conn lives as long as it has an operation pending. The connections share the
 * Impl, with its registry, readiness check and open count, and no lock guards them.
 */
#include "server/metrics/ops_endpoint.h"

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <chrono>

#include "server/metrics/metrics.h"

namespace pendrix::metrics {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::string Reply(int status, std::string_view reason, std::string_view type, std::string body,
                  bool headOnly) {
    // Content-Length is the size of the full body even when headOnly leaves the body out, as a
    // HEAD answer carries the headers GET would have.
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                      "\r\nContent-Type: " + std::string(type) +
                      "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!headOnly) out += body;
    return out;
}

}  // namespace

bool IsOpsPath(std::string_view path) {
    return path == "/metrics" || path == "/healthz" || path == "/readyz";
}

OpsAnswer AnswerOps(std::string_view path, const Registry& registry,
                    const OpsEndpoint::ReadyFn& ready) {
    constexpr std::string_view kText = "text/plain; charset=utf-8";
    if (path == "/metrics")
        return {200, "text/plain; version=0.0.4; charset=utf-8", registry.Render()};
    if (path == "/healthz") return {200, std::string(kText), "ok\n"};
    if (path == "/readyz") {
        // An endpoint built without a readiness check counts as ready, since an empty function
        // cannot be called.
        std::string why = ready ? ready() : std::string();
        if (why.empty()) return {200, std::string(kText), "ready\n"};
        return {503, std::string(kText), "not ready: " + why + "\n"};
    }
    return {404, std::string(kText), "no such path\n"};
}

std::string OpsReply(std::string_view head, const Registry& registry,
                     const OpsEndpoint::ReadyFn& ready) {
    constexpr std::string_view kText = "text/plain; charset=utf-8";
    size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    // Without a first space, sp2 becomes npos too, so the one test below rejects both malformed
    // cases. For "GET /metrics HTTP/1.1", sp1 is 3 and sp2 is 12, which makes the path the 8
    // characters from index 4.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.substr(sp2 + 1).rfind("HTTP/1.", 0) != 0)
        return Reply(400, "Bad Request", kText, "bad request\n", false);
    std::string_view method = line.substr(0, sp1);
    std::string_view path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Without a '?', find gives npos and substr keeps the whole path.
    path = path.substr(0, path.find('?'));
    bool headOnly = method == "HEAD";
    if (method != "GET" && !headOnly)
        return Reply(405, "Method Not Allowed", kText, "only GET\n", false);
    OpsAnswer a = AnswerOps(path, registry, ready);
    std::string_view reason = a.status == 200   ? "OK"
                              : a.status == 503 ? "Service Unavailable"
                                                : "Not Found";
    return Reply(a.status, reason, a.contentType, std::move(a.body), headOnly);
}

// Held by shared pointer because pending handlers and connections can outlive the OpsEndpoint. The
// io_context and registry are only references, so they must outlive those handlers.
struct OpsEndpoint::Impl : std::enable_shared_from_this<OpsEndpoint::Impl> {
    asio::io_context& io;
    const Registry& registry;
    ReadyFn ready;
    LogFn log;
    // Built from the member io, which therefore has to stay declared above it.
    tcp::acceptor acceptor{io};
    std::string endpoint;
    int open = 0;
    bool stopped = false;

    Impl(asio::io_context& i, const Registry& r, ReadyFn rd, LogFn l)
        : io(i), registry(r), ready(std::move(rd)), log(std::move(l)) {}

    struct Conn : std::enable_shared_from_this<Conn> {
        std::shared_ptr<Impl> owner;
        tcp::socket socket;
        asio::steady_timer deadline;
        std::string in;
        std::string out;
        char chunk[1024];
        Conn(std::shared_ptr<Impl> o, tcp::socket s)
            : owner(std::move(o)), socket(std::move(s)), deadline(owner->io) {}
        // Gives back the slot Accept took; it runs once the last handler holding this connection
        // is gone, not when the socket closes.
        ~Conn() { --owner->open; }

        void Begin() {
            // The deadline is set once, 5 * 1000 = 5000 ms, and never extended, so it covers
            // reading, writing and draining together.
            deadline.expires_after(
                std::chrono::milliseconds(static_cast<int>(OpsEndpoint::kDeadlineSeconds * 1000)));
            deadline.async_wait([self = shared_from_this()](boost::system::error_code ec) {
                // Close cancels the timer, which ends this wait with an error; only a real expiry
                // arrives without one.
                if (!ec) self->Close();
            });
            Read();
        }
        void Read() {
            socket.async_read_some(
                asio::buffer(chunk),
                [self = shared_from_this()](boost::system::error_code ec, size_t n) {
                    if (ec) return self->Close();
                    self->in.append(self->chunk, n);
                    // Searches all input so far, since the blank line may be split between two
                    // reads.
                    size_t end = self->in.find("\r\n\r\n");
                    if (end == std::string::npos) {
                        // Tested after a chunk is added, so the buffer can reach 4096 + 1024 =
                        // 5120 bytes before the 431.
                        if (self->in.size() > OpsEndpoint::kMaxRequestBytes) {
                            self->out =
                                "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                "Content-Length: 0\r\nConnection: close\r\n\r\n";
                            return self->Write();
                        }
                        return self->Read();
                    }
                    // end + 2 keeps the CRLF that ends the last header line and drops the blank
                    // line.
                    self->out = OpsReply(std::string_view(self->in).substr(0, end + 2),
                                         self->owner->registry, self->owner->ready);
                    self->Write();
                });
        }
        void Write() {
            // The buffer only points at out, which must stay unchanged until the write completes;
            // self keeps it alive.
            asio::async_write(socket, asio::buffer(out),
                              [self = shared_from_this()](boost::system::error_code, size_t) {
                                  boost::system::error_code ignored;
                                  // Ending the sending side tells the peer the reply is complete
                                  // while its own bytes can still be read. A failed write also
                                  // comes here, and the deadline still bounds the drain.
                                  self->socket.shutdown(tcp::socket::shutdown_send, ignored);
                                  self->Drain();
                              });
        }
        // What the peer still sends is read and dropped until it closes (or the deadline):
        // closing on unread bytes would reset the connection before the reply is read.
        void Drain() {
            socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](
                                                            boost::system::error_code ec, size_t) {
                if (ec) return self->Close();
                self->Drain();
            });
        }
        // May run twice: closing the socket aborts a pending read, whose handler calls Close again
        // with nothing left to do.
        void Close() {
            boost::system::error_code ignored;
            deadline.cancel();
            socket.close(ignored);
        }
    };

    void Accept() {
        acceptor.async_accept(
            [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
                // Stop sets the flag before closing the acceptor, so the loop ends here, also when
                // a retry was waiting on its timer.
                if (self->stopped || ec == asio::error::operation_aborted) return;
                if (!ec) {
                    if (self->open >= OpsEndpoint::kMaxConnections) {
                        boost::system::error_code ignored;
                        socket.close(ignored);
                    } else {
                        // Counted before the Conn exists, because its destructor always subtracts
                        // one.
                        ++self->open;
                        std::make_shared<Conn>(self, std::move(socket))->Begin();
                    }
                    self->Accept();
                    return;
                }
                if (self->log) self->log("metrics endpoint: accept failed: " + ec.message());
                // The pause keeps a lasting failure, such as running out of descriptors, from
                // spinning the loop. The handler's copy of timer keeps it alive until it fires.
                auto timer = std::make_shared<asio::steady_timer>(self->io);
                timer->expires_after(std::chrono::milliseconds(100));
                timer->async_wait([self, timer](boost::system::error_code) { self->Accept(); });
            });
    }
};

OpsEndpoint::OpsEndpoint(asio::io_context& io, const Registry& registry, ReadyFn ready, LogFn log)
    : impl_(std::make_shared<Impl>(io, registry, std::move(ready), std::move(log))) {}

OpsEndpoint::~OpsEndpoint() {
    Stop();
}

bool OpsEndpoint::Start(const std::string& hostPort, std::string* error) {
    // The last colon splits, so "[::1]:9100" gives host "[::1]" and port "9100"; the brackets then
    // come off for the resolver.
    auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        if (error) *error = "wants HOST:PORT, got " + hostPort;
        return false;
    }
    std::string host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    tcp::resolver resolver(impl_->io);
    auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
    if (ec || results.empty()) {
        if (error) *error = "cannot resolve " + hostPort + ": " + ec.message();
        return false;
    }
    // Only the first resolved address is tried.
    tcp::endpoint ep = *results.begin();
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    // Each step runs only if the one before succeeded, so ec still holds the first failure when it
    // is reported.
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error) *error = "cannot listen on " + hostPort + ": " + ec.message();
        return false;
    }
    // Asked of the socket rather than taken from hostPort, so port 0 shows up as the port the
    // system chose.
    auto bound = a.local_endpoint();
    impl_->endpoint = (bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                               : bound.address().to_string()) +
                      ":" + std::to_string(bound.port());
    impl_->Accept();
    return true;
}

std::string OpsEndpoint::endpoint() const {
    return impl_->endpoint;
}

void OpsEndpoint::Stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

}  // namespace pendrix::metrics
