// Load generator for the relay benchmark: rooms of 5 clients with the game's traffic, against
// pendrix-relay (WebSocket, the relay protocol) or the raw-TCP reference server (the same
// payloads, length-prefixed). It starts the server as a child process, so the two never share
// a process, and measures the server's CPU time and memory from /proc.
//
// Traffic per client: a state stream of 7 values at 10 per second, a remote call to the
// others about once a second, and per room one picture text of 40-60 KB every 3 seconds.
// Every message carries its sender's sequence number and send time, so each receiver measures
// the delivery latency and checks that nothing of a sender is lost or reordered (stream values
// that the relay let a slow receiver skip are counted apart).
//
//   relay_loadgen --server PATH [--server-arg A ...] --mode relay|raw --clients N
//                 [--seconds S] [--warmup W] [--threads T] [--rate R]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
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
enum Traffic { kStream = 0, kCall = 1, kPicture = 2 };

struct Options {
    std::string server;
    std::vector<std::string> serverArgs;
    bool relay = true;
    int clients = 1000;
    double seconds = 10;
    double warmup = 3;
    int threads = 4;
    double rate = 1;
    std::string serverLog = "/dev/null";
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
    uint64_t received = 0;
    uint64_t sent = 0;
    uint64_t lost = 0;
    uint64_t reordered = 0;
    uint64_t skipped = 0;
    std::vector<uint32_t> hist = std::vector<uint32_t>(kBuckets);
};

struct Client {
    int fd = -1;
    int room = 0;
    int place = 0;  // 0..4; place 0 creates the room and sends the pictures
    int actor = 0;
    enum class Phase { Connecting, Upgrading, Hello, Joining, Ready } phase = Phase::Connecting;
    std::string key;
    std::vector<uint8_t> in = std::vector<uint8_t>(16 * 1024);
    size_t have = 0;
    WsParser parser{WsParser::Role::Client, kMaxMessageBytes};
    std::vector<uint8_t> out;
    size_t outOff = 0;
    bool waitingWrite = false;
    bool joinSent = false;
    double next[3] = {0, 0, 0};
    int32_t seq[3] = {0, 0, 0};
    int32_t last[3][kRoomSize + 2] = {};  // by sender actor
};

struct Room {
    bool created = false;
    Client* members[kRoomSize] = {};
};

class Worker {
  public:
    Worker(const Options& o, sockaddr_in addr, int firstRoom, int rooms, int index)
        : o_(o), addr_(addr), rng_(index + 1) {
        for (int r = 0; r < rooms; ++r) {
            rooms_.emplace_back();
            for (int p = 0; p < kRoomSize; ++p) {
                auto c = std::make_unique<Client>();
                c->room = firstRoom + r;
                c->place = p;
                rooms_.back().members[p] = c.get();
                clients_.push_back(std::move(c));
            }
        }
        picture_.resize(60000);
        static const char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (auto& ch : picture_)
            ch = kAlphabet[rng_() % 64];
    }

