#include "http_server.h"

#include <array>
#include <atomic>
#include <utility>
// After <utility>: this Boost's Asio uses std::exchange without including it.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api_metrics.h"
#include "envelope.h"
#include "request.h"
#include "server/metrics/ops_endpoint.h"
#include "server/tls/tls_context.h"

namespace pendrix::api {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr int kBacklog = 1024;
constexpr std::size_t kReadChunk = 16384;
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// After a refusal the reading side is drained for a moment before the close, so that the
// refusal is not lost to a reset while the client is still sending.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr std::size_t kMaxDrainBytes = 256 * 1024;

void AppendPrintable(std::string* out, std::string_view s, std::size_t max) {
    if (s.empty()) {
        *out += '-';
        return;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i >= max) {
            *out += "...";
            break;
        }
        auto u = static_cast<unsigned char>(s[i]);
        *out += (u < 0x20 || u >= 0x7F) ? '?' : s[i];
    }
}

const char* StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// Keeps the string's room from one request to the next.
void Assign(std::string* to, boost::beast::string_view from) {
    to->assign(from.data(), from.size());
}

bool IsCallName(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// The absolute form of a target (http://host/path), which servers must accept, becomes its
// path; false for a target in neither form.
bool OriginForm(std::string* target) {
    if (!target->empty() && target->front() == '/') return true;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target->size() < scheme.size() ||
            !boost::beast::iequals(boost::beast::string_view(target->data(), scheme.size()),
                                   boost::beast::string_view(scheme.data(), scheme.size()))) {
            continue;
        }
        std::size_t path = target->find_first_of("/?", scheme.size());
        if (path == scheme.size()) return false;  // no authority
        if (path == std::string::npos) {
            *target = "/";
        } else if ((*target)[path] == '?') {
            *target = "/" + target->substr(path);
        } else {
            target->erase(0, path);
        }
        return true;
    }
    return false;
}

// A client's address, IPv4 as mapped into IPv6: what the connections of one client share.
using Address = std::array<unsigned char, 16>;

Address AddressOf(const tcp::socket& socket) {
    error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return {};
    const asio::ip::address a = peer.address();
    return a.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, a.to_v4()).to_bytes()
                     : a.to_v6().to_bytes();
}

struct AddressHash {
    std::size_t operator()(const Address& a) const {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(a.data()), a.size()));
    }
};

}  // namespace

class Connection;

// What one event loop keeps of the cached leaderboard: the whole 200 response (status line,
// header and body in one buffer), made once per snapshot and written as it is to every
// keep-alive client that asks while the snapshot serves.
struct LoopCache {
    LeaderboardCache::Reader reader;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const std::string> response;
};

class HttpServer::Impl {
  public:
    Impl(ApiCore& core, HttpOptions options, LogFn log)
        : core(core), options(options), log(std::move(log)), pool(options.threads) {
        for (int i = 0; i < std::max(1, options.ioThreads); ++i) {
            loops.push_back(std::make_unique<asio::io_context>(1));
            caches.push_back(std::make_unique<LoopCache>());
            guards.emplace_back(loops.back()->get_executor());
        }
        acceptor.emplace(*loops[0]);
        acceptPause.emplace(*loops[0]);
    }
    ~Impl() {
        Stop();
        // Calls still in the core finish before the loops they report to are destroyed.
        pool.join();
    }

    void Accept();
    void Admit(std::size_t loopIndex, tcp::socket socket);
    void Stop();

    ApiCore& core;
    HttpOptions options;
    LogFn log;
    OpsHooks ops;

    // Declared before the loops: a connection leaves this list in its destructor.
    std::mutex connMutex;
    std::list<std::weak_ptr<Connection>> conns;
    std::atomic<std::size_t> connCount{0};

    asio::thread_pool pool;
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<std::unique_ptr<LoopCache>> caches;  // one per loop, used on it alone
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::ssl::context> tls;  // set: every connection speaks TLS
    std::optional<asio::steady_timer> acceptPause;
    std::size_t nextLoop = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> serving{false};
};

