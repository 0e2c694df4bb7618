#include "server/relay/ws_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <algorithm>
#include <boost/asio.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "protocol/codes.h"
#include "protocol/websocket.h"
#include "server/metrics/ops_endpoint.h"
#include "server/relay/redis_directory.h"
#include "server/relay/relay_core.h"
#include "server/relay/relay_metrics.h"
#include "server/relay/slab.h"
#include "server/tls/tls_context.h"

namespace pendrix::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using protocol::kMaxMessageBytes;
using protocol::kMaxWsHeader;

namespace {

constexpr size_t kReadChunk = 8 * 1024;    // a read buffer's first size
constexpr size_t kKeepBuffer = 64 * 1024;  // a drained buffer larger than this is freed...
constexpr size_t kKeepLarge = 1 << 20;     // ...unless the loop keeps it for the next picture
constexpr size_t kLargeKept = 4;           // buffers a loop keeps for pictures
constexpr size_t kMaxHandshake = 8192;
constexpr size_t kMaxIov = 64;                   // pieces per writev
constexpr size_t kMaxWriteBytes = 4 << 20;       // bytes per writev
constexpr double kBusyWindow = 0.05;             // seconds over which a loop's busy share is taken
constexpr double kLingerSeconds = 2;             // a closing connection's last chance to drain
constexpr size_t kFlushAhead = 4;                // sessions whose lines a flush asks for early
constexpr int kConnAhead = 8;                    // events whose connection a turn asks for early
constexpr int kSessionAhead = 3;                 // events whose session a turn asks for early
constexpr size_t kTlsReadChunk = 32 * 1024;      // encrypted bytes taken from a socket at once
constexpr size_t kMaxTlsWriteBytes = 256 << 10;  // plain bytes encrypted per write
constexpr int kQueueTicks = 10;                  // ticks between walks for the queue figures

// How long a loop whose busy share is `busy` waits between writes: nothing below the threshold,
// then in proportion to how far past it the loop is, the whole interval when it never idles.
double FlushWait(double busy, const RelaySettings& s) {
    if (busy < s.flushBusy || s.flushBusy >= 1) return 0;
    if (s.flushBusy <= 0) return s.flushInterval;
    return s.flushInterval * std::min(1.0, (busy - s.flushBusy) / (1 - s.flushBusy));
}

double Now() {
    using namespace std::chrono;
    static const auto origin = steady_clock::now();
    return duration<double>(steady_clock::now() - origin).count();
}

// A read buffer's bytes are written by recv before anyone reads them: growing it need not
// zero what it adds (a picture's buffer grows by hundreds of KB), and what it keeps moves in
// one memcpy (a vector with an allocator of its own copies byte by byte).
class ReadBuffer {
  public:
    ReadBuffer() = default;  // none yet: see Shard::spare
    explicit ReadBuffer(size_t size)
        : data_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}
    ReadBuffer(ReadBuffer&& o) noexcept
        : data_(std::move(o.data_)), size_(std::exchange(o.size_, 0)) {}
    ReadBuffer& operator=(ReadBuffer&& o) noexcept {
        data_ = std::move(o.data_);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }
    uint8_t* data() { return data_.get(); }
    size_t size() const { return size_; }
    // A buffer of `size` bytes whose first `keep` are the old ones.
    void Resize(size_t size, size_t keep) {
        auto data = std::make_unique_for_overwrite<uint8_t[]>(size);
        std::memcpy(data.get(), data_.get(), std::min({keep, size, size_}));
        data_ = std::move(data);
        size_ = size;
    }
    void swap(ReadBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

  private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

// Where the first frame that is not complete in data[0..n) will end, counted from data; 0
// when its header has not arrived yet or every frame is complete. Lets a buffer grow once to
// a picture's size instead of doubling its way there, copying at each step.
size_t PendingFrameEnd(const uint8_t* data, size_t n) {
    size_t pos = 0;
    while (n - pos >= 2) {
        uint8_t len7 = data[pos + 1] & 0x7F;
        size_t header = 2 +
                        (len7 == 126   ? 2
                         : len7 == 127 ? 8
                                       : 0) +
                        (data[pos + 1] & 0x80 ? 4 : 0);
        if (n - pos < header) return 0;
        uint64_t length = len7;
        if (len7 == 126) length = (uint64_t{data[pos + 2]} << 8) | data[pos + 3];
        if (len7 == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | data[pos + 2 + i];
        }
        if (length > kMaxMessageBytes) return 0;  // the parser refuses it
        size_t end = pos + header + static_cast<size_t>(length);
        if (end > n) return end;
        pos = end;
    }
    return 0;
}

std::string PeerName(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
    char host[64] = "?";
    int port = 0;
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

// TLS writes its records straight into the connection's output buffer (set as the BIO's data):
// no second buffer per connection that keeps the size of the largest burst it ever sent.
int AppendWrite(BIO* bio, const char* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(BIO_get_data(bio));
    out->insert(out->end(), data, data + n);
    return n;
}

long AppendCtrl(BIO*, int cmd, long, void*) {
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO* NewAppendBio(std::vector<uint8_t>* out) {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "relay output");
        BIO_meth_set_write(m, AppendWrite);
        BIO_meth_set_ctrl(m, AppendCtrl);
        return m;
    }();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) return nullptr;
    BIO_set_data(bio, out);
    BIO_set_init(bio, 1);
    return bio;
}

// A buffer whose bytes are written before they are read: grows without zeroing.
struct Scratch {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    uint8_t* Get(size_t n) {
        if (n > size) {
            data = std::make_unique_for_overwrite<uint8_t[]>(n);
            size = n;
        }
        return data.get();
    }
};

}  // namespace