    void Run() {
        ep_ = epoll_create1(0);
        for (auto& c : clients_)
            Connect(*c);
        std::vector<epoll_event> events(4096);
        while (!g_stop) {
            int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 1);
            for (int i = 0; i < n; ++i) {
                Client& c = *static_cast<Client*>(events[i].data.ptr);
                if (events[i].events & EPOLLOUT) OnWritable(c);
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) OnReadable(c);
            }
            double now = Now();
            for (auto& r : rooms_)
                for (Client* c : r.members) {
                    if (c->phase == Client::Phase::Joining && c->actor == 0 && c->place > 0 &&
                        r.created && !c->joinSent) {
                        c->joinSent = true;
                        Send(*c, JoinRoom{RoomName(c->room)});
                    }
                    if (g_traffic && c->phase == Client::Phase::Ready) SendDue(*c, now);
                    if (!c->out.empty() && !c->waitingWrite) Flush(*c);
                }
        }
    }

    // After the traffic stopped and drained: what never arrived of each sender's last values.
    void CountTrailingLosses() {
        for (auto& r : rooms_)
            for (Client* rx : r.members)
                for (Client* tx : r.members) {
                    if (rx == tx) continue;
                    int a = Actor(*tx);
                    for (int k : {kCall, kPicture})
                        if (rx->last[k][a] < tx->seq[k]) stats_.lost += tx->seq[k] - rx->last[k][a];
                }
    }
    Stats& stats() { return stats_; }

  private:
    std::string RoomName(int room) { return "bench-" + std::to_string(room); }
    int Actor(const Client& c) { return o_.relay ? c.actor : c.place + 1; }

    void Connect(Client& c) {
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connect(c.fd, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_);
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

    void OnWritable(Client& c) {
        if (c.phase == Client::Phase::Connecting) {
            c.waitingWrite = false;
            SetWaiting(c, true);
            SetWaiting(c, false);
            if (o_.relay) {
                c.phase = Client::Phase::Upgrading;
                std::string req = BuildWsUpgradeRequest("127.0.0.1", "/", &c.key);
                c.out.insert(c.out.end(), req.begin(), req.end());
            } else {
                c.phase = Client::Phase::Ready;
                SendRaw(c, 4, {});
                ++g_ready;
            }
        }
        Flush(c);
    }

    void Flush(Client& c) {
        while (c.outOff < c.out.size()) {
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
    }

    void SendRaw(Client& c, uint8_t kind, const std::vector<uint8_t>& payload) {
        uint32_t len = static_cast<uint32_t>(9 + payload.size());
        uint32_t sender = 0, room = static_cast<uint32_t>(c.room);
        size_t at = c.out.size();
        c.out.resize(at + 4 + len);
        uint8_t* p = c.out.data() + at;
        std::memcpy(p, &len, 4);
        p[4] = kind;
        std::memcpy(p + 5, &sender, 4);
        std::memcpy(p + 9, &room, 4);
        std::memcpy(p + 13, payload.data(), payload.size());
    }

    void SendDue(Client& c, double now) {
        static const double kInterval[3] = {0.1, 1.0, 3.0};
        for (int k : {kStream, kCall, kPicture}) {
            if (k == kPicture && c.place != 0) continue;
            if (c.next[k] == 0)
                c.next[k] = now + std::uniform_real_distribution<>(0, kInterval[k])(rng_);
            if (now < c.next[k]) continue;
            c.next[k] += kInterval[k] / o_.rate;
            if (c.next[k] < now) c.next[k] = now;  // fell behind: no burst to catch up
            int32_t seq = ++c.seq[k];
            Values v;
            if (k == kStream) {
                v = {std::string("bot") + std::to_string(c.place),
                     std::string("u-") + std::to_string(c.room),
                     seq,
                     NowMicros(),
                     int32_t(Actor(c)),
                     false,
                     true};
            } else if (k == kCall) {
                v = {seq, NowMicros(), std::string("narwhal")};
            } else {
                size_t n = 40000 + rng_() % 20001;
                v = {seq, NowMicros(), picture_.substr(0, n)};
            }
            auto payload = EncodePayload(v);
            uint32_t view = static_cast<uint32_t>(Actor(c)) * kViewIdsPerActor + 1;
            if (!o_.relay)
                SendRaw(c, static_cast<uint8_t>(k), payload);
            else if (k == kStream)
                Send(c, StreamWrite{view, payload});
            else
                Send(c, Rpc{view, 1, k == kCall ? "RPCPlayEmojiForPlayer" : "RPCUpdateDrawing",
                            payload});
            if (g_measuring) ++stats_.sent;
        }
    }

    void OnReadable(Client& c) {
        while (true) {
            if (c.have == c.in.size()) c.in.resize(c.in.size() * 2);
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
            used = c.parser.Feed(c.in.data(), c.have, h);
        } else {
            while (c.have - used >= 4) {
                uint32_t len;
                std::memcpy(&len, c.in.data() + used, 4);
                if (c.have - used - 4 < len) break;
                const uint8_t* m = c.in.data() + used + 4;
                int32_t sender;
                std::memcpy(&sender, m + 1, 4);
                OnDelivery(c, m[0], sender, Bytes(m + 9, len - 9));
                used += 4 + len;
            }
        }
        std::memmove(c.in.data(), c.in.data() + used, c.have - used);
        c.have -= used;
    }

    void OnRelayFrame(Client& c, Bytes m) {
        // Deliveries are read by their fixed layout (kind, sender, view, [method], payload):
        // the load generator must not cost more per message than the server it measures.
        if (m.size() > 13 &&
            (m[0] == uint8_t(Kind::RpcCall) || m[0] == uint8_t(Kind::StreamData))) {
            int32_t sender;
            std::memcpy(&sender, m.data() + 1, 4);
            size_t at = 9;
            int kind = kStream;
            if (m[0] == uint8_t(Kind::RpcCall)) {
                uint16_t n;
                std::memcpy(&n, m.data() + at, 2);
                kind = n == 16 ? kPicture : kCall;  // "RPCUpdateDrawing"
                at += 2 + n;
            }
            OnDelivery(c, kind, sender, m.subspan(at + 4));
            return;
        }
        AnyFrame f;
        if (Decode(m, Direction::ToClient, f) != DecodeError::None) return;
        if (std::holds_alternative<Welcome>(f)) {
            c.phase = Client::Phase::Joining;
            if (c.place == 0) Send(c, CreateRoom{RoomName(c.room), 5, true, true, 0, {}, {}, {}});
        } else if (auto* j = std::get_if<JoinedRoom>(&f)) {
            c.actor = j->actor;
            Send(c, Instantiate{static_cast<uint32_t>(c.actor) * kViewIdsPerActor + 1,
                                "NetworkPlayer", 0, 0, 0, 0, EncodePayload({})});
            c.phase = Client::Phase::Ready;
            if (c.place == 0) rooms_[RoomIndex(c)].created = true;
            ++g_ready;
        }
    }
    size_t RoomIndex(const Client& c) {
        for (size_t i = 0; i < rooms_.size(); ++i)
            if (rooms_[i].members[c.place] == &c) return i;
        return 0;
    }

    // The sequence number and send time: for a stream after its two texts, for a call first.
    static bool ReadStamp(int kind, Bytes p, int32_t& seq, int32_t& sent) {
        size_t at = 1;
        if (kind == kStream)
            for (int i = 0; i < 2; ++i) {
                uint32_t n;
                if (p.size() < at + 5) return false;
                std::memcpy(&n, p.data() + at + 1, 4);
                at += 5 + n;
            }
        if (p.size() < at + 10) return false;
        std::memcpy(&seq, p.data() + at + 1, 4);
        std::memcpy(&sent, p.data() + at + 6, 4);
        return true;
    }

    void OnDelivery(Client& c, int kind, int32_t sender, Bytes payload) {
        int32_t seq, sent;
        if (sender < 1 || sender > kRoomSize + 1 || !ReadStamp(kind, payload, seq, sent)) return;
        int32_t& last = c.last[kind][sender];
        bool measuring = g_measuring;
        if (seq <= last) {
            if (measuring) ++stats_.reordered;
        } else if (seq > last + 1 && last != 0 && measuring) {
            (kind == kStream ? stats_.skipped : stats_.lost) += seq - last - 1;
        }
        last = std::max(last, seq);
        if (!measuring) return;
        ++stats_.received;
        int64_t micros = NowMicros() - sent;
        size_t bucket =
            std::min<size_t>(kBuckets - 1, static_cast<size_t>(std::max<int64_t>(0, micros) / 10));
        ++stats_.hist[bucket];
    }

    const Options& o_;
    sockaddr_in addr_;
    std::mt19937 rng_;
    int ep_ = -1;
    std::vector<Room> rooms_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::string picture_;
    Stats stats_;
};

struct Proc {
    double cpuSeconds = 0;
    double rssMiB = 0;
    uint64_t writes = 0;  // write system calls
    uint64_t reads = 0;
};

Proc ReadProc(pid_t pid) {
    Proc p;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    auto close = content.rfind(')');
    std::istringstream rest(content.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    p.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    uint64_t value;
    while (io >> key >> value) {
        if (key == "syscw:") p.writes = value;
        if (key == "syscr:") p.reads = value;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) p.rssMiB = std::stod(line.substr(6)) / 1024.0;
    return p;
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
    }
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    signal(SIGPIPE, SIG_IGN);

    int fds[2];
    if (pipe(fds) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open(o.serverLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(devnull, 2);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<char*> args{const_cast<char*>(o.server.c_str()), const_cast<char*>("--listen"),
                                const_cast<char*>("127.0.0.1:0")};
        for (auto& a : o.serverArgs)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n')
        line += ch;
    auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
        std::fprintf(stderr, "server did not start: %s\n", line.c_str());
        return 1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(line.substr(colon + 1))));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Proc base = ReadProc(pid);

    int rooms = o.clients / kRoomSize;
    std::vector<std::unique_ptr<Worker>> workers;
    int per = (rooms + o.threads - 1) / o.threads, first = 0;
    for (int t = 0; t < o.threads && first < rooms; ++t) {
        int count = std::min(per, rooms - first);
        workers.push_back(std::make_unique<Worker>(o, addr, first, count, t));
        first += count;
    }
    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back([&w] { w->Run(); });
    double setupEnd = Now() + 60;
    while (g_ready < rooms * kRoomSize && Now() < setupEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_ready < rooms * kRoomSize) {
        std::fprintf(stderr, "only %d of %d clients got into rooms\n", g_ready.load(),
                     rooms * kRoomSize);
        g_stop = true;
        for (auto& t : threads)
            t.join();
        kill(pid, SIGKILL);
        return 1;
    }
    g_traffic = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
    Proc start = ReadProc(pid);
    double t0 = Now();
    g_measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    Proc end = ReadProc(pid);
    double window = Now() - t0;
    g_traffic = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // what is in flight arrives
    g_measuring = false;
    g_stop = true;
    for (auto& t : threads)
        t.join();

    Stats total;
    for (auto& w : workers) {
        w->CountTrailingLosses();
        Stats& s = w->stats();
        total.received += s.received;
        total.sent += s.sent;
        total.lost += s.lost;
        total.reordered += s.reordered;
        total.skipped += s.skipped;
        for (size_t i = 0; i < kBuckets; ++i)
            total.hist[i] += s.hist[i];
    }
    auto percentile = [&](double q) {
        uint64_t n = 0,
                 want = static_cast<uint64_t>(std::ceil(q * static_cast<double>(total.received)));
        for (size_t i = 0; i < kBuckets; ++i)
            if ((n += total.hist[i]) >= want) return (static_cast<double>(i) + 0.5) * 0.01;
        return 2000.0;
    };
    double cpu = end.cpuSeconds - start.cpuSeconds;
    double perThousand = (end.rssMiB - base.rssMiB) / (o.clients / 1000.0);
    std::printf(
        "mode=%s clients=%d rate=%.1f window_s=%.1f sent=%llu deliveries=%llu server_cpu_s=%.2f "
        "cores=%.2f deliveries_per_cpu_s=%.0f p50_ms=%.2f p99_ms=%.2f rss_MiB=%.1f "
        "MiB_per_1000=%.1f lost=%llu reordered=%llu stream_skipped=%llu "
        "deliveries_per_write=%.2f\n",
        o.relay ? "relay" : "raw", o.clients, o.rate, window,
        static_cast<unsigned long long>(total.sent),
        static_cast<unsigned long long>(total.received), cpu, cpu / window,
        cpu > 0 ? static_cast<double>(total.received) / cpu : 0.0, percentile(0.5),
        percentile(0.99), end.rssMiB, perThousand, static_cast<unsigned long long>(total.lost),
        static_cast<unsigned long long>(total.reordered),
        static_cast<unsigned long long>(total.skipped),
        static_cast<double>(total.received) /
            static_cast<double>(std::max<uint64_t>(1, end.writes - start.writes)));
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    return 0;
}
