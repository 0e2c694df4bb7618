// Load generator for the relay benchmark: the game's traffic against pendrix-relay (WebSocket,
// the relay protocol) or the raw-TCP reference server (the same payloads, length-prefixed). It
// starts the server as a child process, each pinned to its own cores, and measures the
// server's CPU time (every thread's schedstat, in nanoseconds) and memory from /proc. Deliveries
// and CPU are counted over one interval: the traffic window and the drain after it.
//
// Traffic: rooms of 5 players and, beside them, a share of clients (10 %) that sit in the
// lobby and receive its room-list updates. Per player a state stream of 7 values at 10 per
// second and a remote call about once a second; per room the master's 5-value stream at 10 per
// second and a picture text every 3 seconds (76 KB as a typical drawing, one in five 245 KB as
// a busy one); every client pings every 2 seconds; one player of each room leaves and joins
// again about every 20 seconds. --rate scales every rate but the joins and leaves. With
// --strokes 1 the room's artist (place 0) also sends the live strokes of a busy drawing: a
// remote call of 160 bytes of stroke text every 50 ms.
//
// Loss accounting that holds for any server: every room message carries, in its first four
// values, its sender's id, kind and join epoch, a sequence number per sender, kind and epoch,
// and its send time. A receiver follows each sender of its room from the first message it sees
// after joining (or from the first of a sender that joined after it); a gap is a loss (for
// state streams, counted apart as skipped: the relay may let a slow receiver skip superseded
// values), and after the traffic stops and drains, whatever of a sender's messages has not
// reached a receiver still in the room with it is lost too.
//
// With --nodes K it starts K servers (each pinned to its own entry of --node-cpus, ';'-separated;
// "{node}" in a --server-arg becomes the node's number, 1 to K) and spreads the rooms over them
// round robin, every player of a room on the room's node, the lobby clients likewise: the same
// load per node as one node with clients/K. CPU time is summed over the nodes.
//
// With --tls 1 every client speaks TLS to the server (wss://; the server is given its
// certificate through --server-arg): the same traffic, encrypted. The load generator checks no
// certificate: it measures the server, on loopback.
//
//   relay_loadgen --server PATH [--server-arg A ...] --mode relay|raw --clients N
//                 [--seconds S] [--warmup W] [--threads T] [--rate R] [--lobby-share F]
//                 [--server-cpus LIST] [--gen-cpus LIST] [--server-log FILE]
//                 [--nodes K] [--node-cpus LIST;LIST...] [--tls 0|1] [--probe CMD]
//                 [--strokes 0|1]
//
// Each worker thread keeps its clients' sends, leaves and rejoins in a timer heap and writes only
// to clients with something queued, so its cost follows the traffic, not the number of clients.
// The line reports the generator's own cores (gen_cores): a run near its cores' limit measures
// the generator. p99 is also given per kind of message, to tell which traffic makes the tail.
//
// --probe runs CMD with /bin/sh over the measured window, with PROBE_PID (the server's pid;
// the first node's) and PROBE_SECONDS in its environment, and waits for it: a way to count the
// server's system calls (perf stat -p) over exactly the traffic the line reports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frames.h"
#include "protocol/websocket.h"

using namespace pendrix::protocol;

namespace {

constexpr int kRoomSize = 5;
constexpr size_t kBuckets = 200000;  // 10 us each: up to 2 s
constexpr int kKinds = 5;
enum Traffic { kStream = 0, kMaster = 1, kCall = 2, kPicture = 3, kStrokes = 4 };
constexpr double kInterval[kKinds] = {0.1, 0.1, 1.0, 3.0, 0.05};
// The raw server's frame kinds that carry room messages (strokes go as calls there).
constexpr uint8_t kRawRoomKinds = 4;
constexpr size_t kStrokeBatchBytes = 160;
constexpr double kPingInterval = 2.0;
constexpr double kChurnInterval = 20.0;  // per room: one leave and join again
constexpr double kAwaySeconds = 1.0;
constexpr size_t kTypicalPicture = 76 * 1024;
constexpr size_t kBusyPicture = 245 * 1024;
constexpr uint32_t kMasterView = 2;  // the game controller's scene view

struct Options {
    std::string server;
    std::vector<std::string> serverArgs;
    bool relay = true;
    int clients = 1000;
    double seconds = 10;
    double warmup = 3;
    int threads = 4;
    double rate = 1;
    double lobbyShare = 0.1;
    std::string serverCpus;
    std::string genCpus;
    std::string serverLog = "/dev/null";
    int nodes = 1;
    std::vector<std::string> nodeCpus;
    SSL_CTX* tls = nullptr;  // set: every client speaks TLS
    std::string probe;       // a shell command run over the measured window
    bool strokes = false;    // the artists' live strokes too
};

double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}
int32_t NowMicros() {
    return static_cast<int32_t>(Now() * 1e6);
}

std::atomic<bool> g_traffic{false};
std::atomic<bool> g_measuring{false};
std::atomic<bool> g_stop{false};
std::atomic<int> g_ready{0};