// One client connection. Every member is touched only on its loop's thread, except
// `standing_` and `since_`, which the accepting loop reads to choose whom to close when full.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(HttpServer::Impl& server, asio::io_context& loop, LoopCache& cache,
               tcp::socket socket, std::list<std::weak_ptr<Connection>>::iterator slot)
        : server_(server),
          loop_(loop),
          cache_(cache),
          slot_(slot),
          address_(AddressOf(socket)),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          buffer_(kMaxHeaderBytes + kMaxBodyBytes + kReadChunk) {}
    ~Connection() {
        std::lock_guard lock(server_.connMutex);
        server_.conns.erase(slot_);
        server_.connCount.store(server_.conns.size(), std::memory_order_relaxed);
    }

    void Start() {
        error_code ec;
        tcp::endpoint peer = socket_.remote_endpoint(ec);
        if (!ec) peer_ = peer.address().to_string();
        socket_.set_option(tcp::no_delay(true), ec);
        if (!server_.tls) {
            WaitForRequest();
            return;
        }
        // The handshake has the header's deadline: a client that opens and sends nothing
        // holds a connection no longer than one that sends half a header.
        tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *server_.tls);
        phase_ = Phase::kHandshake;
        SetDeadline(std::chrono::seconds(server_.options.headerSeconds));
        auto self = shared_from_this();
        tls_->async_handshake(asio::ssl::stream_base::server, [self](error_code ec) {
            if (self->phase_ == Phase::kClosed) return;
            if (ec) {
                self->Log(0, "TLS handshake failed: " + ec.message());
                self->Close();
                return;
            }
            self->WaitForRequest();
        });
    }
    // Starts with a refusal: the service is full.
    void StartRefused() {
        phase_ = Phase::kHeader;
        Refuse(503, "too many connections");
    }

    // Whom to close first when the service is full: a connection idle between requests, the
    // longest idle first, and then one whose request has not all come in yet (nothing sent
    // yet, part of a header, or a whole header and part of a body), the one that began it
    // longest ago first: a client in earnest sends its request in one piece, so whoever has
    // taken longest is the one trickling. A closed connection, or one already chosen to make
    // room, holds no place while it goes away. Kept in step on the loop, read from the
    // accepting thread.
    enum class Standing { kBusy, kIdle, kInRequest, kClosed };
    Standing standing(Clock::rep* since) const {
        *since = since_.load(std::memory_order_relaxed);
        return standing_.load(std::memory_order_relaxed);
    }
    // The client's address, fixed from the accept on: any thread may read it.
    const Address& address() const { return address_; }
    // On the accepting thread: this one makes room for a newcomer (its loop closes it next).
    void ChosenToMakeRoom() { standing_.store(Standing::kClosed, std::memory_order_relaxed); }
    void CloseIfWaiting() {
        if (phase_ == Phase::kBody) Log(0, "closed to make room: body still not complete");
        if (phase_ == Phase::kIdle || phase_ == Phase::kHeader || phase_ == Phase::kBody ||
            phase_ == Phase::kHandshake) {
            Close();
        }
    }
    void Close() {
        if (phase_ == Phase::kClosed) return;
        phase_ = Phase::kClosed;
        Stand(Standing::kClosed);
        ++deadlineGeneration_;
        timer_.cancel();
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }
    asio::any_io_executor executor() { return socket_.get_executor(); }

  private:
    enum class Phase { kHandshake, kIdle, kHeader, kBody, kCore, kWrite, kDrain, kClosed };

    template <typename Buffers, typename Handler>
    void ReadSome(const Buffers& buffers, Handler&& handler) {
        if (tls_) {
            tls_->async_read_some(buffers, std::forward<Handler>(handler));
        } else {
            socket_.async_read_some(buffers, std::forward<Handler>(handler));
        }
    }

    void WaitForRequest() {
        if (buffer_.size() > 0) {
            // A pipelined request is already here.
            BeginRequest();
            Parse();
            return;
        }
        phase_ = Phase::kIdle;
        // Idle is what a connection is between requests. Before its first one it still stands
        // as a request coming in since it was accepted: a flood of new connections would
        // otherwise close every newcomer in the moment before its request is read.
        if (served_) Stand(Standing::kIdle);
        SetDeadline(std::chrono::seconds(server_.options.keepAliveSeconds));
        Read();
    }

    void Stand(Standing s) {
        since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        standing_.store(s, std::memory_order_relaxed);
    }

    void BeginRequest() {
        phase_ = Phase::kHeader;
        if (served_) Stand(Standing::kInRequest);
        started_ = Clock::now();
        method_.clear();
        target_.clear();
        page_ = false;
        ops_ = false;
        headOnly_ = false;
        SetDeadline(std::chrono::seconds(server_.options.headerSeconds));
    }

    void Read() {
        if (reading_) return;
        reading_ = true;
        auto self = shared_from_this();
        if (phase_ == Phase::kDrain) {
            socket_.async_read_some(asio::buffer(drain_),
                                    [self](error_code ec, std::size_t n) { self->OnRead(ec, n); });
            return;
        }
        std::size_t room = buffer_.max_size() - buffer_.size();
        ReadSome(buffer_.prepare(std::min(room, kReadChunk)),
                 [self](error_code ec, std::size_t n) { self->OnRead(ec, n); });
    }

    void OnRead(error_code ec, std::size_t n) {
        reading_ = false;
        if (phase_ == Phase::kClosed) return;
        if (ec == asio::error::operation_aborted) {
            if (phase_ == Phase::kDrain) Read();
            return;
        }
        if (ec) {
            if (phase_ == Phase::kHeader || phase_ == Phase::kBody) {
                Log(0, "connection closed inside a request");
            }
            Close();
            return;
        }
        if (phase_ == Phase::kDrain) {
            drained_ += n;
            if (drained_ > kMaxDrainBytes) {
                Close();
            } else {
                Read();
            }
            return;
        }
        buffer_.commit(n);
        if (phase_ == Phase::kIdle) BeginRequest();
        if (phase_ == Phase::kHeader || phase_ == Phase::kBody) Parse();
    }

    void Parse() {
        while (phase_ == Phase::kHeader || phase_ == Phase::kBody) {
            if (buffer_.size() == 0) break;
            if (!parser_) {
                parser_.emplace();
                parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
                parser_->body_limit(kMaxBodyBytes);
            }
            error_code ec;
            std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec == http::error::need_more) break;
            if (ec) {
                RefuseParse(ec);
                return;
            }
            if (phase_ == Phase::kHeader && parser_->is_header_done() && !HeaderDone()) return;
            if (parser_->is_done()) {
                Dispatch();
                return;
            }
            if (used == 0) break;
        }
        if (phase_ == Phase::kHeader || phase_ == Phase::kBody) Read();
    }

    void RefuseParse(error_code ec) {
        if (method_.empty() && parser_) {
            // The request line is in the message as soon as it was read.
            Assign(&method_, parser_->get().method_string());
            Assign(&target_, parser_->get().target());
        }
        if (ec == http::error::header_limit) {
            Refuse(431, "header larger than " + std::to_string(kMaxHeaderBytes) + " bytes");
        } else if (ec == http::error::body_limit) {
            Refuse(413, "body larger than " + std::to_string(kMaxBodyBytes) + " bytes");
        } else if (ec == http::error::bad_content_length) {
            Refuse(400, "conflicting or invalid Content-Length");
        } else if (ec == http::error::bad_transfer_encoding) {
            Refuse(400, "invalid Transfer-Encoding");
        } else {
            Refuse(400, "malformed request: " + ec.message());
        }
    }

    // The request line and the header are in: refuse what no body can mend, and start the
    // body's deadline.
    bool HeaderDone() {
        const auto& req = parser_->get();
        Assign(&method_, req.method_string());
        Assign(&target_, req.target());
        // A body framed otherwise than the client meant leaves its rest to be read as the
        // next request: a coding list that does not end in chunked has no length one can trust.
        if (req.find(http::field::transfer_encoding) != req.end() && !parser_->chunked()) {
            Refuse(400, "Transfer-Encoding whose last coding is not chunked");
            return false;
        }
        const std::size_t hosts = req.count(http::field::host);
        if (hosts > 1 || (hosts == 0 && req.version() >= 11)) {
            Refuse(400, hosts ? "more than one Host" : "no Host");
            return false;
        }
        if (!OriginForm(&target_)) {
            Refuse(400, "malformed request target");
            return false;
        }
        std::string_view target = target_;
        std::string_view prefix = kApiPrefix;
        std::string_view path = target.substr(0, target.find('?'));
        if (server_.ops.metrics && metrics::IsOpsPath(path) &&
            req.find(http::field::forwarded) == req.end() &&
            req.find("X-Forwarded-For") == req.end()) {
            ops_ = true;
            headOnly_ = req.method() == http::verb::head;
            if (req.method() != http::verb::get && !headOnly_) {
                Refuse(405, "method not allowed");
                return false;
            }
        } else if (WebPages::Serves(path)) {
            page_ = true;
            headOnly_ = req.method() == http::verb::head;
            if (req.method() != http::verb::get && !headOnly_) {
                Refuse(405, "method not allowed");
                return false;
            }
        } else if (target.size() <= prefix.size() + 1 ||
                   target.substr(0, prefix.size()) != prefix || target[prefix.size()] != '/' ||
                   !IsCallName(target.substr(prefix.size() + 1))) {
            Refuse(404, "no such path");
            return false;
        }
        if (!page_ && !ops_ && req.method() != http::verb::post) {
            Refuse(405, "method not allowed");
            return false;
        }
        // Still standing as a request that is coming in: a body sent slowly may make room.
        phase_ = Phase::kBody;
        SetDeadline(std::chrono::seconds(server_.options.bodySeconds));
        auto expect = req[http::field::expect];
        if (!parser_->is_done() && boost::beast::iequals(expect, "100-continue")) {
            // Sent at once and in full: nothing else is on its way out while a request is
            // read, so the socket's send buffer is empty.
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            error_code ignored;
            if (tls_) {
                asio::write(*tls_, asio::buffer(kContinue.data(), kContinue.size()), ignored);
            } else {
                asio::write(socket_, asio::buffer(kContinue.data(), kContinue.size()), ignored);
            }
        }
        return true;
    }

    void Dispatch() {
        phase_ = Phase::kCore;
        served_ = true;
        Stand(Standing::kBusy);
        CancelDeadline();
        http::request<http::string_body> req = parser_->release();
        parser_.reset();
        keepAlive_ = req.keep_alive();
        auto self = shared_from_this();
        if (ops_) {
            asio::post(server_.pool, [self, guard = asio::make_work_guard(loop_)]() mutable {
                std::string_view target = self->target_;
                metrics::OpsAnswer answer = metrics::AnswerOps(
                    target.substr(0, target.find('?')), self->server_.ops.metrics->registry(),
                    self->server_.ops.ready);
                asio::post(guard.get_executor(), [self, answer = std::move(answer)]() mutable {
                    if (self->phase_ == Phase::kClosed) return;
                    self->Log(answer.status, {});
                    self->closeAfter_ = !self->keepAlive_;
                    self->Write(answer.status, std::move(answer.body),
                                "Cache-Control: no-store\r\n", answer.contentType);
                });
            });
            return;
        }
        if (page_) {
            asio::post(server_.pool, [self, guard = asio::make_work_guard(loop_)]() mutable {
                WebReply reply = self->server_.core.pages().Get(self->target_);
                asio::post(guard.get_executor(), [self, reply = std::move(reply)]() mutable {
                    self->AnswerPage(std::move(reply));
                });
            });
            return;
        }
        std::string_view call =
            std::string_view(target_).substr(std::string_view(kApiPrefix).size() + 1);
        // What memory holds is answered here on the loop: no request thread, no wait.
        if (call == "GetLeaderboard" && keepAlive_) {
            const auto& body = server_.core.CachedLeaderboard(req.body(), cache_.reader);
            if (body) {
                WriteCachedLeaderboard(body);
                return;
            }
        }
        if (call == "GetLeaderboard" || call == "GetRandomWords") {
            if (std::optional<ApiReply> reply = server_.core.FromMemory(call, req.body())) {
                Answer(std::move(*reply));
                return;
            }
        }
        std::string device(req[kDeviceHeader]);
        asio::post(server_.pool,
                   [self, guard = asio::make_work_guard(loop_), call = std::string(call),
                    body = std::move(req.body()), device = std::move(device)]() mutable {
                       ApiReply reply = self->server_.core.Handle(call, body, device, self->peer_);
                       asio::post(guard.get_executor(), [self, reply = std::move(reply)]() mutable {
                           self->Answer(std::move(reply));
                       });
                   });
    }

    void Answer(ApiReply reply) {
        if (phase_ == Phase::kClosed) return;
        Log(reply.status, reply.note);
        closeAfter_ = !keepAlive_;
        Write(reply.status, std::move(reply.body), "");
    }

    void AnswerPage(WebReply reply) {
        if (phase_ == Phase::kClosed) return;
        Log(reply.status, reply.note);
        closeAfter_ = !keepAlive_;
        std::string headers;
        for (const auto& [name, value] : reply.headers)
            headers += name + ": " + value + "\r\n";
        Write(reply.status, std::move(reply.body), headers, reply.contentType);
    }

    void Refuse(int status, std::string note) {
        CancelDeadline();
        // A refused request stops the reading of this connection: what follows it in the
        // stream cannot be trusted to start where the refused one ended.
        if (reading_) {
            error_code ec;
            socket_.cancel(ec);
        }
        Log(status, note);
        closeAfter_ = true;
        std::string_view allow = page_ || ops_ ? "Allow: GET, HEAD\r\n" : "Allow: POST\r\n";
        Write(status, ErrorEnvelope(note), status == 405 ? allow : "");
    }

    void Write(int status, std::string body, std::string_view extraHeaders,
               std::string_view contentType = kJson) {
        phase_ = Phase::kWrite;
        SetDeadline(kWriteTimeout);
        head_ = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                "\r\nContent-Type: " + std::string(contentType) +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                std::string(extraHeaders) + (closeAfter_ ? "Connection: close\r\n\r\n" : "\r\n");
        body_ = std::move(body);
        if (headOnly_) body_.clear();
        std::array<asio::const_buffer, 2> out{asio::buffer(head_), asio::buffer(body_)};
        Send(out);
    }

    // The loop's cached leaderboard response, made anew when the cache holds another body;
    // the connection keeps its own reference while the write runs.
    void WriteCachedLeaderboard(const std::shared_ptr<const std::string>& body) {
        if (cache_.body != body) {
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: ";
            response += kJson;
            response += "\r\nContent-Length: " + std::to_string(body->size()) + "\r\n\r\n";
            response += *body;
            cache_.response = std::make_shared<const std::string>(std::move(response));
            cache_.body = body;
        }
        Log(200, {});
        closeAfter_ = false;
        phase_ = Phase::kWrite;
        SetDeadline(kWriteTimeout);
        prepared_ = cache_.response;
        Send(asio::buffer(*prepared_));
    }

    template <typename Buffers>
    void Send(const Buffers& out) {
        auto self = shared_from_this();
        auto written = [self](error_code ec, std::size_t) { self->OnWritten(ec); };
        if (tls_) {
            asio::async_write(*tls_, out, std::move(written));
        } else {
            asio::async_write(socket_, out, std::move(written));
        }
    }

    void OnWritten(error_code ec) {
        if (phase_ == Phase::kClosed) return;
        if (ec) {
            Close();
        } else if (closeAfter_) {
            Linger();
        } else {
            head_.clear();
            body_.clear();
            prepared_.reset();
            WaitForRequest();
        }
    }

    void Linger() {
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        phase_ = Phase::kDrain;
        drained_ = 0;
        buffer_.clear();
        parser_.reset();
        SetDeadline(kLinger);
        Read();
    }

    // One timer per connection, re-armed only for a deadline earlier than the one it waits
    // for: a request moves its deadline three or four times, and every re-arming of a timer
    // costs a system call and a cancelled handler.
    void SetDeadline(Clock::duration d) {
        deadline_ = Clock::now() + d;
        if (!armed_ || deadline_ < armedFor_) Arm();
    }
    void CancelDeadline() { deadline_ = Clock::time_point::max(); }
    void Arm() {
        std::uint64_t generation = ++deadlineGeneration_;
        armed_ = true;
        armedFor_ = deadline_;
        timer_.expires_at(deadline_);
        auto self = shared_from_this();
        timer_.async_wait([self, generation](error_code ec) {
            if (ec || generation != self->deadlineGeneration_) return;
            self->armed_ = false;
            if (self->phase_ == Phase::kClosed || self->deadline_ == Clock::time_point::max()) {
                return;
            }
            if (Clock::now() < self->deadline_) {
                self->Arm();
                return;
            }
            self->OnDeadline();
        });
    }

    void OnDeadline() {
        switch (phase_) {
            case Phase::kHeader:
                Refuse(408, "header not complete within " +
                                std::to_string(server_.options.headerSeconds) + " s");
                break;
            case Phase::kBody:
                Refuse(408, "body not complete within " +
                                std::to_string(server_.options.bodySeconds) + " s");
                break;
            case Phase::kWrite:
                Log(0, "reply not taken by the client within 5 s");
                Close();
                break;
            default:
                Close();
        }
    }

    // The path and the status only: bodies and headers carry the device identifier.
    void Log(int status, std::string_view note) {
        // to_chars rather than printf: this runs once per request, at every request rate.
        char tail[64];
        char* at = tail;
        *at++ = ' ';
        if (status) {
            at = std::to_chars(at, tail + 16, status).ptr;
        } else {
            *at++ = '-';
        }
        *at++ = ' ';
        const double took =
            std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        at = std::to_chars(at, tail + sizeof tail - 3, took, std::chars_format::fixed, 2).ptr;
        *at++ = 'm';
        *at++ = 's';
        std::string line;
        line.reserve(160 + note.size());
        AppendPrintable(&line, method_, 16);
        line += ' ';
        AppendPrintable(&line, target_, 120);
        line.append(tail, at);
        if (!note.empty()) {
            line += ' ';
            AppendPrintable(&line, note, 200);
        }
        server_.log(line);
        if (server_.ops.metrics) server_.ops.metrics->Request(CallLabel(), status, took / 1000);
    }

    std::string_view CallLabel() const {
        if (ops_) return "ops";
        if (page_) return "page";
        std::string_view target = target_, prefix = kApiPrefix;
        if (target.size() > prefix.size() + 1 && target.substr(0, prefix.size()) == prefix)
            return target.substr(prefix.size() + 1);
        return "other";
    }

    HttpServer::Impl& server_;
    asio::io_context& loop_;
    LoopCache& cache_;
    std::list<std::weak_ptr<Connection>>::iterator slot_;
    const Address address_;
    tcp::socket socket_;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
    asio::steady_timer timer_;
    std::uint64_t deadlineGeneration_ = 0;
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point armedFor_;
    bool armed_ = false;
    boost::beast::flat_buffer buffer_;
    std::array<char, 4096> drain_;
    std::size_t drained_ = 0;
    std::optional<http::request_parser<http::string_body>> parser_;
    Phase phase_ = Phase::kIdle;
    bool reading_ = false;
    bool keepAlive_ = true;
    bool closeAfter_ = false;
    bool page_ = false;      // this request is for a web page, not a call
    bool ops_ = false;       // this request is for an operators' path
    bool headOnly_ = false;  // a HEAD request: the page's header without its body
    bool served_ = false;    // a request of this connection has been taken
    // A new connection has sent nothing yet: it may make room as one inside its header does.
    std::atomic<Standing> standing_{Standing::kInRequest};
    std::atomic<Clock::rep> since_{Clock::now().time_since_epoch().count()};
    Clock::time_point started_ = Clock::now();
    std::string peer_;
    std::string method_;
    std::string target_;
    std::string head_;
    std::string body_;
    std::shared_ptr<const std::string> prepared_;
};

