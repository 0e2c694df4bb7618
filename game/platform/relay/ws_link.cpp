/*
 * Runs a WebSocket client link on a single process-wide I/O thread, so the owner's thread only
 * posts work and picks up events. Start resolves, connects, does TLS when asked for, and sends the
 * upgrade; from then on a read loop feeds the parser, while everything outgoing passes through one
 * queue drained by one write at a time. The connection's state needs no lock because it is touched
 * on that thread alone; just the event list is shared, under a mutex. Pending handlers hold shared
 * pointers to the connection, which lets it finish its closing handshake after the owner has let
 * go.
 */
#include "platform/relay/ws_link.h"

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "protocol/limits.h"
#include "protocol/websocket.h"

namespace pendrix::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The links' thread may be in a TLS handshake while exit handlers run: OpenSSL must not free
// its tables in one of them under it. Set before main, so that it holds whoever initialises
// OpenSSL first (libcurl does too).
const bool kOpenSslStaysToTheEnd = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

constexpr size_t kMaxHandshake = 8192;
constexpr double kCheckSeconds = 0.25;     // how often the I/O thread looks at the clocks
constexpr double kCloseLingerSeconds = 2;  // a closing link's writes get this long

// The process's network thread for relay links, started by the first link. It is joined when
// the process exits, after main and the runtimes (and so the links) it owned are gone: the
// links still closing get their linger, then the context stops.
class IoThread {
  public:
    // The work guard keeps io_.run() from returning while no link has anything pending.
    IoThread() : guard_(asio::make_work_guard(io_)), thread_([this] { Run(); }) {}
    ~IoThread() {
        // Without the guard, run() returns by itself once the last link's handlers are done, so an
        // exit with no open links does not wait at all.
        guard_.reset();
        std::unique_lock lock(mutex_);
        // Half a second more than a closing link's own linger, so its timer gets to end the socket
        // before the context is stopped: 2.5 s in all.
        auto linger = std::chrono::duration<double>(kCloseLingerSeconds + 0.5);
        if (!idle_.wait_for(lock, linger, [this] { return ran_; })) io_.stop();
        // Run takes this mutex after io_.run() returns; joining with it still held would deadlock
        // when the wait timed out.
        lock.unlock();
        thread_.join();
    }
    asio::io_context& io() { return io_; }

  private:
    void Run() {
        io_.run();
        std::lock_guard lock(mutex_);
        ran_ = true;
        idle_.notify_all();
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool ran_ = false;
    std::thread thread_;  // last: it starts once everything it reads exists
};

// The local static starts the thread at the first call, with initialisation that is safe from
// several threads, and joins it during static destruction.
asio::io_context& IoContext() {
    static IoThread thread;
    return thread.io();
}

// Seconds on the monotonic clock, so a change of the system's time cannot trigger a deadline. Only
// differences between two readings mean anything.
double WallNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Fills `out` piece by piece, so after a false return it may hold parts of the address. `error`
// may be null.
bool ParseWsAddress(const std::string& address, WsAddress& out, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::string rest;
    if (address.rfind("wss://", 0) == 0) {
        out.secure = true;
        rest = address.substr(6);
    } else if (address.rfind("ws://", 0) == 0) {
        out.secure = false;
        rest = address.substr(5);
    } else {
        return fail("not a ws:// or wss:// address: " + address);
    }
    size_t slash = rest.find('/');
    out.path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string hostPort = rest.substr(0, slash);
    // The last colon, since an IPv6 host has its own. In "[::1]" it lies before the closing
    // bracket, so it is discarded and the default port applies; in "[::1]:8443" no bracket follows
    // it, so it starts the port.
    size_t colon = hostPort.rfind(':');
    // The colons of a bracketed IPv6 address are not a port's.
    if (colon != std::string::npos && hostPort.find(']', colon) != std::string::npos)
        colon = std::string::npos;
    // A trailing colon with nothing after it, as in "host:", counts as no port. With no colon at
    // all, substr(0, npos) yields the whole text.
    if (colon == std::string::npos || colon + 1 == hostPort.size()) {
        out.host = hostPort.substr(0, colon);
        out.port = out.secure ? "443" : "80";
    } else {
        out.host = hostPort.substr(0, colon);
        out.port = hostPort.substr(colon + 1);
    }
    // The resolver and the certificate check take the bare address; Start puts the brackets back
    // for the Host header.
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    if (out.host.empty()) return fail("no host in " + address);
    return true;
}

// Everything below runs on the I/O thread, except Push/Take of events.
struct WsLink::Connection : std::enable_shared_from_this<WsLink::Connection> {
    explicit Connection(const RelayLink::Times& t)
        : times(t), resolver(IoContext()), socket(IoContext()), timer(IoContext()) {}