struct Stats {
    uint64_t received = 0;  // room messages
    uint64_t sent = 0;
    uint64_t lost = 0;
    uint64_t trailing = 0;  // of `lost`: what never arrived after the traffic stopped
    uint64_t reordered = 0;
    uint64_t skipped = 0;
    uint64_t pongs = 0;
    uint64_t lobbyUpdates = 0;
    uint64_t churns = 0;
    std::vector<uint32_t> hist = std::vector<uint32_t>(kBuckets);
    // The same per kind of message, to tell which traffic makes the tail.
    std::vector<uint32_t> kindHist[kKinds] = {
        std::vector<uint32_t>(kBuckets), std::vector<uint32_t>(kBuckets),
        std::vector<uint32_t>(kBuckets), std::vector<uint32_t>(kBuckets),
        std::vector<uint32_t>(kBuckets)};
    uint64_t kindReceived[kKinds] = {};
};

// What a receiver knows of one sender of its room.
struct Track {
    int epoch = -1;  // -1: nothing seen since this receiver joined
    int32_t last[kKinds] = {};
};

struct Client {
    int fd = -1;
    SSL* ssl = nullptr;
    int id = 0;
    int room = 0;   // rooms_ index within the worker; -1 for lobby clients
    int place = 0;  // 0..4; place 0 creates the room, is its master and sends the pictures
    int node = 0;   // which server it connects to
    bool lobbyOnly = false;
    int actor = 0;
    enum class Phase {
        Connecting,
        Tls,
        Upgrading,
        Hello,
        Joining,
        Ready,
        Away
    } phase = Phase::Connecting;
    std::string key;
    std::vector<uint8_t> in = std::vector<uint8_t>(16 * 1024);
    size_t begin = 0;  // bytes of `in` already handled
    size_t have = 0;
    WsParser parser{WsParser::Role::Client, kMaxMessageBytes};
    std::vector<uint8_t> out;
    size_t outOff = 0;
    bool waitingWrite = false;
    bool joinSent = false;
    bool counted = false;
    bool flushQueued = false;
    uint32_t timer = 0;  // which of its entries in the worker's timer heap is the live one
    int epoch = 0;
    double next[kKinds] = {};
    double nextPing = 0;
    double rejoinAt = 0;
    int32_t seq[kKinds] = {};
    Track track[kRoomSize];
};

struct Room {
    int global = 0;
    bool created = false;
    double nextChurn = 0;
    Client* members[kRoomSize] = {};
};

class Worker {
  public:
    Worker(const Options& o, std::vector<sockaddr_in> addrs, int firstRoom, int rooms,
           int firstLobby, int lobby, int index)
        : o_(o), addrs_(std::move(addrs)), rng_(index + 1) {
        for (int r = 0; r < rooms; ++r) {
            rooms_.emplace_back();
            rooms_.back().global = firstRoom + r;
            for (int p = 0; p < kRoomSize; ++p) {
                auto c = std::make_unique<Client>();
                c->id = (firstRoom + r) * kRoomSize + p;
                c->room = r;
                c->place = p;
                c->node = (firstRoom + r) % static_cast<int>(addrs_.size());
                rooms_.back().members[p] = c.get();
                clients_.push_back(std::move(c));
            }
        }
        for (int i = 0; i < lobby; ++i) {
            auto c = std::make_unique<Client>();
            c->id = firstLobby + i;
            c->room = -1;
            c->lobbyOnly = true;
            c->node = c->id % static_cast<int>(addrs_.size());
            clients_.push_back(std::move(c));
        }
        picture_.resize(kBusyPicture);
        static const char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (auto& ch : picture_)
            ch = kAlphabet[rng_() % 64];
    }