void HttpServer::Impl::Accept() {
    std::size_t index = nextLoop++ % loops.size();
    asio::io_context& loop = *loops[index];
    acceptor->async_accept(loop, [this, index](error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (!ec) {
            Admit(index, std::move(socket));
        } else if (ec == asio::error::operation_aborted) {
            return;
        } else {
            // Out of descriptors and the like: try again once it may have eased.
            log(std::string("accept failed: ") + ec.message());
            acceptPause->expires_after(std::chrono::milliseconds(100));
            acceptPause->async_wait([this](error_code) {
                if (!stopping) Accept();
            });
            return;
        }
        Accept();
    });
}

void HttpServer::Impl::Admit(std::size_t index, tcp::socket socket) {
    std::vector<std::weak_ptr<Connection>> others;
    std::list<std::weak_ptr<Connection>>::iterator slot;
    {
        std::lock_guard lock(connMutex);
        if (conns.size() >= static_cast<std::size_t>(options.maxConnections)) {
            others.assign(conns.begin(), conns.end());
        }
        slot = conns.emplace(conns.end());
        connCount.store(conns.size(), std::memory_order_relaxed);
    }
    // Outside the lock: a connection dropped here leaves the list in its destructor.
    // The one to close comes from the address that holds the most places, so that one client
    // that floods never closes another's; behind a proxy, where every client has one address,
    // the idle and the slow ones go first as they would anyway.
    struct Candidate {
        std::shared_ptr<Connection> connection;
        Connection::Standing standing;
        Clock::rep since;
    };
    std::vector<Candidate> candidates;
    std::unordered_map<Address, int, AddressHash> held;
    std::size_t live = 0;
    for (auto& weak : others) {
        auto c = weak.lock();
        if (!c) continue;
        Clock::rep since;
        Connection::Standing s = c->standing(&since);
        if (s == Connection::Standing::kClosed) continue;
        ++live;
        ++held[c->address()];
        if (s != Connection::Standing::kBusy) candidates.push_back({std::move(c), s, since});
    }
    std::shared_ptr<Connection> evict;
    std::tuple<int, int, Clock::rep> best;
    for (Candidate& candidate : candidates) {
        std::tuple<int, int, Clock::rep> rank{
            -held[candidate.connection->address()],
            candidate.standing == Connection::Standing::kIdle ? 0 : 1, candidate.since};
        if (!evict || rank < best) {
            evict = std::move(candidate.connection);
            best = rank;
        }
    }
    candidates.clear();
    if (live < static_cast<std::size_t>(options.maxConnections)) {
        // Those that hold the places are on their way out already.
        others.clear();
        evict.reset();
    }
    if (evict) evict->ChosenToMakeRoom();
    auto c =
        std::make_shared<Connection>(*this, *loops[index], *caches[index], std::move(socket), slot);
    {
        std::lock_guard lock(connMutex);
        *slot = c;
    }
    if (evict) asio::post(evict->executor(), [evict] { evict->CloseIfWaiting(); });
    asio::post(c->executor(), [c, refuse = !others.empty() && !evict] {
        if (refuse) {
            c->StartRefused();
        } else {
            c->Start();
        }
    });
}

