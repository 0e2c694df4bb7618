#include "http_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "envelope.h"
#include "request.h"

namespace pendrix::api {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr int kBacklog = 1024;

// What the logger needs about the request on this thread.
struct RequestNote {
    std::chrono::steady_clock::time_point start;
    bool started = false;
    std::string note;
};
thread_local RequestNote tNote;

std::string Printable(const std::string& s, std::size_t max) {
    std::string out;
    for (char c : s) {
        if (out.size() >= max) {
            out += "...";
            break;
        }
        auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u >= 0x7F) ? '?' : c;
    }
    return out;
}

const char* DefaultReason(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 404:
            return "no such path";
        case 405:
            return "method not allowed";
        case 413:
            return "body larger than 4096 bytes";
        case 414:
            return "request line too long";
        default:
            return "refused";
    }
}

}  // namespace

// The library keeps its listening socket to itself; its backlog of 5 drops
// connection attempts when many clients connect at once.
class HttpServer::Impl : public httplib::Server {
  public:
    void GrowBacklog() { ::listen(svr_sock_, kBacklog); }
};

HttpServer::HttpServer(ApiCore& core, HttpOptions options, LogFn log)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    const int threads = options.threads;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(1u << 30);
    s.set_keep_alive_timeout(options.keepAliveSeconds);
    s.set_read_timeout(5);
    s.set_write_timeout(5);
    s.set_payload_max_length(kMaxBodyBytes);

    s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        tNote.start = std::chrono::steady_clock::now();
        tNote.started = true;
        tNote.note.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Post(std::string(kApiPrefix) + "/([A-Za-z]+)",
           [&core](const httplib::Request& req, httplib::Response& res) {
               ApiReply reply =
                   core.Handle(req.matches[1].str(), req.body, req.get_header_value(kDeviceHeader));
               res.status = reply.status;
               tNote.note = std::move(reply.note);
               res.set_content(std::move(reply.body), kJson);
           });
    s.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            if (tNote.note.empty()) tNote.note = DefaultReason(res.status);
            res.set_content(ErrorEnvelope(tNote.note), kJson);
            return httplib::Server::HandlerResponse::Handled;
        }));
    s.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
        char took[32] = "-";
        if (tNote.started) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                  tNote.start)
                            .count();
            std::snprintf(took, sizeof took, "%.2fms", ms);
        }
        // The path and the status only: bodies and headers carry the
        // device identifier.
        std::string line = Printable(req.method, 16) + " " + Printable(req.path, 120) + " " +
                           std::to_string(res.status) + " " + took;
        if (!tNote.note.empty()) line += " " + Printable(tNote.note, 200);
        log(line);
        tNote.started = false;
        tNote.note.clear();
    });
}

HttpServer::~HttpServer() = default;

bool HttpServer::Bind(const std::string& host, int port, std::string* error) {
    if (port == 0) {
        port_ = impl_->bind_to_any_port(host);
        if (port_ < 0) port_ = 0;
    } else if (impl_->bind_to_port(host, port)) {
        port_ = port;
    }
    if (port_ <= 0) {
        *error = "cannot listen on " + host + ":" + std::to_string(port);
        return false;
    }
    impl_->GrowBacklog();
    return true;
}

bool HttpServer::Serve() {
    return impl_->listen_after_bind();
}

bool HttpServer::running() const {
    return impl_->is_running();
}

void HttpServer::Stop() {
    impl_->stop();
    // The library notices a stop only between requests, after an idle connection's keep-alive
    // wait: end the reading side of every accepted connection so that idle ones close now and
    // busy ones after their reply.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
        int port = 0;
        if (local.ss_family == AF_INET) {
            port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        } else if (local.ss_family == AF_INET6) {
            port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        }
        sockaddr_storage peer{};
        len = sizeof peer;
        if (port == port_ && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
            ::shutdown(fd, SHUT_RD);
        }
    }
}

bool SplitHostPort(const std::string& text, std::string* host, int* port) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string h = text.substr(0, colon);
    if (h.front() == '[') {
        if (h.back() != ']') return false;
        h = h.substr(1, h.size() - 2);
    }
    std::string p = text.substr(colon + 1);
    int v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || v < 0 || v > 65535) {
        return false;
    }
    *host = h;
    *port = v;
    return true;
}

}  // namespace pendrix::api