struct Shard;

// One TCP connection: the handshake, then WebSocket frames to and from its session.
// A flush visits thousands of connections and a turn's reads hundreds, each of them cold: what
// a write touches is in the first cache line, what a read touches in the first three (see
// PrefetchConn), and the rest after them. Connections come from a pool, packed beside each
// other in pages of their own, so that visiting them costs few page walks.
struct alignas(64) Conn : Pooled<Conn> {
    // Dead: dropped this turn, and nothing reads, writes or processes it any more; its socket,
    // its session and its memory stay until the turn ends (see WsServer::Impl::Reap), so that
    // no caller further up, which still holds it, finds them gone.
    enum class Phase : uint8_t { Handshake, Open, Draining, Dead };
    Shard* shard = nullptr;
    int fd = -1;
    Phase phase = Phase::Handshake;
    bool waitingWrite = false;
    bool closeWhenDrained = false;
    bool closeFrameQueued = false;
    bool discard = false;           // closing: what it still sends is not read into memory
    bool handshakePending = false;  // handshakeOut has bytes to send
    SendQueue* queue = nullptr;     // the session's
    Session* session = nullptr;     // while it lives on this shard (see Attach)
    // TLS, when the relay speaks it: the session works on memory buffers, so the loop does all
    // socket I/O itself, exactly as for plain connections, and nothing waits on a peer.
    SSL* ssl = nullptr;  // owned
    size_t begin = 0;    // in[begin, have) is not taken yet: frames are taken from the front
    size_t have = 0;
    size_t uncharged = 0;  // bytes read that the byte rate has not seen yet
    ReadBuffer in;         // own only while a message or upgrade request of it is unfinished
    void DropInput() { begin = have = 0; }  // forgets what was read and not taken
    protocol::WsParser parser{protocol::WsParser::Role::Server, kMaxMessageBytes};
    size_t held = 0;  // bytes of unfinished messages it holds (see Shard::partialBytes)
    SessionId id = 0;
    double deadline = 0;  // handshake or linger limit; 0: none
    std::string handshakeOut;
    std::string peer;
    uint16_t closeCode = 0;
    std::string closeReason;
    std::string lostWhy;  // Dead: what the core hears when its session ends
    bool tlsReady = false;
    std::vector<uint8_t> tlsOut;  // encrypted, not yet taken by the socket
    size_t tlsOutSent = 0;

    Conn() = default;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn() {
        if (ssl) SSL_free(ssl);
    }
};

inline void PrefetchConn(const Conn* c) {
    if (!c) return;
    const char* line = reinterpret_cast<const char*>(c);
    __builtin_prefetch(line);
    __builtin_prefetch(line + 64);
    __builtin_prefetch(line + 128);
}

// What a read's frames touch of its session: its first lines, its room and its byte bucket.
inline void PrefetchForRead(const Session* s) {
    PrefetchSession(s);
    __builtin_prefetch(&s->room);
    __builtin_prefetch(&s->bytes);
}