void HttpServer::Impl::Stop() {
    if (stopping.exchange(true)) return;
    asio::post(*loops[0], [this] {
        error_code ec;
        acceptor->close(ec);
    });
    std::vector<std::weak_ptr<Connection>> all;
    {
        std::lock_guard lock(connMutex);
        all.assign(conns.begin(), conns.end());
    }
    for (auto& weak : all) {
        if (auto c = weak.lock()) asio::post(c->executor(), [c] { c->Close(); });
    }
    for (auto& g : guards)
        g.reset();
}

HttpServer::HttpServer(ApiCore& core, HttpOptions options, LogFn log)
    : impl_(std::make_unique<Impl>(core, options, std::move(log))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Bind(const std::string& host, int port, std::string* error) {
    error_code ec;
    const HttpOptions& o = impl_->options;
    if (!o.tlsCert.empty() || !o.tlsKey.empty()) {
        tls::ServerContext ctx = tls::MakeServerContext(o.tlsCert, o.tlsKey, error);
        if (!ctx) return false;
        impl_->tls.emplace(ctx.release());  // the asio context owns it from here
    }
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) {
        tcp::resolver resolver(*impl_->loops[0]);
        auto found = resolver.resolve(host, std::to_string(port), ec);
        if (ec || found.empty()) {
            *error = "cannot resolve " + host;
            return false;
        }
        address = found.begin()->endpoint().address();
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    tcp::acceptor& a = *impl_->acceptor;
    a.open(endpoint.protocol(), ec);
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(endpoint, ec);
    if (!ec) a.listen(kBacklog, ec);
    if (ec) {
        *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    port_ = a.local_endpoint().port();
    return true;
}

bool HttpServer::Serve() {
    if (impl_->stopping) return true;
    impl_->Accept();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < impl_->loops.size(); ++i) {
        threads.emplace_back([this, i] { impl_->loops[i]->run(); });
    }
    impl_->serving = true;
    impl_->loops[0]->run();
    for (auto& t : threads)
        t.join();
    impl_->serving = false;
    return true;
}

void HttpServer::SetOps(OpsHooks hooks) {
    impl_->ops = std::move(hooks);
}

std::size_t HttpServer::connections() const {
    return impl_->connCount.load(std::memory_order_relaxed);
}

bool HttpServer::running() const {
    return impl_->serving;
}

void HttpServer::Stop() {
    impl_->Stop();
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