    RelayLink::Times times;
    std::string caFile;
    tcp::resolver resolver;
    tcp::socket socket;
    asio::steady_timer timer;
    std::optional<asio::ssl::context> tlsContext;          // outlives the stream that uses it
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;  // set: wss://
    std::string address;
    bool open = false;     // upgrade done
    bool dead = false;     // closed for good: nothing more is reported
    bool closing = false;  // the close frame is queued; the socket ends once it is out
    double startedAt = 0;
    double lastReceived = 0;
    double lastPing = 0;
    std::string hostHeader;
    std::string key;
    std::string request;
    // The first `have` bytes are received but not yet consumed; each read appends behind them and
    // Process moves the remainder to the front.
    std::vector<uint8_t> in = std::vector<uint8_t>(64 * 1024);
    size_t have = 0;
    protocol::WsParser parser{protocol::WsParser::Role::Client, protocol::kMaxMessageBytes};
    std::deque<std::vector<uint8_t>> out;  // framed and masked, waiting
    // The buffers of the write in flight, which Asio refers to without copying. Non-empty means a
    // write is running, and that is how Flush knows to hold back.
    std::vector<std::vector<uint8_t>> writing;
    std::mt19937 rng{std::random_device{}()};

    std::mutex mutex;
    std::vector<RelayLink::Event> events;

    void Push(RelayLink::Event e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }

    // Ends the connection and reports it once: the first reason wins and later calls do nothing.
    // Cancelled operations still run their handlers afterwards, so those test `dead` before they
    // touch anything. After Shut, which sets `dead` itself, no Closed event is pushed.
    void Fail(const std::string& reason, bool timedOut = false) {
        if (dead) return;
        dead = true;
        boost::system::error_code ec;
        timer.cancel();
        resolver.cancel();
        socket.close(ec);
        Push({RelayLink::Event::Kind::Closed, {}, reason, timedOut});
    }

    // The deadlines and the pings, on the I/O thread's clock.
    void Watch() {
        // One wait per round, rearmed at the end of the handler. Deadlines are therefore noticed
        // up to about a quarter of a second late.
        auto self = shared_from_this();
        timer.expires_after(std::chrono::milliseconds(static_cast<int>(kCheckSeconds * 1000)));
        timer.async_wait([self](boost::system::error_code ec) {
            if (ec || self->dead) return;
            double now = WallNow();
            // `open` is set only once the upgrade is accepted, so this one deadline covers
            // resolving, connecting, TLS and the upgrade together.
            if (!self->open) {
                if (now - self->startedAt > self->times.connect) {
                    self->Fail("no answer from the relay within " + Seconds(self->times.connect),
                               true);
                    return;
                }
            } else if (now - self->lastReceived > self->times.silence) {
                self->Fail("nothing heard from the relay for " + Seconds(self->times.silence),
                           true);
                return;
            } else if (now - self->lastPing >= self->times.ping) {
                self->lastPing = now;
                self->Queue(protocol::WsOpcode::Ping, {});
                self->Flush();
            }
            self->Watch();
        });
    }

    static std::string Seconds(double s) {
        return std::to_string(static_cast<int>(std::lround(s))) + " s";
    }