    // Every send, leave and rejoin is a timer, and only clients with something queued are
    // flushed: a turn costs what is due in it, not a walk over every client, so that one thread
    // can carry thousands of clients without becoming the limit it is meant to measure.
    void Run() {
        ep_ = epoll_create1(0);
        for (auto& c : clients_)
            Connect(*c);
        std::vector<epoll_event> events(4096);
        std::vector<Client*> flushing;
        while (!g_stop) {
            int timeout = 1;
            if (!timers_.empty() && timers_.top().at <= Now()) timeout = 0;
            int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), timeout);
            for (int i = 0; i < n; ++i) {
                Client& c = *static_cast<Client*>(events[i].data.ptr);
                if (events[i].events & EPOLLOUT) OnWritable(c);
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) OnReadable(c);
            }
            double now = Now();
            while (!timers_.empty() && timers_.top().at <= now) {
                Timer t = timers_.top();
                timers_.pop();
                Fire(t, now);
            }
            flushing.swap(toFlush_);
            for (Client* c : flushing) {
                c->flushQueued = false;
                if (!c->out.empty() && !c->waitingWrite) Flush(*c);
            }
            flushing.clear();
        }
    }

    // After the traffic stopped and drained: what never arrived of each sender's messages at
    // the receivers that are in the room with it.
    void CountTrailingLosses() {
        for (auto& r : rooms_)
            for (Client* rx : r.members)
                for (Client* tx : r.members) {
                    if (rx == tx || rx->phase != Client::Phase::Ready ||
                        tx->phase != Client::Phase::Ready)
                        continue;
                    const Track& t = rx->track[tx->place];
                    // Nothing seen since the receiver joined: where to follow from is unknown.
                    if (t.epoch == -1) continue;
                    if (t.epoch != tx->epoch) {
                        // The sender joined again while the receiver was there: all of it.
                        for (int k = 0; k < kKinds; ++k)
                            stats_.trailing += static_cast<uint64_t>(tx->seq[k]);
                        continue;
                    }
                    for (int k = 0; k < kKinds; ++k)
                        if (t.last[k] != -1 && t.last[k] < tx->seq[k])
                            stats_.trailing += static_cast<uint64_t>(tx->seq[k] - t.last[k]);
                }
        stats_.lost += stats_.trailing;
    }
    Stats& stats() { return stats_; }

  private:
    enum class Due : uint8_t { Sends, Churn, Rejoin };
    struct Timer {
        double at;
        Due what;
        uint32_t generation;  // for Sends: stale unless it is the client's live entry
        void* target;         // Client* or Room*
        bool operator>(const Timer& o) const { return at > o.at; }
    };

    // The client's next sends are due at `at`: this entry replaces any earlier one.
    void ScheduleSends(Client& c, double at) { timers_.push(Timer{at, Due::Sends, ++c.timer, &c}); }

    void Fire(const Timer& t, double now) {
        constexpr double kIdlePoll = 0.05;  // until the traffic starts
        if (t.what == Due::Rejoin) {
            Client& c = *static_cast<Client*>(t.target);
            if (c.phase == Client::Phase::Away && !c.joinSent) {
                c.joinSent = true;
                SendJoin(c);
            }
            return;
        }
        if (t.what == Due::Churn) {
            Room& r = *static_cast<Room*>(t.target);
            if (g_traffic) Churn(r, now);
            timers_.push(Timer{g_traffic ? r.nextChurn : now + kIdlePoll, Due::Churn, 0, &r});
            return;
        }
        Client& c = *static_cast<Client*>(t.target);
        if (t.generation != c.timer) return;
        if (!g_traffic) {
            ScheduleSends(c, now + kIdlePoll);
            return;
        }
        SendDue(c, now);
        ScheduleSends(c, NextDue(c));
    }

    // Whether a client in a room sends messages of kind k: the stream and the calls every
    // player, the master's stream, the pictures and the strokes the room's first player.
    bool Sends(const Client& c, int k) const {
        if (k == kStrokes && !o_.strokes) return false;
        return (k != kPicture && k != kMaster && k != kStrokes) || c.place == 0;
    }

    // The earliest of the client's next ping and, in a room, its next message of each kind.
    double NextDue(const Client& c) const {
        double at = c.nextPing;
        if (c.phase == Client::Phase::Ready && !c.lobbyOnly)
            for (int k = 0; k < kKinds; ++k)
                if (Sends(c, k)) at = std::min(at, c.next[k]);
        return at;
    }

    // Something was queued for the client: it is written at the end of this turn.
    void Queued(Client& c) {
        if (c.flushQueued) return;
        c.flushQueued = true;
        toFlush_.push_back(&c);
    }

    // A player waiting to join goes in once its room's master has made the room.
    void MaybeJoin(Client& c) {
        if (c.phase != Client::Phase::Joining || c.place == 0 || c.joinSent ||
            !rooms_[c.room].created)
            return;
        c.joinSent = true;
        SendJoin(c);
    }

    std::string RoomName(const Client& c) {
        return "bench-" + std::to_string(rooms_[c.room].global);
    }

    void Connect(Client& c) {
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const sockaddr_in& addr = addrs_[static_cast<size_t>(c.node)];
        connect(c.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        epoll_event e{EPOLLIN | EPOLLOUT, {.ptr = &c}};
        c.waitingWrite = true;
        epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &e);
    }

    void SetWaiting(Client& c, bool on) {
        if (c.waitingWrite == on) return;
        c.waitingWrite = on;
        epoll_event e{static_cast<uint32_t>(EPOLLIN | (on ? uint32_t(EPOLLOUT) : 0u)), {.ptr = &c}};
        epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &e);
    }

    void Ready(Client& c) {
        if (c.counted) return;
        c.counted = true;
        ++g_ready;
        ScheduleSends(c, Now());
    }

    // The client is in its room (again): a new epoch, its followers start afresh.
    void Entered(Client& c) {
        c.phase = Client::Phase::Ready;
        c.joinSent = false;
        ++c.epoch;
        for (auto& s : c.seq)
            s = 0;
        for (auto& t : c.track)
            t = Track{};
        Room& r = rooms_[c.room];
        if (c.place == 0 && !r.created) {
            r.created = true;
            timers_.push(Timer{Now(), Due::Churn, 0, &r});
            for (Client* m : r.members)
                MaybeJoin(*m);
        }
        if (c.counted) ScheduleSends(c, Now());  // back in the room: its streams resume now
        Ready(c);
    }

    // The TLS handshake, on the non-blocking socket: it goes on at each readiness.
    void Handshake(Client& c) {
        int r = SSL_do_handshake(c.ssl);
        if (r == 1) {
            c.phase = Client::Phase::Upgrading;
            std::string req = BuildWsUpgradeRequest("127.0.0.1", "/", &c.key);
            c.out.insert(c.out.end(), req.begin(), req.end());
            Flush(c);
            return;
        }
        int err = SSL_get_error(c.ssl, r);
        if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ)
            SetWaiting(c, err == SSL_ERROR_WANT_WRITE);
        else
            SetWaiting(c, false);  // failed: the client never gets in, which the run reports
    }

    void OnWritable(Client& c) {
        if (c.phase == Client::Phase::Tls) {
            Handshake(c);
            return;
        }
        if (c.phase == Client::Phase::Connecting) {
            c.waitingWrite = false;
            SetWaiting(c, true);
            SetWaiting(c, false);
            if (o_.relay && o_.tls) {
                c.phase = Client::Phase::Tls;
                c.ssl = SSL_new(o_.tls);
                SSL_set_fd(c.ssl, c.fd);
                SSL_set_connect_state(c.ssl);
                SSL_set_mode(c.ssl,
                             SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
                Handshake(c);
                return;
            } else if (o_.relay) {
                c.phase = Client::Phase::Upgrading;
                std::string req = BuildWsUpgradeRequest("127.0.0.1", "/", &c.key);
                c.out.insert(c.out.end(), req.begin(), req.end());
            } else if (c.lobbyOnly) {
                c.phase = Client::Phase::Ready;
                SendRaw(c, 7, 0, {});
                Ready(c);
            } else {
                c.phase = Client::Phase::Joining;
                if (c.place == 0)
                    SendJoin(c);
                else
                    MaybeJoin(c);
            }
        }
        Flush(c);
    }

    void Flush(Client& c) {
        while (c.outOff < c.out.size()) {
            if (c.ssl) {
                size_t left = std::min<size_t>(c.out.size() - c.outOff, 1 << 30);
                int n = SSL_write(c.ssl, c.out.data() + c.outOff, static_cast<int>(left));
                if (n <= 0) {
                    SetWaiting(c, SSL_get_error(c.ssl, n) == SSL_ERROR_WANT_WRITE);
                    return;
                }
                c.outOff += static_cast<size_t>(n);
                continue;
            }
            ssize_t n = send(c.fd, c.out.data() + c.outOff, c.out.size() - c.outOff, MSG_NOSIGNAL);
            if (n <= 0) {
                SetWaiting(c, n < 0 && errno == EAGAIN);
                return;
            }
            c.outOff += static_cast<size_t>(n);
        }
        c.out.clear();
        c.outOff = 0;
        SetWaiting(c, false);
    }

    template <class F>
    void Send(Client& c, const F& frame) {
        auto bytes = Encode(frame);
        uint8_t header[kMaxWsHeader];
        uint32_t mask = static_cast<uint32_t>(rng_());
        size_t h = WriteWsHeader(header, WsOpcode::Binary, bytes.size(), mask);
        ApplyWsMask(bytes.data(), bytes.size(), mask);
        c.out.insert(c.out.end(), header, header + h);
        c.out.insert(c.out.end(), bytes.begin(), bytes.end());
        Queued(c);
    }

    void SendRaw(Client& c, uint8_t kind, uint32_t arg, const std::vector<uint8_t>& payload) {
        uint32_t len = static_cast<uint32_t>(5 + payload.size());
        size_t at = c.out.size();
        c.out.resize(at + 4 + len);
        uint8_t* p = c.out.data() + at;
        std::memcpy(p, &len, 4);
        p[4] = kind;
        std::memcpy(p + 5, &arg, 4);
        if (!payload.empty()) std::memcpy(p + 9, payload.data(), payload.size());
        Queued(c);
    }

    void SendJoin(Client& c) {
        if (!o_.relay) {
            // In the room once the reply is back: what was on its way before has arrived.
            SendRaw(c, 4, static_cast<uint32_t>(rooms_[c.room].global), {});
        } else if (c.place == 0) {
            Send(c, CreateRoom{RoomName(c), 5, true, true, 0, {}, {}, {}});
        } else {
            Send(c, JoinRoom{RoomName(c)});
        }
    }

    // One player of the room (never the master) leaves; it joins again a second later.
    void Churn(Room& r, double now) {
        if (r.nextChurn == 0)
            r.nextChurn = now + std::uniform_real_distribution<>(0, kChurnInterval)(rng_);
        if (now < r.nextChurn) return;
        r.nextChurn = now + kChurnInterval;
        Client& c = *r.members[1 + rng_() % (kRoomSize - 1)];
        if (c.phase != Client::Phase::Ready) return;
        if (o_.relay)
            Send(c, LeaveRoom{false});
        else
            SendRaw(c, 5, 0, {});
        c.phase = Client::Phase::Away;
        c.rejoinAt = now + kAwaySeconds;
        timers_.push(Timer{c.rejoinAt, Due::Rejoin, 0, &c});
        if (g_measuring) ++stats_.churns;
    }

    void SendDue(Client& c, double now) {
        bool inRoom = c.phase == Client::Phase::Ready && !c.lobbyOnly;
        bool connected = inRoom || c.phase == Client::Phase::Away ||
                         (c.lobbyOnly && c.phase == Client::Phase::Ready);
        if (!connected) return;
        if (c.nextPing == 0)
            c.nextPing = now + std::uniform_real_distribution<>(0, kPingInterval / o_.rate)(rng_);
        if (now >= c.nextPing) {
            c.nextPing = std::max(now, c.nextPing + kPingInterval / o_.rate);
            auto token = static_cast<uint32_t>(NowMicros());
            if (o_.relay)
                Send(c, Ping{token});
            else
                SendRaw(c, 6, token, {});
        }
        if (!inRoom) return;
        for (int k = 0; k < kKinds; ++k) {
            if (!Sends(c, k)) continue;
            if (c.next[k] == 0)
                // The first of each kind at a random point of its own period, as scaled: a
                // phase drawn from the unscaled one would bunch every client's sends together
                // below the game's rates and offer bursts instead of the load.
                c.next[k] = now + std::uniform_real_distribution<>(0, kInterval[k] / o_.rate)(rng_);
            if (now < c.next[k]) continue;
            c.next[k] += kInterval[k] / o_.rate;
            // Fell behind by more than an interval: no burst to catch up.
            if (c.next[k] < now) c.next[k] = now + kInterval[k] / o_.rate;
            int32_t seq = ++c.seq[k];
            Values v{int32_t(c.id), int32_t((k << 16) | (c.epoch & 0xFFFF)), seq, NowMicros()};
            if (k == kStream) {
                v.emplace_back(std::string("bot") + std::to_string(c.place));
                v.emplace_back(std::string("u-") + std::to_string(c.id));
                v.emplace_back(false);
            } else if (k == kMaster) {
                v.emplace_back(false);
            } else if (k == kCall) {
                v.emplace_back(std::string("narwhal"));
            } else if (k == kStrokes) {
                v.emplace_back(picture_.substr(0, kStrokeBatchBytes));
            } else {
                size_t n = rng_() % 5 == 0 ? kBusyPicture : kTypicalPicture;
                v.emplace_back(picture_.substr(0, n));
            }
            auto payload = EncodePayload(v);
            uint32_t own = static_cast<uint32_t>(c.actor) * kViewIdsPerActor + 1;
            if (!o_.relay)
                SendRaw(c, static_cast<uint8_t>(k == kStrokes ? kCall : k), 0, payload);
            else if (k == kStream)
                Send(c, StreamWrite{own, payload});
            else if (k == kMaster)
                Send(c, StreamWrite{kMasterView, payload});
            else
                Send(c, Rpc{own, 1,
                            k == kCall      ? "RPCPlayEmojiForPlayer"
                            : k == kStrokes ? "RPCDrawStrokes"
                                            : "RPCUpdateDrawing",
                            payload});
            if (g_measuring) ++stats_.sent;
        }
    }

    void OnReadable(Client& c) {
        if (c.phase == Client::Phase::Tls) {
            Handshake(c);
            return;
        }
        while (true) {
            if (c.have == c.in.size()) {
                // Unread bytes move to the front only when the buffer is full, so that a
                // picture arriving in many reads is not moved after each of them.
                if (c.begin > 0) {
                    std::memmove(c.in.data(), c.in.data() + c.begin, c.have - c.begin);
                    c.have -= c.begin;
                    c.begin = 0;
                } else {
                    c.in.resize(c.in.size() * 2);
                }
            }
            if (c.ssl) {
                // A record's rest waits inside TLS, not in the socket: read until it wants more.
                size_t space = std::min<size_t>(c.in.size() - c.have, 1 << 30);
                int n = SSL_read(c.ssl, c.in.data() + c.have, static_cast<int>(space));
                if (n <= 0) break;
                c.have += static_cast<size_t>(n);
                continue;
            }
            ssize_t n = read(c.fd, c.in.data() + c.have, c.in.size() - c.have);
            if (n <= 0) break;
            c.have += static_cast<size_t>(n);
            if (c.have < c.in.size()) break;
        }
        size_t used = 0;
        if (o_.relay) {
            if (c.phase == Client::Phase::Upgrading) {
                std::string_view text(reinterpret_cast<char*>(c.in.data()), c.have);
                size_t end = FindHttpHeaderEnd(text, 8192);
                if (end == 0 || end == std::string::npos) return;
                if (!CheckWsUpgradeResponse(text.substr(0, end), c.key, nullptr)) return;
                std::memmove(c.in.data(), c.in.data() + end, c.have - end);
                c.have -= end;
                c.phase = Client::Phase::Hello;
                Send(c, Hello{kProtocolVersion, "pendrix", "1.0", "bot"});
            }
            WsParser::Handler h;
            h.onMessage = [&](Bytes m) { OnRelayFrame(c, m); };
            used = c.begin + c.parser.Feed(c.in.data() + c.begin, c.have - c.begin, h);
        } else {
            used = c.begin;
            while (c.have - used >= 4) {
                uint32_t len;
                std::memcpy(&len, c.in.data() + used, 4);
                if (c.have - used - 4 < len) break;
                const uint8_t* m = c.in.data() + used + 4;
                if (m[0] < kRawRoomKinds)
                    OnDelivery(c, Bytes(m + 5, len - 5));
                else if (m[0] == 4)
                    Entered(c);
                else if (m[0] == 6)
                    OnPong();
                else if (m[0] == 8 && g_measuring)
                    ++stats_.lobbyUpdates;
                used += 4 + len;
            }
        }
        c.begin = used;
        if (c.begin == c.have) c.begin = c.have = 0;
    }

    void OnPong() {
        if (g_measuring) ++stats_.pongs;
    }

    void OnRelayFrame(Client& c, Bytes m) {
        // Deliveries are read by their fixed layout (kind, sender, view, [method], payload):
        // the load generator must not cost more per message than the server it measures.
        if (m.size() > 13 &&
            (m[0] == uint8_t(Kind::RpcCall) || m[0] == uint8_t(Kind::StreamData))) {
            size_t at = 9;
            if (m[0] == uint8_t(Kind::RpcCall)) {
                uint16_t n;
                std::memcpy(&n, m.data() + at, 2);
                at += 2 + n;
            }
            if (m.size() >= at + 4) OnDelivery(c, m.subspan(at + 4));
            return;
        }
        if (!m.empty() && m[0] == uint8_t(Kind::Pong)) {
            OnPong();
            return;
        }
        if (!m.empty() && m[0] == uint8_t(Kind::RoomList)) {
            if (g_measuring) ++stats_.lobbyUpdates;
            return;
        }
        AnyFrame f;
        if (Decode(m, Direction::ToClient, f) != DecodeError::None) return;
        if (std::holds_alternative<Welcome>(f)) {
            if (c.lobbyOnly) {
                Send(c, JoinLobby{});
                c.phase = Client::Phase::Ready;
                Ready(c);
                return;
            }
            c.phase = Client::Phase::Joining;
            if (c.place == 0)
                SendJoin(c);
            else
                MaybeJoin(c);
        } else if (auto* j = std::get_if<JoinedRoom>(&f)) {
            c.actor = j->actor;
            Send(c, Instantiate{static_cast<uint32_t>(c.actor) * kViewIdsPerActor + 1,
                                "NetworkPlayer", 0, 0, 0, 0, EncodePayload({})});
            Entered(c);
        }
    }

    // The stamp: four int values (tag byte, 4 bytes each) after the payload's count byte.
    static bool ReadStamp(Bytes p, int32_t (&stamp)[4]) {
        if (p.size() < 21 || p[0] < 4) return false;
        for (int i = 0; i < 4; ++i) {
            if (p[1 + 5 * i] != uint8_t(ValueTag::Int)) return false;
            std::memcpy(&stamp[i], p.data() + 2 + 5 * i, 4);
        }
        return true;
    }

    void OnDelivery(Client& c, Bytes payload) {
        int32_t stamp[4];
        if (c.phase != Client::Phase::Ready || c.lobbyOnly || !ReadStamp(payload, stamp)) return;
        int sender = stamp[0], kind = stamp[1] >> 16, epoch = stamp[1] & 0xFFFF;
        int32_t seq = stamp[2];
        if (sender / kRoomSize != rooms_[c.room].global || kind < 0 || kind >= kKinds) return;
        Track& t = c.track[sender % kRoomSize];
        bool measuring = g_measuring;
        if (t.epoch != epoch) {
            // A sender first seen since this receiver joined is followed from this message;
            // one that joined again while this receiver was there, from its first.
            bool fresh = t.epoch == -1;
            t.epoch = epoch;
            for (int k = 0; k < kKinds; ++k)
                t.last[k] = fresh ? -1 : 0;
        }
        int32_t& last = t.last[kind];
        if (last == -1) last = seq - 1;
        if (seq <= last) {
            if (measuring) ++stats_.reordered;
        } else if (seq > last + 1 && measuring) {
            (kind == kStream || kind == kMaster ? stats_.skipped : stats_.lost) += seq - last - 1;
        }
        last = std::max(last, seq);
        if (!measuring) return;
        ++stats_.received;
        int64_t micros = NowMicros() - stamp[3];
        size_t bucket =
            std::min<size_t>(kBuckets - 1, static_cast<size_t>(std::max<int64_t>(0, micros) / 10));
        ++stats_.hist[bucket];
        ++stats_.kindHist[kind][bucket];
        ++stats_.kindReceived[kind];
    }

    const Options& o_;
    std::vector<sockaddr_in> addrs_;
    std::mt19937 rng_;
    int ep_ = -1;
    std::vector<Room> rooms_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::vector<Client*> toFlush_;
    std::string picture_;
    Stats stats_;
};