// One event loop: a thread, its epoll set and its RelayCore. Work from other threads (new
// connections, connections moving here, stopping) arrives through `inbox` and an eventfd.
struct Shard {
    WsServer::Impl* server = nullptr;
    int index = 0;
    int ep = -1;
    int wake = -1;
    std::unique_ptr<RelayCore> core;
    std::unordered_map<int, std::unique_ptr<Conn>> byFd;
    std::unordered_map<SessionId, Conn*> bySession;
    // Connections dropped this turn, torn down at its end (Reap), then freed.
    std::vector<Conn*> doomed;
    std::vector<std::unique_ptr<Conn>> dead;
    // The connections with a deadline (a handshake, a linger): the tick looks at these only,
    // not at thousands of open connections, each of them cold.
    std::unordered_set<Conn*> timed;
    std::vector<iovec> iov;
    std::vector<uint8_t> cipherIn = std::vector<uint8_t>(kTlsReadChunk);
    // Nearly every read ends on a frame's boundary, so a connection needs its own buffer only
    // while a message of it is unfinished. The others read into this one, which stays warm in
    // the cache, and thousands of idle connections hold no 8 KiB each between the sessions the
    // loop walks. Empty while a connection holds it.
    ReadBuffer spare = ReadBuffer(kReadChunk);
    // Buffers that pictures grew, for the next ones: a picture would otherwise take a block of
    // hundreds of KB from the heap and give it back, every few milliseconds at a busy loop.
    std::vector<ReadBuffer> large;
    Scratch plainOut;
    double nextTick = 0;
    double lastTick = -1;
    // When the turn's events came: what the frames of a turn are stamped with (rate buckets,
    // silence), one clock reading per turn instead of one per frame.
    double turnNow = 0;
    // What the connections' unfinished messages hold together: each may hold up to the
    // largest message, so many slow or stalled uploads would otherwise hold gigabytes.
    size_t partialBytes = 0;
    bool stopping = false;
    ShardCounts counts;
    std::unique_ptr<ShardMetrics> metrics;
    int ticksToQueues = 0;
    std::mutex inboxMutex;
    std::vector<std::function<void()>> inbox;
    std::thread thread;

    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(inboxMutex);
            inbox.push_back(std::move(task));
        }
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }
};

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

    // ---- accepting (on the caller's thread)

    void Accept() {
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

    // ---- the event loop (on the shard's thread)

    void Loop(Shard& shard) {
        std::vector<epoll_event> events(1024);
        shard.nextTick = Now() + settings.tickInterval;
        double nextFlush = 0;
        // The share of the loop's time spent at work (not waiting for events), over windows
        // of kBusyWindow seconds.
        double busyShare = 0, windowStart = Now(), idle = 0;
        double lastTurn = 0;  // how long the last turn worked
        // The clock is read at most three times a turn (after the wait, after the work, after a
        // flush), and each reading serves every use up to the next.
        double now = Now();
        while (true) {
            double wake = shard.nextTick;
            if (shard.core->hasOutput()) wake = std::min(wake, nextFlush);
            double before = now;
            int timeout = std::max(0, static_cast<int>(std::ceil((wake - before) * 1000)));
            int n = epoll_wait(shard.ep, events.data(), static_cast<int>(events.size()), timeout);
            double after = Now();
            shard.turnNow = after;
            idle += after - before;
            if (after - windowStart >= kBusyWindow) {
                busyShare = 1 - idle / (after - windowStart);
                windowStart = after;
                idle = 0;
            }
            // Each event's connection and session are cache misses. They are asked for a few
            // events ahead, the connection first and its session once the connection is in:
            // asking for hundreds at once would only stall on the first of them.
            auto ahead = [&](int i) {
                return i < n ? static_cast<const Conn*>(events[i].data.ptr) : nullptr;
            };
            for (int i = 0; i < std::min(n, kConnAhead); ++i)
                PrefetchConn(ahead(i));
            for (int i = 0; i < n; ++i) {
                PrefetchConn(ahead(i + kConnAhead));
                // Connections of this turn stay allocated until its end (Shard::dead). The
                // session's room is asked for one event later, once the session is in.
                if (const Conn* next = ahead(i + kSessionAhead); next && next->session)
                    PrefetchForRead(next->session);
                // Only an open connection's session is sure to be alive.
                if (const Conn* next = ahead(i + 1);
                    next && next->session && next->phase == Conn::Phase::Open)
                    PrefetchRoom(next->session->room);
                if (events[i].data.ptr == nullptr) {
                    RunInbox(shard);
                    continue;
                }
                Conn& c = *static_cast<Conn*>(events[i].data.ptr);
                if (c.phase == Conn::Phase::Dead) continue;
                if (events[i].events & EPOLLOUT) OnWritable(c);
                if (c.phase != Conn::Phase::Dead &&
                    (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                    OnReadable(c);
            }
            double end = Now();
            if (end >= shard.nextTick) {
                shard.nextTick = end + settings.tickInterval;
                Tick(shard);
                end = Now();
            }
            // What left this turn leaves the core before the flush: the others hear of it now.
            Reap(shard);
            // One gathered write per peer for everything this turn produced. A busy loop
            // waits between writes, so that each carries more messages and the loop spends
            // less on system calls; an idle one writes at once, as waiting would only add
            // latency. The wait grows with the load, up to the flush interval when the loop
            // is fully busy, so a loop with room to spare adds only a little latency. A turn as
            // long as the wait batches by itself, and waiting for the next would make every
            // message a turn later: the writes go when the deadline would pass before the next
            // turn is done, not after it.
            bool wait = busyShare >= settings.flushBusy;
            now = end;
            if (!wait || end + lastTurn >= nextFlush) {
                // The wait runs from the start of a write, not its end: a write to thousands
                // of peers takes milliseconds of its own, and counting the wait after it would
                // make every message wait for both.
                Flush(shard);
                nextFlush = end + FlushWait(busyShare, settings);
                now = Now();
            }
            lastTurn = end - after;
            Reap(shard);
            if (n > 0) shard.metrics->ObserveTurn(now - after);
            shard.dead.clear();
            if (shard.stopping && shard.byFd.empty()) return;
        }
    }

    void RunInbox(Shard& shard) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = ::read(shard.wake, &count, sizeof count);
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(shard.inboxMutex);
            tasks.swap(shard.inbox);
        }
        for (auto& t : tasks)
            t();
    }

    void Register(Shard& shard, Conn& c, bool writable) {
        epoll_event e{static_cast<uint32_t>(EPOLLIN | (writable ? uint32_t(EPOLLOUT) : 0u)),
                      {.ptr = &c}};
        epoll_ctl(shard.ep, EPOLL_CTL_ADD, c.fd, &e);
    }

    Conn& Adopt(Shard& shard, int fd) {
        auto owned = std::make_unique<Conn>();
        Conn& c = *owned;
        c.shard = &shard;
        c.fd = fd;
        shard.byFd[fd] = std::move(owned);
        return c;
    }

    void AddConn(Shard& shard, int fd) {
        if (shard.stopping) {
            ::close(fd);
            return;
        }
        // A shard serves thousands of connections from one thread: no call on a socket may
        // wait for its peer.
        // A process started from this one (a helper, a test's server) must not keep players'
        // sockets open.
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        int flags = fcntl(fd, F_GETFL, 0);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            Log(std::string("connection refused: cannot make its socket non-blocking: ") +
                std::strerror(errno));
            ::close(fd);
            return;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Conn& c = Adopt(shard, fd);
        c.peer = PeerName(fd);
        // TLS and the upgrade together have the handshake deadline.
        SetDeadline(c, Now() + settings.handshakeTimeout);
        if (tls && !StartTls(c)) {
            Drop(c);
            return;
        }
        Register(shard, c, false);
    }

    bool StartTls(Conn& c) {
        c.ssl = SSL_new(tls.get());
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = NewAppendBio(&c.tlsOut);
        if (!c.ssl || !in || !out) {
            BIO_free(in);
            BIO_free(out);
            Log("connection from " + c.peer + " refused: no memory for TLS");
            return false;
        }
        // An empty input buffer means "wait for more", not the end of the stream.
        BIO_set_mem_eof_return(in, -1);
        SSL_set_bio(c.ssl, in, out);
        SSL_set_accept_state(c.ssl);
        // Thousands of idle connections should not each keep 34 KiB of record buffers.
        SSL_set_mode(c.ssl, SSL_MODE_RELEASE_BUFFERS);
        return true;
    }

    void OnReadable(Conn& c) {
        // The first events of a turn were not asked for ahead: their sessions load while the
        // socket is read.
        if (c.session) PrefetchForRead(c.session);
        Shard& shard = *c.shard;
        if (c.in.size() == 0) {
            if (shard.spare.size() == 0) shard.spare = ReadBuffer(kReadChunk);
            c.in.swap(shard.spare);
        }
        // A TLS connection whose buffer filled while decrypted bytes were still waiting goes
        // round again once its frames are taken, on what it holds already: those bytes are no
        // longer in the socket, so no readiness event would bring them back.
        for (bool first = true;; first = false) {
            std::string lost;
            bool more = c.ssl ? ReadTls(c, first, lost) : ReadPlain(c, lost);
            if (c.phase == Conn::Phase::Dead) return;
            size_t before = c.have - c.begin;
            if (!Process(c)) return;  // moved to another shard, or gone
            CountHeld(c);
            if (!lost.empty()) {
                Lose(c, lost);
                return;
            }
            if (!more || c.have - c.begin >= before) break;
        }
        // Everything taken: the connection needs no buffer of its own until its next read.
        if (c.have == 0) Release(shard, c.in);
        if (c.ssl) ShrinkTlsInput(c);
    }

    // The encrypted input buffer keeps the size of the largest read; an empty one that grew
    // is made anew, so that thousands of idle connections do not each hold a read's worth.
    // `drop`: what it holds is thrown away (a closing connection's).
    void ShrinkTlsInput(Conn& c, bool drop = false) {
        BIO* in = SSL_get_rbio(c.ssl);
        BUF_MEM* held = nullptr;
        if (!drop && (BIO_ctrl_pending(in) != 0 || BIO_get_mem_ptr(in, &held) != 1 || !held ||
                      held->max <= kReadChunk))
            return;
        BIO* fresh = BIO_new(BIO_s_mem());
        if (!fresh) return;
        BIO_set_mem_eof_return(fresh, -1);
        SSL_set0_rbio(c.ssl, fresh);
    }

    // Makes room in the read buffer; false when it is as large as it may be.
    bool Grow(Conn& c) {
        if (c.have < c.in.size()) return true;
        Shard& shard = *c.shard;
        size_t limit = kMaxMessageBytes + kMaxWsHeader + kReadChunk;
        // The frames taken from the front make room first. Only a full buffer moves what is
        // left: a picture arriving over several reads behind small frames would otherwise be
        // moved after each of them.
        if (c.begin > 0) {
            Compact(c);
            if (c.in.size() - c.have >= kReadChunk || c.in.size() >= limit) return true;
        }
        // An upgrade request longer than the first buffer is refused anyway.
        if (c.phase == Conn::Phase::Handshake) return false;
        if (c.in.size() >= limit) return false;  // the parser refuses anything larger
        // Straight to the size of the frame on its way, but never past four times what the
        // connection has sent: a header alone must not reserve megabytes.
        size_t want = std::max(kReadChunk, c.in.size() * 2);
        if (!c.discard)
            want = std::max(
                want, std::min(PendingFrameEnd(c.in.data(), c.have) + kReadChunk, 4 * c.in.size()));
        want = std::min(limit, want);
        // A kept buffer serves if it is not far larger than what this frame needs.
        auto kept = shard.large.end();
        for (auto it = shard.large.begin(); it != shard.large.end(); ++it)
            if (it->size() >= want && it->size() <= 4 * want &&
                (kept == shard.large.end() || it->size() < kept->size()))
                kept = it;
        if (kept == shard.large.end()) {
            c.in.Resize(want, c.have);
            return true;
        }
        ReadBuffer taken = std::move(*kept);
        shard.large.erase(kept);
        std::memcpy(taken.data(), c.in.data(), c.have);
        taken.swap(c.in);
        Release(shard, taken);
        return true;
    }

    // A buffer nobody reads into any more: the loop's shared one if it has none, one of the
    // kept ones if a picture grew it, or freed.
    void Release(Shard& shard, ReadBuffer& buffer) {
        ReadBuffer gone = std::move(buffer);
        if (shard.spare.size() == 0 && gone.size() <= kKeepBuffer)
            shard.spare = std::move(gone);
        else if (gone.size() > kKeepBuffer && gone.size() <= kKeepLarge) {
            // Full: the smallest goes, so the kept ones come to fit the largest pictures.
            if (shard.large.size() < kLargeKept) {
                shard.large.push_back(std::move(gone));
                return;
            }
            auto smallest = std::min_element(
                shard.large.begin(), shard.large.end(),
                [](const ReadBuffer& a, const ReadBuffer& b) { return a.size() < b.size(); });
            if (smallest->size() < gone.size()) *smallest = std::move(gone);
        }
    }

    void Compact(Conn& c) {
        std::memmove(c.in.data(), c.in.data() + c.begin, c.have - c.begin);
        c.have -= c.begin;
        c.begin = 0;
    }

    bool ReadPlain(Conn& c, std::string& lost) {
        while (Grow(c)) {
            size_t space = c.in.size() - c.have;
            ssize_t n = ::recv(c.fd, c.in.data() + c.have, space, 0);
            if (n > 0) {
                c.have += static_cast<size_t>(n);
                c.uncharged += static_cast<size_t>(n);
                if (static_cast<size_t>(n) < space) break;  // drained
            } else if (n == 0) {
                lost = "closed by the client";
                break;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            } else if (errno != EINTR) {
                lost = std::strerror(errno);
                break;
            }
        }
        return false;
    }

    // Reads encrypted bytes and decrypts them into the read buffer (only what the session holds
    // already, unless `fromSocket`). True when it stopped because the buffer is full.
    bool ReadTls(Conn& c, bool fromSocket, std::string& lost) {
        Shard& shard = *c.shard;
        bool drained = !fromSocket;
        bool skip = c.phase == Conn::Phase::Draining || c.discard;
        while (true) {
            if (skip) {
                // Closing: what it still sends is neither decrypted nor kept.
            } else if (!c.tlsReady) {
                int r = SSL_do_handshake(c.ssl);
                int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(c.ssl, r);
                if (err != SSL_ERROR_NONE && err != SSL_ERROR_WANT_READ) {
                    Log("connection from " + c.peer +
                        " refused: TLS handshake failed: " + tls::TakeErrors());
                    shard.counts.Drop(DropReason::kHandshakeRefused);
                    Drop(c);
                    return false;
                }
                // A reply that waits for a full socket does not stop the reading: the client's
                // first request may already be here, and no readiness event would bring it back.
                SendTls(c);
                if (c.phase == Conn::Phase::Dead) return false;
                if (r == 1) {
                    c.tlsReady = true;
                    continue;
                }
            } else {
                if (!Grow(c)) return true;
                size_t space = std::min<size_t>(c.in.size() - c.have, 1 << 30);
                int n = SSL_read(c.ssl, c.in.data() + c.have, static_cast<int>(space));
                if (n > 0) {
                    c.have += static_cast<size_t>(n);
                    continue;
                }
                int err = SSL_get_error(c.ssl, n);
                if (err == SSL_ERROR_ZERO_RETURN) {
                    lost = "closed by the client";
                    return false;
                }
                if (err != SSL_ERROR_WANT_READ) {
                    lost = "TLS error: " + tls::TakeErrors();
                    return false;
                }
                // Reading may have produced a reply of TLS's own (a key update).
                SendTls(c);
                if (c.phase == Conn::Phase::Dead) return false;
            }
            if (drained) return false;
            auto& buffer = shard.cipherIn;
            ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                if (static_cast<size_t>(n) < buffer.size()) drained = true;
                // The encrypted bytes pay, so that records without a message in them (empty
                // ones, key updates) pay too.
                c.uncharged += static_cast<size_t>(n);
                if (!skip) BIO_write(SSL_get_rbio(c.ssl), buffer.data(), static_cast<int>(n));
            } else if (n == 0) {
                lost = "closed by the client";
                return false;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return false;
            } else if (errno != EINTR) {
                lost = std::strerror(errno);
                return false;
            }
        }
    }

    // Handles the bytes read so far; false when the connection left this shard or died.
    bool Process(Conn& c) {
        Shard& shard = *c.shard;
        if (c.phase == Conn::Phase::Draining || c.discard) {
            c.DropInput();
            c.uncharged = 0;
            return true;
        }
        if (c.phase == Conn::Phase::Handshake && !Handshake(c)) return c.phase != Conn::Phase::Dead;
        if (c.phase == Conn::Phase::Dead) return false;  // the upgrade reply's write failed
        // Bytes pay as they arrive, so that a message that never ends pays too.
        if (c.uncharged > 0) {
            size_t n = std::exchange(c.uncharged, 0);
            shard.counts.bytesIn += n;
            if (!shard.core->Charge(*c.session, n, shard.turnNow)) {
                Discard(c);
                return true;
            }
        }
        // The handlers reach the connection through one pointer: small enough for
        // std::function to hold without allocating on every read.
        struct Context {
            Shard& shard;
            Conn& c;
            bool moved = false;
        } ctx{shard, c};
        protocol::WsParser::Handler handler;
        handler.onMessage = [p = &ctx](protocol::Bytes message) {
            p->shard.core->Receive(*p->c.session, message, p->shard.turnNow, true);
            if (p->c.session->moved) {
                p->moved = true;
                p->c.parser.Pause();
            }
        };
        handler.onPing = [p = &ctx](protocol::Bytes payload) {
            p->shard.core->ReceivePing(*p->c.session, payload, p->shard.turnNow);
        };
        size_t used = c.parser.Feed(c.in.data() + c.begin, c.have - c.begin, handler);
        bool moved = ctx.moved;
        // The parser takes whole frames only: a picture still arriving stays where it is.
        c.begin += used;
        if (c.begin == c.have) c.DropInput();
        if (moved) {
            for (auto& m : shard.core->TakeMigrations())
                Migrate(c, std::move(m));
            return false;
        }
        if (c.parser.closed()) {
            Lose(c, "closed by the client");
            return false;
        }
        if (c.parser.failed()) {
            std::string why = c.parser.error();
            if (c.parser.errorCode() == protocol::close_code::kTooBig)
                why += " (limit " + std::to_string(kMaxMessageBytes) + " bytes)";
            shard.core->Close(c.id, c.parser.errorCode(), why, Now());
            c.DropInput();
        }
        return true;
    }

    // Stops reading a closing connection into memory.
    void Discard(Conn& c) {
        c.discard = true;
        c.DropInput();
        c.uncharged = 0;
        c.parser = protocol::WsParser(protocol::WsParser::Role::Server, kMaxMessageBytes);
        if (c.ssl) ShrinkTlsInput(c, true);
        CountHeld(c);
    }

    void CountHeld(Conn& c) {
        Shard& shard = *c.shard;
        size_t now = c.phase == Conn::Phase::Dead ? 0 : c.have - c.begin + c.parser.buffered();
        // Encrypted bytes not yet decrypted are held too (a record that never ends).
        if (c.ssl && c.phase != Conn::Phase::Dead) now += BIO_ctrl_pending(SSL_get_rbio(c.ssl));
        shard.partialBytes = shard.partialBytes - c.held + now;
        c.held = now;
        size_t budget = settings.maxPartialBytes / settings.shards;
        while (shard.partialBytes > budget) {
            Conn* largest = nullptr;
            for (auto& [fd, other] : shard.byFd)
                if (other->id != 0 && !other->discard && (!largest || other->held > largest->held))
                    largest = other.get();
            if (!largest) break;
            shard.core->Close(largest->id, protocol::close_code::kTooBig,
                              "unfinished messages hold too much of the relay's memory", Now());
            Discard(*largest);
        }
    }

    // False while the upgrade request is incomplete or when it was refused.
    bool Handshake(Conn& c) {
        Shard& shard = *c.shard;
        std::string_view text(reinterpret_cast<const char*>(c.in.data()), c.have);
        size_t end = protocol::FindHttpHeaderEnd(text, kMaxHandshake);
        if (end == 0) return false;
        std::string error = "request too long";
        std::string response =
            end == std::string::npos ? "" : protocol::AcceptWsUpgrade(text.substr(0, end), &error);
        if (response.empty()) {
            Log("connection from " + c.peer + " refused: " + error);
            static constexpr std::string_view kBad =
                "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            [[maybe_unused]] ssize_t n = ::send(c.fd, kBad.data(), kBad.size(), MSG_NOSIGNAL);
            shard.counts.Drop(DropReason::kHandshakeRefused);
            Drop(c);
            return false;
        }
        c.begin = end;  // the frames behind the request are taken from there
        c.handshakeOut = std::move(response);
        c.handshakePending = true;
        c.phase = Conn::Phase::Open;
        SetDeadline(c, 0);
        c.id = shard.core->Open(Now(), c.peer);
        Attach(c, *shard.core->session(c.id));
        shard.bySession[c.id] = &c;
        Write(c);
        return true;
    }

    // The connection and its session know each other: the core's list of sessions with
    // output leads to the connection, and frames go to the session, without a lookup.
    void Attach(Conn& c, Session& session) {
        c.session = &session;
        c.queue = &session.queue;
        session.link = &c;
    }

    // ---- moving to another shard

    void Migrate(Conn& c, Migration m) {
        Shard& from = *c.shard;
        Shard& to = *shards.at(m.shard);
        epoll_ctl(from.ep, EPOLL_CTL_DEL, c.fd, nullptr);
        from.bySession.erase(c.id);
        from.timed.erase(&c);
        c.phase = Conn::Phase::Dead;
        auto it = from.byFd.find(c.fd);
        auto owned = std::move(it->second);
        from.byFd.erase(it);
        // The connection itself travels: its socket, unread bytes, parser and handshake reply.
        from.partialBytes -= c.held;
        c.held = 0;
        auto moving = std::make_shared<std::pair<std::unique_ptr<Conn>, Migration>>(
            std::move(owned), std::move(m));
        to.Post([this, &to, moving] {
            std::unique_ptr<Conn> conn = std::move(moving->first);
            Conn& c = *conn;
            c.shard = &to;
            if (c.deadline != 0) to.timed.insert(&c);
            c.phase = Conn::Phase::Open;
            c.waitingWrite = false;
            to.byFd[c.fd] = std::move(conn);
            to.bySession[c.id] = &c;
            Register(to, c, false);
            Session& session = *moving->second.session;
            to.core->Adopt(std::move(moving->second.session), moving->second.join, Now());
            Attach(c, session);
            if (c.ssl)
                OnReadable(c);  // also what the TLS session decrypted but did not hand over
            else if (Process(c))
                CountHeld(c);
        });
    }

    // ---- writing

    void Flush(Shard& shard) {
        for (auto& close : shard.core->TakeCloses()) {
            auto it = shard.bySession.find(close.id);
            if (it == shard.bySession.end()) continue;
            Conn& c = *it->second;
            shard.counts.Drop(DropReasonOfCloseCode(close.code));
            c.closeWhenDrained = true;
            c.closeCode = close.code;
            c.closeReason = close.reason;
            SetDeadline(c, Now() + kLingerSeconds);
        }
        // Each session and its connection are cold by now: the lines of the sessions a few
        // places ahead, and the connection and queue of the next, load while this one's write
        // is in the kernel.
        RelayCore& core = *shard.core;
        for (size_t i = 0; i < kFlushAhead; ++i)
            if (const Session* ahead = core.PeekDirty(i)) PrefetchSession(ahead);
        while (Session* s = core.PopDirty()) {
            if (const Session* ahead = core.PeekDirty(kFlushAhead - 1)) PrefetchSession(ahead);
            if (const Session* next = core.PeekDirty()) {
                __builtin_prefetch(next->link);
                next->queue.Prefetch();
            }
            if (s->link) Write(*static_cast<Conn*>(s->link));
        }
    }

    void SetWaiting(Conn& c, bool on) {
        if (c.waitingWrite == on) return;
        c.waitingWrite = on;
        epoll_event e{static_cast<uint32_t>(EPOLLIN | (on ? uint32_t(EPOLLOUT) : 0u)), {.ptr = &c}};
        epoll_ctl(c.shard->ep, EPOLL_CTL_MOD, c.fd, &e);
    }

    void OnWritable(Conn& c) {
        SetWaiting(c, false);
        if (c.ssl && c.phase != Conn::Phase::Open) {
            SendTls(c);  // the TLS handshake's own replies
            return;
        }
        Write(c);
    }

    // Sends what TLS has encrypted; true when all of it is out. Nothing new is encrypted while
    // some waits, so what a slow reader has not taken stays in its send queue, under its bound.
    bool SendTls(Conn& c) {
        while (c.tlsOutSent < c.tlsOut.size()) {
            ssize_t n = ::send(c.fd, c.tlsOut.data() + c.tlsOutSent, c.tlsOut.size() - c.tlsOutSent,
                               MSG_NOSIGNAL);
            if (n >= 0) {
                c.tlsOutSent += static_cast<size_t>(n);
                c.shard->counts.bytesOut += static_cast<size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                SetWaiting(c, true);
                return false;
            } else if (errno != EINTR) {
                Lose(c, std::strerror(errno));
                return false;
            }
        }
        c.tlsOut.clear();
        c.tlsOutSent = 0;
        if (c.tlsOut.capacity() > kKeepBuffer) std::vector<uint8_t>().swap(c.tlsOut);
        return true;
    }

    // Encrypts the gathered pieces as one run of records.
    bool Encrypt(Conn& c, const std::vector<iovec>& iov, size_t total) {
        uint8_t* plain = c.shard->plainOut.Get(total);
        size_t at = 0;
        for (const auto& v : iov) {
            std::memcpy(plain + at, v.iov_base, v.iov_len);
            at += v.iov_len;
        }
        // Room for the records at once: a header and a tag of at most 64 bytes per 16 KiB.
        c.tlsOut.reserve(c.tlsOut.size() + total + (total / 16384 + 1) * 64);
        int n = SSL_write(c.ssl, plain, static_cast<int>(total));
        if (n != static_cast<int>(total)) {
            Lose(c, "TLS error: " + tls::TakeErrors());
            return false;
        }
        return true;
    }

    void Write(Conn& c) {
        Shard& shard = *c.shard;
        while (c.phase == Conn::Phase::Open && !c.waitingWrite) {
            if (c.ssl && !SendTls(c)) return;
            auto& iov = shard.iov;
            iov.clear();
            if (c.handshakePending) iov.push_back({c.handshakeOut.data(), c.handshakeOut.size()});
            if (c.queue) c.queue->Gather(iov, kMaxIov, c.ssl ? kMaxTlsWriteBytes : kMaxWriteBytes);
            if (iov.empty()) {
                if (!c.closeWhenDrained) return;
                // The close frame goes behind everything queued, through the same writes.
                if (!c.closeFrameQueued && c.queue) {
                    c.closeFrameQueued = true;
                    c.queue->PushAlways(
                        Message::Control(protocol::WsOpcode::Close,
                                         protocol::WsClosePayload(c.closeCode, c.closeReason)));
                    continue;
                }
                FinishClose(c);
                return;
            }
            size_t total = 0;
            for (auto& v : iov)
                total += v.iov_len;
            if (c.ssl) {
                if (!Encrypt(c, iov, total)) return;
                size_t fromHandshake = TakeHandshake(c, total);
                if (c.queue) c.queue->Consume(total - fromHandshake);
                continue;
            }
            // sendmsg rather than writev: a peer gone away is an error here, not SIGPIPE.
            msghdr msg{};
            msg.msg_iov = iov.data();
            msg.msg_iovlen = iov.size();
            ssize_t n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    SetWaiting(c, true);
                else if (errno != EINTR)
                    Lose(c, std::strerror(errno));
                return;
            }
            auto written = static_cast<size_t>(n);
            shard.counts.bytesOut += written;
            size_t fromHandshake = TakeHandshake(c, written);
            if (c.queue) c.queue->Consume(written - fromHandshake);
            if (written < total) {
                SetWaiting(c, true);
                return;
            }
        }
    }

    // How many of `sent` bytes were the upgrade reply's; they are gone from it.
    static size_t TakeHandshake(Conn& c, size_t sent) {
        if (!c.handshakePending) return 0;
        size_t n = std::min(sent, c.handshakeOut.size());
        c.handshakeOut.erase(0, n);
        c.handshakePending = !c.handshakeOut.empty();
        return n;
    }

    // The queue (with the Bye frame and the close frame) is out: the connection drains what
    // the peer still sends until it closes or the linger time is up.
    void FinishClose(Conn& c) {
        if (c.ssl) {
            // close_notify, so the peer can tell the end from a cut; on a full socket it is lost,
            // which costs the peer nothing it needs: the close frame went before it.
            SSL_shutdown(c.ssl);
            SendTls(c);
            if (c.phase == Conn::Phase::Dead) return;
        }
        ::shutdown(c.fd, SHUT_WR);
        c.phase = Conn::Phase::Draining;
        c.DropInput();
    }

    // Ends a connection; a session's core hears why at the end of the turn.
    void Lose(Conn& c, const std::string& why) {
        if (c.phase == Conn::Phase::Dead) return;
        c.lostWhy = why;
        // A close the relay asked for was counted with its reason when it was asked.
        if (!c.closeWhenDrained) c.shard->counts.Drop(DropReason::kClientClosed);
        Drop(c);
    }

    // Whatever drops a connection (a failed read or write, a refusal, a deadline) may run deep
    // inside a caller that still holds the connection or its session: a handshake's reply, a
    // frame's handler, a flush walking the core's sessions. So dropping only marks it, and
    // Reap tears it down where nobody holds one: between a turn's parts.
    void Drop(Conn& c) {
        if (c.phase == Conn::Phase::Dead) return;
        Shard& shard = *c.shard;
        c.phase = Conn::Phase::Dead;
        shard.timed.erase(&c);
        shard.partialBytes -= c.held;
        c.held = 0;
        shard.doomed.push_back(&c);
    }

    void Reap(Shard& shard) {
        // The core's Lost produces no drops of its own, but a loop guards the swap anyway.
        while (!shard.doomed.empty()) {
            std::vector<Conn*> doomed;
            doomed.swap(shard.doomed);
            for (Conn* c : doomed)
                TearDown(*c);
        }
    }

    void TearDown(Conn& c) {
        Shard& shard = *c.shard;
        if (c.session) c.session->link = nullptr;
        c.session = nullptr;
        c.queue = nullptr;
        // Closing alone leaves the registration while another process holds a copy of the
        // socket (a child forked before it could set close-on-exec), and its events would then
        // name a freed connection.
        epoll_ctl(shard.ep, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        if (c.id != 0) {
            shard.bySession.erase(c.id);
            shard.core->Lost(c.id, c.lostWhy.empty() ? "closed" : c.lostWhy, Now());
        }
        auto it = shard.byFd.find(c.fd);
        if (it != shard.byFd.end()) {
            shard.dead.push_back(std::move(it->second));
            shard.byFd.erase(it);
        }
    }

    // ---- ticking and stopping

    void Tick(Shard& shard) {
        double now = Now();
        // Deadlines move past a stretch in which this loop did not run (see RelayCore::Tick).
        double allowed = std::max(1.0, 10 * settings.tickInterval);
        if (shard.lastTick >= 0 && now - shard.lastTick > allowed)
            for (Conn* c : shard.timed)
                c->deadline += now - shard.lastTick - settings.tickInterval;
        shard.lastTick = now;
        shard.core->Tick(now);
        MoveMigrations(shard);
        PublishMetrics(shard);
        std::vector<Conn*> late;
        for (Conn* c : shard.timed)
            if (now >= c->deadline) late.push_back(c);
        for (Conn* c : late) {
            if (c->phase == Conn::Phase::Handshake) {
                Log("connection from " + c->peer + " closed: " +
                    (c->ssl && !c->tlsReady ? "no TLS handshake in time"
                                            : "no WebSocket upgrade in time"));
                shard.counts.Drop(DropReason::kHandshakeTimeout);
                Drop(*c);
            } else {
                Lose(*c, "closed");
            }
        }
    }

    void PublishMetrics(Shard& shard) {
        shard.metrics->Publish(*shard.core, shard.counts, shard.byFd.size(), shard.partialBytes);
        if (--shard.ticksToQueues > 0) return;
        shard.ticksToQueues = kQueueTicks;
        size_t backlogged = 0, queued = 0;
        for (const auto& [fd, c] : shard.byFd) {
            if (c->waitingWrite) ++backlogged;
            if (c->queue) queued += c->queue->bytes();
        }
        shard.metrics->PublishQueues(backlogged, queued);
    }

    // Not ready while stopping, or while a node of a cluster has no directory: its new rooms
    // would fail.
    std::string NotReady() const {
        if (stopping) return "stopping";
        if (!directory.available()) return "room directory unavailable";
        return "";
    }

    // Connections whose join the directory sent to another shard (see PollDirectory).
    void MoveMigrations(Shard& shard) {
        for (auto& m : shard.core->TakeMigrations()) {
            auto it = shard.bySession.find(m.session->id);
            if (it != shard.bySession.end() && it->second->phase != Conn::Phase::Dead) {
                Migrate(*it->second, std::move(m));
                continue;
            }
            // Its connection is gone, or goes this turn: the session ends where its join took
            // it, which releases what the join holds there.
            if (it != shard.bySession.end()) {
                Conn& c = *it->second;
                c.session = nullptr;
                c.queue = nullptr;
                c.id = 0;
                shard.bySession.erase(it);
            }
            Shard& to = *shards.at(m.shard);
            auto moving = std::make_shared<Migration>(std::move(m));
            to.Post([this, &to, moving] {
                SessionId id = moving->session->id;
                moving->session->link = nullptr;
                to.core->Adopt(std::move(moving->session), moving->join, Now());
                to.core->Lost(id, "closed", Now());
            });
        }
    }

    void PollDirectory(Shard& shard) {
        if (shard.stopping) return;
        shard.core->PollDirectory(Now());
        MoveMigrations(shard);
    }

    void CloseAll(Shard& shard) {
        shard.stopping = true;
        std::vector<Conn*> all;
        for (auto& [fd, c] : shard.byFd)
            all.push_back(c.get());
        for (Conn* c : all) {
            if (c->id != 0 && c->phase == Conn::Phase::Open)
                shard.core->Close(c->id, protocol::close_code::kGoingAway,
                                  "the relay is shutting down", Now());
            else if (c->phase == Conn::Phase::Handshake)
                Drop(*c);
        }
        Flush(shard);
        // The goodbyes have a short linger: the loop ends when every connection is gone.
        for (Conn* c : shard.timed)
            c->deadline = std::min(c->deadline, Now() + 1);
    }
};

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
        epoll_ctl(shard->ep, EPOLL_CTL_ADD, shard->wake, &e);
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
        if (!ParseRedisUrl(s.settings.directory, o.host, o.port)) {
            if (error) *error = "--directory wants redis://HOST:PORT, got " + s.settings.directory;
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
        for (auto& shard : s.shards)
            s.directory.SetWaker(
                shard->index, [&s, &sh = *shard] { sh.Post([&s, &sh] { s.PollDirectory(sh); }); });
        s.cluster->Start();
    }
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
        ::close(shard->ep);
        ::close(shard->wake);
    }
    s.acceptIo.stop();
}

}  // namespace pendrix::relay