    // Errors in the address surface as a Closed event from Poll, since Open has already returned
    // by the time this runs.
    void Start(const std::string& to) {
        address = to;
        WsAddress where;
        std::string error;
        if (!ParseWsAddress(address, where, &error)) {
            Fail(error);
            return;
        }
        // A colon in the host can only be an IPv6 address here, which needs brackets again to set
        // it apart from the port: "::1" and "8443" give "[::1]:8443".
        hostHeader =
            where.host.find(':') == std::string::npos ? where.host : "[" + where.host + "]";
        hostHeader += ":" + where.port;
        // `key` is filled in here and kept, because the relay's response is checked against it in
        // Process.
        request = protocol::BuildWsUpgradeRequest(hostHeader, where.path, &key);
        startedAt = lastReceived = lastPing = WallNow();
        // PrepareTls has already reported its failure when it returns false. The timer is not
        // armed yet at that point.
        if (where.secure && !PrepareTls(where.host)) return;
        Watch();
        auto self = shared_from_this();
        resolver.async_resolve(
            where.host, where.port,
            [self](boost::system::error_code ec, tcp::resolver::results_type results) {
                if (self->dead) return;
                if (ec) {
                    self->Fail("cannot resolve " + self->hostHeader + ": " + ec.message());
                    return;
                }
                asio::async_connect(self->socket, results,
                                    [self](boost::system::error_code ec, const tcp::endpoint&) {
                                        if (self->dead) return;
                                        if (ec) {
                                            self->Fail("cannot connect to " + self->hostHeader +
                                                       ": " + ec.message());
                                            return;
                                        }
                                        boost::system::error_code ignored;
                                        // Turns off Nagle's algorithm, which could hold back a
                                        // small frame until earlier data is acknowledged. The link
                                        // works without the option, so an error is ignored.
                                        self->socket.set_option(tcp::no_delay(true), ignored);
                                        self->Connected();
                                    });
            });
    }

    // The client's side of TLS: the system's authorities and the configured ones, TLS 1.2 and
    // later, and the certificate must name the host (a DNS name, or an IP address as such).
    bool PrepareTls(const std::string& host) {
        boost::system::error_code ec;
        auto& ctx = tlsContext.emplace(asio::ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
        ctx.set_default_verify_paths(ec);
        if (!caFile.empty()) {
            ctx.load_verify_file(caFile, ec);
            if (ec) {
                Fail("cannot use the certificate authorities in " + caFile + ": " + ec.message());
                return false;
            }
        }
        ctx.set_verify_mode(asio::ssl::verify_peer);
        // The stream wraps the socket by reference: Fail and EndSocket close the same socket
        // whether or not TLS is on top.
        tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket, ctx);
        SSL* ssl = tls->native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // Succeeds only when the host is a literal IP address, which is then matched against the
        // certificate's IP entries. Otherwise the host is a DNS name: it is sent as SNI, so the
        // server can choose its certificate, and set as the name to match.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
            SSL_set_tlsext_host_name(ssl, host.c_str());
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            if (SSL_set1_host(ssl, host.c_str()) != 1) {
                Fail("cannot check a certificate for the host " + host);
                return false;
            }
        }
        return true;
    }

    void Connected() {
        if (!tls) {
            SendUpgrade();
            return;
        }
        auto self = shared_from_this();
        tls->async_handshake(asio::ssl::stream_base::client, [self](boost::system::error_code ec) {
            if (self->dead) return;
            if (ec) {
                // Tells a rejected certificate apart from other handshake failures, whose error
                // text alone would not say what is wrong with the certificate.
                long verify = SSL_get_verify_result(self->tls->native_handle());
                if (verify != X509_V_OK)
                    self->Fail(std::string("certificate not trusted: ") +
                               X509_verify_cert_error_string(verify) + " (" + self->address + ")");
                else
                    self->Fail("TLS handshake with " + self->hostHeader +
                               " failed: " + ec.message());
                return;
            }
            self->SendUpgrade();
        });
    }

    // The request goes through the same one-write-at-a-time path as frames: a TLS stream
    // allows only one write in flight.
    void SendUpgrade() {
        // Filling `writing` also blocks Flush until the request is out, so no frame can overtake
        // it or overlap its write.
        writing.assign(1, std::vector<uint8_t>(request.begin(), request.end()));
        auto self = shared_from_this();
        WriteAll(asio::buffer(writing.front()), [self](boost::system::error_code ec, size_t) {
            self->writing.clear();
            if (self->dead) return;
            if (ec) {
                self->Fail("upgrade failed: " + ec.message());
                return;
            }
            // The response may be processed before this handler runs. Process then opens the link
            // while `writing` is still occupied and its Flush does nothing, so the waiting frames
            // are sent from here.
            self->Flush();
        });
        // Starts the read loop. Each later read is issued from the previous one's handler, so
        // there is never more than one pending.
        Read();
    }