struct Proc {
    double userSeconds = 0;  // in the kernel's ticks (10 ms): coarse over a short run
    double systemSeconds = 0;
    double cpuSeconds = 0;  // from every thread's schedstat: nanoseconds on a core
    double rssMiB = 0;
};

// The nanoseconds that all of a process's threads ran, to the nanosecond (the tick-based user
// and system times in /proc/PID/stat are sampled every 10 ms).
double ScheduledSeconds(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

Proc ReadProc(pid_t pid) {
    Proc p;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    auto close = content.rfind(')');
    if (close == std::string::npos) return p;
    std::istringstream rest(content.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    p.userSeconds = static_cast<double>(utime) / tick;
    p.systemSeconds = static_cast<double>(stime) / tick;
    p.cpuSeconds = ScheduledSeconds(pid);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) p.rssMiB = std::stod(line.substr(6)) / 1024.0;
    return p;
}

// This process's CPU time: a load generator near its cores' limit measures itself.
double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// "2-5,8" -> the cores; false for anything else.
bool ParseCpus(const std::string& list, cpu_set_t& set) {
    CPU_ZERO(&set);
    std::stringstream in(list);
    std::string part;
    bool any = false;
    while (std::getline(in, part, ',')) {
        int a = 0, b = 0;
        if (std::sscanf(part.c_str(), "%d-%d", &a, &b) == 2) {
        } else if (std::sscanf(part.c_str(), "%d", &a) == 1) {
            b = a;
        } else {
            return false;
        }
        for (int i = a; i <= b && i < CPU_SETSIZE; ++i) {
            CPU_SET(i, &set);
            any = true;
        }
    }
    return any;
}

bool Pin(const std::string& list, const char* who) {
    if (list.empty()) return true;
    cpu_set_t set;
    if (!ParseCpus(list, set) || sched_setaffinity(0, sizeof set, &set) != 0) {
        std::fprintf(stderr, "cannot pin the %s to cores %s\n", who, list.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--server")
            o.server = v;
        else if (k == "--server-arg")
            o.serverArgs.push_back(v);
        else if (k == "--mode")
            o.relay = v == "relay";
        else if (k == "--clients")
            o.clients = std::stoi(v);
        else if (k == "--seconds")
            o.seconds = std::stod(v);
        else if (k == "--warmup")
            o.warmup = std::stod(v);
        else if (k == "--threads")
            o.threads = std::stoi(v);
        else if (k == "--server-log")
            o.serverLog = v;
        else if (k == "--rate")
            o.rate = std::stod(v);
        else if (k == "--strokes")
            o.strokes = v == "1";
        else if (k == "--lobby-share")
            o.lobbyShare = std::stod(v);
        else if (k == "--server-cpus")
            o.serverCpus = v;
        else if (k == "--gen-cpus")
            o.genCpus = v;
        else if (k == "--tls") {
            if (v == "1") {
                o.tls = SSL_CTX_new(TLS_client_method());
                SSL_CTX_set_min_proto_version(o.tls, TLS1_2_VERSION);
            }
        } else if (k == "--nodes")
            o.nodes = std::max(1, std::stoi(v));
        else if (k == "--node-cpus") {
            std::stringstream lists(v);
            std::string one;
            while (std::getline(lists, one, ';'))
                o.nodeCpus.push_back(one);
        } else if (k == "--probe")
            o.probe = v;
        else {
            std::fprintf(stderr, "unknown flag %s\n", k.c_str());
            return 2;
        }
    }
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    signal(SIGPIPE, SIG_IGN);

    std::vector<pid_t> pids;
    std::vector<sockaddr_in> addrs;
    for (int node = 1; node <= o.nodes; ++node) {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        std::string cpus = o.serverCpus;
        if (static_cast<size_t>(node) <= o.nodeCpus.size()) cpus = o.nodeCpus[node - 1];
        std::vector<std::string> argv{o.server, "--listen", "127.0.0.1:0"};
        for (std::string a : o.serverArgs) {
            for (size_t at; (at = a.find("{node}")) != std::string::npos;)
                a.replace(at, 6, std::to_string(node));
            argv.push_back(a);
        }
        std::string log = o.serverLog;
        if (o.nodes > 1 && log != "/dev/null") log += "." + std::to_string(node);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(logFd, 2);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!Pin(cpus, "server")) _exit(126);
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        close(fds[0]);
        auto colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
            std::fprintf(stderr, "server %d did not start: %s\n", node, line.c_str());
            for (pid_t p : pids)
                kill(p, SIGKILL);
            kill(pid, SIGKILL);
            return 1;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(line.substr(colon + 1))));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addrs.push_back(addr);
        pids.push_back(pid);
    }
    if (!Pin(o.genCpus, "load generator")) return 1;
    auto readAll = [&pids] {
        Proc sum;
        for (pid_t p : pids) {
            Proc one = ReadProc(p);
            sum.userSeconds += one.userSeconds;
            sum.systemSeconds += one.systemSeconds;
            sum.cpuSeconds += one.cpuSeconds;
            sum.rssMiB += one.rssMiB;
        }
        return sum;
    };
    Proc base = readAll();

    int lobby = static_cast<int>(std::lround(o.clients * o.lobbyShare));
    int rooms = (o.clients - lobby) / kRoomSize;
    int total = rooms * kRoomSize + lobby;
    std::vector<std::unique_ptr<Worker>> workers;
    int per = (rooms + o.threads - 1) / o.threads, first = 0;
    int lobbyPer = (lobby + o.threads - 1) / o.threads, firstLobby = 0;
    for (int t = 0; t < o.threads && (first < rooms || firstLobby < lobby); ++t) {
        int count = std::min(per, rooms - first);
        int lobbyCount = std::min(lobbyPer, lobby - firstLobby);
        workers.push_back(std::make_unique<Worker>(o, addrs, first, count,
                                                   rooms * kRoomSize + firstLobby, lobbyCount, t));
        first += count;
        firstLobby += lobbyCount;
    }
    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back([&w] { w->Run(); });
    double setupEnd = Now() + 60;
    while (g_ready < total && Now() < setupEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_ready < total) {
        std::fprintf(stderr, "only %d of %d clients got in\n", g_ready.load(), total);
        g_stop = true;
        for (auto& t : threads)
            t.join();
        for (pid_t p : pids)
            kill(p, SIGKILL);
        return 1;
    }
    g_traffic = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
    Proc start = readAll();
    double genStart = SelfCpuSeconds();
    double t0 = Now();
    g_measuring = true;
    pid_t probe = -1;
    if (!o.probe.empty()) {
        probe = fork();
        if (probe == 0) {
            setenv("PROBE_PID", std::to_string(pids.front()).c_str(), 1);
            setenv("PROBE_SECONDS", std::to_string(o.seconds).c_str(), 1);
            execl("/bin/sh", "sh", "-c", o.probe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    Proc end = readAll();
    double genCpu = SelfCpuSeconds() - genStart;
    double window = Now() - t0;
    g_traffic = false;
    if (probe > 0) {
        int status;
        waitpid(probe, &status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // what is in flight arrives
    // Deliveries are counted until here, so the server's CPU is too: a server that fell behind
    // pays for the backlog it drains, rather than being credited with it for free.
    Proc drained = readAll();
    double measured = Now() - t0;
    g_measuring = false;
    g_stop = true;
    for (auto& t : threads)
        t.join();

    Stats sum;
    for (auto& w : workers) {
        w->CountTrailingLosses();
        Stats& s = w->stats();
        sum.received += s.received;
        sum.sent += s.sent;
        sum.lost += s.lost;
        sum.trailing += s.trailing;
        sum.reordered += s.reordered;
        sum.skipped += s.skipped;
        sum.pongs += s.pongs;
        sum.lobbyUpdates += s.lobbyUpdates;
        sum.churns += s.churns;
        for (size_t i = 0; i < kBuckets; ++i)
            sum.hist[i] += s.hist[i];
        for (int k = 0; k < kKinds; ++k) {
            sum.kindReceived[k] += s.kindReceived[k];
            for (size_t i = 0; i < kBuckets; ++i)
                sum.kindHist[k][i] += s.kindHist[k][i];
        }
    }
    auto percentileOf = [](const std::vector<uint32_t>& hist, uint64_t count, double q) {
        uint64_t n = 0, want = static_cast<uint64_t>(std::ceil(q * static_cast<double>(count)));
        for (size_t i = 0; i < kBuckets; ++i)
            if ((n += hist[i]) >= want) return (static_cast<double>(i) + 0.5) * 0.01;
        return 2000.0;
    };
    auto percentile = [&](double q) { return percentileOf(sum.hist, sum.received, q); };
    auto kindP99 = [&](int k) { return percentileOf(sum.kindHist[k], sum.kindReceived[k], 0.99); };
    double user = drained.userSeconds - start.userSeconds;
    double cpu = drained.cpuSeconds - start.cpuSeconds;
    double busy = end.cpuSeconds - start.cpuSeconds;  // over the traffic alone
    double perThousand = (end.rssMiB - base.rssMiB) / (o.clients / 1000.0);
    auto rx = static_cast<double>(sum.received);
    std::printf(
        "mode=%s tls=%d nodes=%d clients=%d rate=%.2f window_s=%.1f measured_s=%.1f sent=%llu "
        "deliveries=%llu server_cpu_s=%.3f cores=%.2f deliveries_per_cpu_s=%.0f "
        "cpu_us_per_delivery=%.4f user_us_per_delivery=%.3f p50_ms=%.2f p99_ms=%.2f "
        "p999_ms=%.2f lost=%llu trailing_lost=%llu reordered=%llu stream_skipped=%llu "
        "pongs=%llu lobby_updates=%llu churns=%llu rss_MiB=%.1f MiB_per_1000=%.1f "
        "gen_cores=%.2f p99_stream_ms=%.2f p99_master_ms=%.2f p99_call_ms=%.2f "
        "p99_picture_ms=%.2f strokes=%d p99_strokes_ms=%.2f\n",
        o.relay ? "relay" : "raw", o.tls ? 1 : 0, o.nodes, o.clients, o.rate, window, measured,
        static_cast<unsigned long long>(sum.sent), static_cast<unsigned long long>(sum.received),
        cpu, busy / window, cpu > 0 ? rx / cpu : 0.0, rx > 0 ? cpu * 1e6 / rx : 0.0,
        rx > 0 ? user * 1e6 / rx : 0.0, percentile(0.5), percentile(0.99), percentile(0.999),
        static_cast<unsigned long long>(sum.lost), static_cast<unsigned long long>(sum.trailing),
        static_cast<unsigned long long>(sum.reordered),
        static_cast<unsigned long long>(sum.skipped), static_cast<unsigned long long>(sum.pongs),
        static_cast<unsigned long long>(sum.lobbyUpdates),
        static_cast<unsigned long long>(sum.churns), end.rssMiB, perThousand, genCpu / window,
        kindP99(kStream), kindP99(kMaster), kindP99(kCall), kindP99(kPicture), o.strokes ? 1 : 0,
        kindP99(kStrokes));
    for (pid_t p : pids)
        kill(p, SIGTERM);
    for (pid_t p : pids) {
        int status;
        waitpid(p, &status, 0);
    }
    return 0;
}
