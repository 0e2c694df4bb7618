// A shard's loop: its turns, the lifetime of its connections, moving them to other shards, and
// the flush that writes what a turn produced.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <arpa/inet.h>

#include "protocol/codes.h"
#include "server/relay/ws_server_impl.h"

namespace pendrix::relay {

namespace {

constexpr double kBusyWindow = 0.05;  // seconds over which a loop's busy share is taken
constexpr double kLingerSeconds = 2;  // a closing connection's last chance to drain
constexpr size_t kFlushAhead = 4;     // sessions whose lines a flush asks for early
constexpr int kConnAhead = 8;         // events whose connection a turn asks for early
constexpr int kSessionAhead = 3;      // events whose session a turn asks for early
constexpr int kQueueTicks = 10;       // ticks between walks for the queue figures

// How long a loop whose busy share is `busy` waits between writes: nothing below the threshold,
// then in proportion to how far past it the loop is, the whole interval when it never idles.
double FlushWait(double busy, const RelaySettings& s) {
    if (busy < s.flushBusy || s.flushBusy >= 1) return 0;
    if (s.flushBusy <= 0) return s.flushInterval;
    return s.flushInterval * std::min(1.0, (busy - s.flushBusy) / (1 - s.flushBusy));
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

}  // namespace

void WsServer::Impl::Loop(Shard& shard) {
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
        if (n < 0 && errno != EINTR) {
            // Nothing this loop holds can be served any more: it lets its connections go.
            Log("event loop " + std::to_string(shard.index) +
                " stopped: epoll_wait: " + std::strerror(errno));
            for (auto& [fd, c] : shard.byFd)
                Lose(*c, "the relay's event loop failed");
            Reap(shard);
            return;
        }
        n = std::max(n, 0);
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

void WsServer::Impl::RunInbox(Shard& shard) {
    // Only resets the counter: the inbox is read whatever it says (EAGAIN: already reset).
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

bool WsServer::Impl::Register(Shard& shard, Conn& c, bool writable) {
    epoll_event e{static_cast<uint32_t>(EPOLLIN | (writable ? uint32_t(EPOLLOUT) : 0u)),
                  {.ptr = &c}};
    if (epoll_ctl(shard.ep, EPOLL_CTL_ADD, c.fd, &e) == 0) return true;
    Log("connection from " + c.peer +
        " closed: its socket cannot be watched: " + std::strerror(errno));
    Lose(c, "the relay cannot watch its socket");
    return false;
}

Conn& WsServer::Impl::Adopt(Shard& shard, int fd) {
    auto owned = std::make_unique<Conn>();
    Conn& c = *owned;
    c.shard = &shard;
    c.fd = fd;
    shard.byFd[fd] = std::move(owned);
    return c;
}

void WsServer::Impl::AddConn(Shard& shard, int fd) {
    if (shard.stopping) {
        ::close(fd);
        return;
    }
    // A shard serves thousands of connections from one thread: no call on a socket may
    // wait for its peer.
    // A process started from this one (a helper, a test's server) must not keep players'
    // sockets open.
    int flags = fcntl(fd, F_GETFL, 0);
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0 || flags < 0 ||
        fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        Log(std::string("connection refused: cannot set up its socket: ") + std::strerror(errno));
        ::close(fd);
        return;
    }
    // Without it, replies wait for the peer's acknowledgements: slower, but still served.
    int one = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        Log(std::string("connection: TCP_NODELAY not set: ") + std::strerror(errno));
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

// The connection and its session know each other: the core's list of sessions with
// output leads to the connection, and frames go to the session, without a lookup.
void WsServer::Impl::Attach(Conn& c, Session& session) {
    c.session = &session;
    c.queue = &session.queue;
    session.link = &c;
}

// Ends a connection; a session's core hears why at the end of the turn.
void WsServer::Impl::Lose(Conn& c, const std::string& why) {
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
void WsServer::Impl::Drop(Conn& c) {
    if (c.phase == Conn::Phase::Dead) return;
    Shard& shard = *c.shard;
    c.phase = Conn::Phase::Dead;
    shard.timed.erase(&c);
    shard.partialBytes -= c.held;
    c.held = 0;
    shard.doomed.push_back(&c);
}

void WsServer::Impl::Reap(Shard& shard) {
    // The core's Lost produces no drops of its own, but a loop guards the swap anyway.
    while (!shard.doomed.empty()) {
        std::vector<Conn*> doomed;
        doomed.swap(shard.doomed);
        for (Conn* c : doomed)
            TearDown(*c);
    }
}

void WsServer::Impl::TearDown(Conn& c) {
    Shard& shard = *c.shard;
    if (c.session) c.session->link = nullptr;
    c.session = nullptr;
    c.queue = nullptr;
    // Closing alone leaves the registration while another process holds a copy of the
    // socket (a child forked before it could set close-on-exec), and its events would then
    // name a freed connection.
    // It may not be registered (refused before it was); that fails harmlessly.
    epoll_ctl(shard.ep, EPOLL_CTL_DEL, c.fd, nullptr);
    if (c.id != 0) {
        shard.bySession.erase(c.id);
        shard.core->Lost(c.id, c.lostWhy.empty() ? "closed" : c.lostWhy, Now());
    }
    auto it = shard.byFd.find(c.fd);
    if (it != shard.byFd.end()) {
        shard.dead.push_back(std::move(it->second));
        shard.byFd.erase(it);
    }
    ::close(std::exchange(c.fd, -1));
}

void WsServer::Impl::Tick(Shard& shard) {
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

void WsServer::Impl::PublishMetrics(Shard& shard) {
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
std::string WsServer::Impl::NotReady() const {
    if (stopping) return "stopping";
    if (!directory.available()) return "room directory unavailable";
    return "";
}

void WsServer::Impl::Migrate(Conn& c, Migration m) {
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
    auto moving = std::make_shared<std::pair<std::unique_ptr<Conn>, Migration>>(std::move(owned),
                                                                                std::move(m));
    to.Post([this, &to, moving] {
        std::unique_ptr<Conn> conn = std::move(moving->first);
        Conn& c = *conn;
        c.shard = &to;
        if (c.deadline != 0) to.timed.insert(&c);
        c.phase = Conn::Phase::Open;
        c.waitingWrite = false;
        to.byFd[c.fd] = std::move(conn);
        to.bySession[c.id] = &c;
        Session& session = *moving->second.session;
        to.core->Adopt(std::move(moving->second.session), moving->second.join, Now());
        Attach(c, session);
        if (!Register(to, c, false)) return;
        // Arrived after this loop began to stop: closed like the ones it had.
        if (to.stopping) {
            CloseOne(to, c);
            return;
        }
        if (c.ssl)
            OnReadable(c);  // also what the TLS session decrypted but did not hand over
        else if (Process(c))
            CountHeld(c);
    });
}

// Connections whose join the directory sent to another shard (see PollDirectory).
void WsServer::Impl::MoveMigrations(Shard& shard) {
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

void WsServer::Impl::PollDirectory(Shard& shard) {
    if (shard.stopping) return;
    shard.core->PollDirectory(Now());
    MoveMigrations(shard);
}

void WsServer::Impl::Flush(Shard& shard) {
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

void WsServer::Impl::CloseAll(Shard& shard) {
    shard.stopping = true;
    std::vector<Conn*> all;
    for (auto& [fd, c] : shard.byFd)
        all.push_back(c.get());
    for (Conn* c : all)
        CloseOne(shard, *c);
}

// A session's goodbye goes out with the next flush; whatever it is, the connection has a
// deadline of a second at most, so that a stopping loop ends.
void WsServer::Impl::CloseOne(Shard& shard, Conn& c) {
    if (c.phase == Conn::Phase::Dead) return;
    if (c.phase == Conn::Phase::Handshake || c.id == 0) {
        Drop(c);
        return;
    }
    if (c.phase == Conn::Phase::Open)
        shard.core->Close(c.id, protocol::close_code::kGoingAway, "the relay is shutting down",
                          Now());
    Flush(shard);
    double limit = Now() + 1;
    SetDeadline(c, c.deadline != 0 ? std::min(c.deadline, limit) : limit);
}

}  // namespace pendrix::relay