    template <class Buffers, class Handler>
    void WriteAll(const Buffers& buffers, Handler&& handler) {
        if (tls)
            asio::async_write(*tls, buffers, std::forward<Handler>(handler));
        else
            asio::async_write(socket, buffers, std::forward<Handler>(handler));
    }

    template <class Handler>
    void ReadSome(asio::mutable_buffer buffer, Handler&& handler) {
        if (tls)
            tls->async_read_some(buffer, std::forward<Handler>(handler));
        else
            socket.async_read_some(buffer, std::forward<Handler>(handler));
    }

    void Read() {
        // The buffer is full of bytes not yet consumed, so it doubles, 64 KiB to 128 KiB and so
        // on, up to room for the largest message and its header plus 64 KiB. Resizing may move the
        // storage, which is allowed only because no read is pending here.
        if (have == in.size()) {
            size_t limit = protocol::kMaxMessageBytes + protocol::kMaxWsHeader + 65536;
            in.resize(std::min(limit, in.size() * 2));
        }
        auto self = shared_from_this();
        ReadSome(asio::buffer(in.data() + have, in.size() - have),
                 [self](boost::system::error_code ec, size_t n) {
                     if (self->dead) return;
                     if (ec) {
                         // The end of the stream without a close frame: the relay
                         // went away (killed, or its machine) without a word.
                         bool reset = ec == asio::error::eof ||
                                      ec == asio::error::connection_reset ||
                                      ec == asio::ssl::error::stream_truncated;
                         self->Fail(reset ? "connection lost: the connection was "
                                            "reset"
                                          : "connection lost: " + ec.message());
                         return;
                     }
                     // Any bytes count as a sign of life, including pongs and parts of a message.
                     self->lastReceived = WallNow();
                     self->have += n;
                     if (self->Process()) self->Read();
                 });
    }

    // Consumes what has been received and returns whether to go on reading; false means Fail has
    // been called.
    bool Process() {
        if (!open) {
            std::string_view text(reinterpret_cast<const char*>(in.data()), have);
            size_t end = protocol::FindHttpHeaderEnd(text, kMaxHandshake);
            // Zero means the header is still incomplete, so more is read; npos means it passed the
            // limit, which is the case the preset error text describes.
            if (end == 0) return true;
            std::string error = "upgrade response too long";
            if (end == std::string::npos ||
                !protocol::CheckWsUpgradeResponse(text.substr(0, end), key, &error)) {
                Fail("upgrade refused: " + error);
                return false;
            }
            // Frames may arrive in the same read as the response. What follows the header moves to
            // the front and goes to the parser below in this same call.
            std::memmove(in.data(), in.data() + end, have - end);
            have -= end;
            open = true;
            Push({RelayLink::Event::Kind::Opened, {}, {}});
            // Sends the frames that the caller queued before the link was open.
            Flush();
        }
        std::string closeReason;
        protocol::WsParser::Handler handler;
        handler.onMessage = [&](protocol::Bytes m) {
            Push({RelayLink::Event::Kind::Frame, {m.begin(), m.end()}, {}});
        };
        handler.onPing = [&](protocol::Bytes p) {
            // Only queued here; the Flush at the end of Process sends all the replies of this
            // batch together.
            Queue(protocol::WsOpcode::Pong, std::vector<uint8_t>(p.begin(), p.end()));
        };
        handler.onClose = [&](uint16_t code, std::string_view reason) {
            closeReason = "closed by the relay (" + std::to_string(code) + ")";
            if (!reason.empty()) closeReason += ": " + std::string(reason);
        };
        size_t used = parser.Feed(in.data(), have, handler);
        // An incomplete frame's unconsumed bytes stay at the front for the next read to complete.
        std::memmove(in.data(), in.data() + used, have - used);
        have -= used;
        if (parser.closed()) {
            Fail(closeReason);
            return false;
        }
        if (parser.failed()) {
            Fail("bad data from the relay: " + parser.error());
            return false;
        }
        Flush();
        return true;
    }

    void Queue(protocol::WsOpcode opcode, std::vector<uint8_t> payload) {
        // A client must mask each frame it sends, so each gets a fresh random mask.
        out.push_back(protocol::BuildWsFrame(opcode, payload, static_cast<uint32_t>(rng())));
    }

    // Everything waiting goes in one gathered write.
    void Flush() {
        // Held back before the upgrade, after the end, or while a write is in flight; in the last
        // case the write's handler calls Flush again. `dead` with `closing` is the one dead state
        // in which writes still go out.
        if (!open || (dead && !closing) || !writing.empty()) return;
        if (out.empty()) {
            // Nothing waits and nothing is in flight, so the close frame has been written and the
            // socket can end.
            if (closing) EndSocket();
            return;
        }
        // The frames move into `writing` because their bytes must stay in place until the handler
        // clears it. Frames queued meanwhile collect in `out` for the next round.
        writing.assign(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
        out.clear();
        std::vector<asio::const_buffer> buffers;
        for (auto& b : writing)
            buffers.emplace_back(asio::buffer(b));
        auto self = shared_from_this();
        WriteAll(buffers, [self](boost::system::error_code ec, size_t) {
            self->writing.clear();
            if (ec) {
                // While closing, Fail would return at once because `dead` is already set, so the
                // socket has to be ended here.
                if (self->closing) self->EndSocket();
                self->Fail("connection lost: " + ec.message());
                return;
            }
            if (self->dead && !self->closing) return;
            self->Flush();
        });
    }

    void EndSocket() {
        // Cleared first, so that a linger handler already due finds nothing left to end.
        closing = false;
        boost::system::error_code ec;
        timer.cancel();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    // What is queued goes out first, then a polite close frame, then the socket ends; a relay
    // that does not take it within the linger time loses the rest (it ends the session either
    // way).
    void Shut() {
        // Already failed: Fail has closed the socket.
        if (dead) return;
        dead = true;
        boost::system::error_code ec;
        resolver.cancel();
        timer.cancel();
        // Before the upgrade no WebSocket frame may be sent, so queued frames are dropped with the
        // socket.
        if (!open) {
            socket.close(ec);
            return;
        }
        closing = true;
        Queue(protocol::WsOpcode::Close,
              protocol::WsClosePayload(protocol::close_code::kNormal, "client closed"));
        auto self = shared_from_this();
        // Reuses the timer that Watch had; its cancelled handler sees the error and does not
        // rearm.
        timer.expires_after(
            std::chrono::milliseconds(static_cast<int>(kCloseLingerSeconds * 1000)));
        timer.async_wait([self](boost::system::error_code e) {
            if (!e && self->closing) self->EndSocket();
        });
        Flush();
    }
};

WsLink::WsLink(std::string caFile) : caFile_(std::move(caFile)) {}

WsLink::~WsLink() {
    Close();
}

void WsLink::Open(const std::string& address) {
    // Lets an earlier connection shut down on its own. Each connection has its own event list, so
    // its leftover events cannot mix with the new one's.
    Close();
    // The times are copied here, so SetTimes affects the next Open and not a connection already
    // made.
    conn_ = std::make_shared<Connection>(times_);
    conn_->caFile = caFile_;
    asio::post(IoContext(), [c = conn_, address] { c->Start(address); });
}

// Without a connection the frame is dropped silently. Before the upgrade is done it waits in the
// queue and goes out in order once the link opens.
void WsLink::Send(std::vector<uint8_t> frame) {
    if (!conn_) return;
    asio::post(IoContext(), [c = conn_, f = std::move(frame)]() mutable {
        if (c->dead) return;
        c->Queue(protocol::WsOpcode::Binary, std::move(f));
        c->Flush();
    });
}

void WsLink::Close() {
    if (!conn_) return;
    // Posted after any earlier Send from the same thread, so those frames are queued ahead of the
    // close frame. The handler's copy of the pointer keeps the connection alive past the reset
    // below.
    asio::post(IoContext(), [c = conn_] { c->Shut(); });
    conn_.reset();
}

// Appends to `out` without clearing it. Events not collected before Close or a new Open are lost
// with the connection they belong to.
void WsLink::Poll(std::vector<Event>& out) {
    if (!conn_) return;
    std::lock_guard lock(conn_->mutex);
    for (auto& e : conn_->events)
        out.push_back(std::move(e));
    conn_->events.clear();
}

}  // namespace pendrix::relay
