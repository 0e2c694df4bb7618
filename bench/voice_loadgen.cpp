// Load generator for the voice benchmark: rooms of 5 voice clients, two of each talking at
// once (one 20 ms audio frame of 70 bytes every 20 ms each, about 28 kbit/s), against
// pendrix-relay's voice rooms (WebSocket, the relay protocol) or the raw-TCP reference server
// of the relay benchmark fanning out the same frames. The server runs as a child process
// pinned to its cores, the generator on others; the server's CPU time and memory come from
// /proc. Each frame carries its send time: a receiver's latency is what the server added on
// loopback (both ends on one clock).
//
// Losses: a frame sent while the measurement runs is marked in its payload; the talkers go on
// talking for --drain seconds after it ends, so that what is still on its way can arrive, and
// every marked frame that did not reach each of the sender's 4 room mates by then is lost. The
// latency percentiles are over the marked frames, the late ones included.
//
// Voice clients need a pass from the game relay; here the generator signs its own with the
// secret it hands the relay (--voice-secret-file), as a game relay in front of it would.
//
//   voice_loadgen --server PATH --mode relay|raw [--clients 1000] [--talkers 2] [--seconds 10]
//                 [--warmup 2] [--drain 1] [--threads 2] [--server-cpus LIST]
//                 [--gen-cpus LIST] [--server-arg A ...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/websocket.h"
#include "server/relay/voice_room.h"

using namespace pendrix::protocol;

namespace {

// Starts a voice server as a child process, loads it from several Worker threads and prints
// throughput, latency, loss and CPU use. Each Worker owns whole rooms, with its own sockets, epoll
// instance and Stats, so clients are handled without locks; the threads share just three atomics.
// main waits until g_ready counts every client, lets the load warm up, raises g_measuring for the
// measured time, drains, sets g_stop, and reads the Stats after joining the threads.
constexpr int kRoomSize = 5;
// The first 8 bytes hold the send time as a double and the ninth says whether the frame was sent
// during the measurement; the rest is filler.
constexpr size_t kFrameBytes = 70;
constexpr double kFrameSeconds = 0.02;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Options {
    std::string server, mode = "relay", serverCpus, genCpus;
    std::vector<std::string> serverArgs;
    int clients = 1000, talkers = 2, threads = 2;
    double seconds = 10, warmup = 2, drain = 1;
};

// Raised and lowered by main, read by the workers as they send and receive.
std::atomic<bool> g_measuring{false};
std::atomic<bool> g_stop{false};
// Clients that are in their room. It is also the starting gate: talkers stay silent until it
// reaches the number of clients.
std::atomic<int> g_ready{0};

// One connection and its progress. Relay clients pass through Upgrading, Hello, Joining and Ready;
// raw ones start at Joining, as they have no handshake. out holds bytes waiting for Flush.
struct Client {
    int fd = -1;
    int room = 0, place = 0;
    bool talker = false;
    enum class Phase { Upgrading, Hello, Joining, Ready } phase = Phase::Upgrading;
    std::string key;
    WsParser parser{WsParser::Role::Client, 1 << 20};
    std::vector<uint8_t> in, out;
    // The bytes at the front of in that are filled; in.size() is the room available.
    size_t have = 0;
    // When the next frame is due; 0 means that the talker has no slot yet.
    double nextSend = 0;
    uint16_t seq = 0;
};

// Each Worker fills its own on its own thread, and main adds them up once the threads have ended.
struct Stats {
    uint64_t deliveries = 0;  // frames that arrived while measuring
    uint64_t sent = 0;        // frames sent while measuring, times the receivers they are for
    uint64_t arrived = 0;     // of those, the ones that arrived (by the end of the drain)
    std::vector<float> latencyMs;
};

class Worker {
  public:
    // Takes the rooms from firstRoom up to firstRoom + rooms, with all their places. It keeps a
    // reference to o, which has to outlive it.
    Worker(const Options& o, int port, std::string secret, int firstRoom, int rooms)
        : o_(o), port_(port), secret_(std::move(secret)), rng_(static_cast<uint32_t>(firstRoom)) {
        relay_ = o.mode == "relay";
        ep_ = epoll_create1(0);
        for (int r = firstRoom; r < firstRoom + rooms; ++r)
            for (int p = 0; p < kRoomSize; ++p) {
                // Held by pointer, because epoll keeps the address of each Client and it must not
                // move when the vector grows.
                auto c = std::make_unique<Client>();
                c->room = r;
                c->place = p;
                c->talker = p < o.talkers;
                c->in.resize(1 << 12);  // grows when a read fills it
                clients_.push_back(std::move(c));
            }
    }
    Stats& stats() { return stats_; }
    size_t size() const { return clients_.size(); }

    void Run() {
        for (auto& c : clients_)
            Open(*c);
        std::vector<epoll_event> events(256);
        while (!g_stop) {
            // Waits 1 ms at most, so that talkers get their turn on time even when nothing
            // arrives.
            int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 1);
            for (int i = 0; i < n; ++i)
                Read(*static_cast<Client*>(events[i].data.ptr));
            double now = Now();
            for (auto& c : clients_) {
                if (c->phase == Client::Phase::Ready && c->talker && g_ready == o_.clients &&
                    now >= c->nextSend) {
                    // The first turn just draws a random offset within 20 ms, so the talkers do
                    // not all send in step; the first frame follows 20 to 40 ms after it.
                    if (c->nextSend == 0)
                        c->nextSend =
                            now + std::uniform_real_distribution<>(0, kFrameSeconds)(rng_);
                    else
                        SendVoice(*c, now);
                    // Counts on from the due time, not from now: a worker that runs late catches
                    // up, one frame per pass, and the offered rate stays at 50 frames a second.
                    c->nextSend += kFrameSeconds;
                }
                // Runs for every client on each pass, so it also sends the replies queued by Read
                // and what an earlier send left over.
                Flush(*c);
            }
        }
    }

  private:
    void Open(Client& c) {
        c.fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // Without this, small frames could be held back to be merged, and the wait would show up
        // as server latency.
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("connect");
            std::exit(1);
        }
        // Set after connect, which may block here; from now on Read and Flush stop when the socket
        // has nothing more to give or take.
        fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        epoll_event e{EPOLLIN, {.ptr = &c}};
        epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &e);
        if (relay_) {
            std::string req = BuildWsUpgradeRequest("127.0.0.1", "/", &c.key);
            c.out.insert(c.out.end(), req.begin(), req.end());
        } else {
            // The raw server has no handshake. Place 0 asks for the room at once, and the others
            // wait until Joined sends their requests.
            c.phase = Client::Phase::Joining;
            if (c.place == 0) SendRaw(c, 4, static_cast<uint32_t>(c.room), {});
        }
        Flush(c);
    }

    void Flush(Client& c) {
        size_t off = 0;
        while (off < c.out.size()) {
            // MSG_NOSIGNAL makes a closed connection an error return; otherwise SIGPIPE would end
            // the process.
            ssize_t n = send(c.fd, c.out.data() + off, c.out.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;  // loopback buffers are large; what is left goes next turn
            off += static_cast<size_t>(n);
        }
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<long>(off));
    }

    // Queues a frame as one binary WebSocket message. A client has to mask what it sends, so the
    // header carries a fresh mask and the body is masked with the same one. Flush does the
    // sending.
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

    void SendRaw(Client& c, uint8_t kind, uint32_t arg, const std::vector<uint8_t>& payload) {
        // The length covers the kind, the argument and the payload, but not itself: a voice frame
        // has 5 + 70 = 75 and takes 79 bytes on the wire. Integers are in the machine's byte
        // order.
        uint32_t len = static_cast<uint32_t>(5 + payload.size());
        uint8_t head[9];
        std::memcpy(head, &len, 4);
        head[4] = kind;
        std::memcpy(head + 5, &arg, 4);
        c.out.insert(c.out.end(), head, head + 9);
        c.out.insert(c.out.end(), payload.begin(), payload.end());
    }

    void SendVoice(Client& c, double now) {
        std::vector<uint8_t> payload(kFrameBytes, 0x5A);
        std::memcpy(payload.data(), &now, sizeof now);
        payload[sizeof now] = g_measuring ? 1 : 0;
        // Counts one frame for each of the other 4 in the room, to match arrived, which grows once
        // per receiver.
        if (g_measuring) stats_.sent += kRoomSize - 1;
        // seq has 16 bits and wraps to 0 after 65536 frames, about 22 minutes of talk.
        if (relay_)
            Send(c, VoiceSend{c.seq++, Bytes(payload)});
        else
            SendRaw(c, 0, c.seq++, payload);
    }

    void Join(Client& c, uint8_t op) {
        pendrix::relay::VoicePass pass{"room" + std::to_string(c.room), 1, c.place + 1, 0xFFFFFFF0u,
                                       ""};
        // The mac is made from the pass, so it comes after the other fields are set, and with the
        // same secret that main wrote to the relay's file.
        pass.mac = pendrix::relay::SignVoicePass(secret_, pass);
        Send(c, VoiceJoin{op, pass.room, pass.epoch, pass.actor, pass.expires, pass.mac});
    }

    // Searching this worker's own clients is enough, because a room is not split between workers.
    Client* Creator(const Client& c) {
        for (auto& o : clients_)
            if (o->room == c.room && o->place == 0) return o.get();
        return nullptr;
    }

    void Joined(Client& c) {
        c.phase = Client::Phase::Ready;
        ++g_ready;
        if (c.place != 0) return;
        // The creator is in, so room mates already waiting in Joining can ask now. Those whose
        // Welcome comes later find the creator Ready in Read and join there; between them, the two
        // paths cover both orders and each client asks once.
        for (auto& o : clients_)
            if (o->room == c.room && o->place != 0 && o->phase == Client::Phase::Joining) {
                if (relay_)
                    Join(*o, op_kind::kJoin);
                else
                    SendRaw(*o, 4, static_cast<uint32_t>(o->room), {});
            }
    }

    void OnAudio(Bytes payload) {
        if (payload.size() <= sizeof(double)) return;
        // Counts whatever arrives during the measurement, marked or not, for the throughput. The
        // marked frames below count whenever they arrive, the drain included, for loss and
        // latency.
        if (g_measuring) ++stats_.deliveries;
        if (payload[sizeof(double)] != 1) return;
        double sent;
        std::memcpy(&sent, payload.data(), sizeof sent);
        ++stats_.arrived;
        stats_.latencyMs.push_back(static_cast<float>((Now() - sent) * 1000));
    }

    void Read(Client& c) {
        while (true) {
            // Doubles the buffer when it is full, from 4096 to 8192 and so on; a recv with no
            // space left would return 0 and look like a closed connection.
            if (c.have == c.in.size()) c.in.resize(c.in.size() * 2);
            ssize_t n = recv(c.fd, c.in.data() + c.have, c.in.size() - c.have, 0);
            if (n <= 0) break;
            c.have += static_cast<size_t>(n);
        }
        size_t used = 0;
        if (relay_) {
            if (c.phase == Client::Phase::Upgrading) {
                std::string_view text(reinterpret_cast<char*>(c.in.data()), c.have);
                size_t end = FindHttpHeaderEnd(text, 8192);
                // While the response head is not complete, the bytes stay in c.in and the next
                // read adds to them.
                if (end == 0 || end == std::string::npos) return;
                // WebSocket frames may have come in the same read, right behind the head, so
                // parsing goes on from here.
                used = end;
                c.phase = Client::Phase::Hello;
                Send(c, Hello{kProtocolVersion, "pendrix", "1.0", "voice"});
            }
            WsParser::Handler h;
            h.onMessage = [&](Bytes m) {
                AnyFrame f;
                if (Decode(m, Direction::ToClient, f) != DecodeError::None) return;
                if (std::holds_alternative<Welcome>(f)) {
                    c.phase = Client::Phase::Joining;
                    Client* creator = Creator(c);
                    if (c.place == 0)
                        Join(c, op_kind::kCreate);
                    else if (creator && creator->phase == Client::Phase::Ready)
                        Join(c, op_kind::kJoin);
                } else if (std::holds_alternative<VoiceJoined>(f)) {
                    Joined(c);
                } else if (auto* d = std::get_if<VoiceData>(&f)) {
                    OnAudio(d->payload);
                } else if (auto* failed = std::get_if<OpFailed>(&f)) {
                    // This client does not become Ready, so main gives up after its 60 s limit.
                    std::fprintf(stderr, "join failed: %.*s\n", int(failed->message.size()),
                                 failed->message.data());
                }
            };
            used += c.parser.Feed(c.in.data() + used, c.have - used, h);
        } else {
            while (c.have - used >= 4) {
                uint32_t len;
                std::memcpy(&len, c.in.data() + used, 4);
                // The message is not all here yet: it stays in the buffer for the next read.
                if (c.have - used - 4 < len) break;
                const uint8_t* m = c.in.data() + used + 4;
                if (m[0] == 0)
                    OnAudio(Bytes(m + 5, len - 5));
                else if (m[0] == 4)
                    Joined(c);
                used += 4 + len;
            }
        }
        // Moves the unfinished rest to the front. The ranges can overlap, hence memmove.
        std::memmove(c.in.data(), c.in.data() + used, c.have - used);
        c.have -= used;
    }

    const Options& o_;
    int port_;
    std::string secret_;
    std::mt19937 rng_;
    bool relay_;
    int ep_;
    std::vector<std::unique_ptr<Client>> clients_;
    Stats stats_;
};

struct Proc {
    double cpuSeconds = 0, rssMiB = 0;
};

// Returns zeros when the process's stat file cannot be read.
Proc ReadProc(pid_t pid) {
    Proc p;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The second field is the program's name in parentheses, which may itself hold spaces or a
    // ')'. Fields are counted from behind the last one; close + 2 is the start of field 3.
    auto close = content.rfind(')');
    if (close == std::string::npos) return p;
    std::istringstream rest(content.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // The fields count clock ticks: 250 ticks at 100 per second are 2.5 s.
    p.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) p.rssMiB = std::stod(line.substr(6)) / 1024.0;
    return p;
}

// Limits the calling thread to the CPUs in a list such as "0-2,5", which gives 0, 1, 2 and 5. An
// empty list changes nothing and succeeds. Threads started and programs executed afterwards
// inherit the setting, so it has to come before them.
bool Pin(const std::string& list) {
    if (list.empty()) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        int a = 0, b = 0;
        if (std::sscanf(part.c_str(), "%d-%d", &a, &b) != 2) b = a = std::atoi(part.c_str());
        for (int i = a; i <= b; ++i)
            CPU_SET(i, &set);
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Flags come in pairs with their values, so a last argument without a partner is not read.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--server")
            o.server = v;
        else if (k == "--mode")
            o.mode = v;
        else if (k == "--clients")
            o.clients = std::stoi(v);
        else if (k == "--talkers")
            o.talkers = std::stoi(v);
        else if (k == "--seconds")
            o.seconds = std::stod(v);
        else if (k == "--warmup")
            o.warmup = std::stod(v);
        else if (k == "--drain")
            o.drain = std::stod(v);
        else if (k == "--threads")
            o.threads = std::stoi(v);
        else if (k == "--server-cpus")
            o.serverCpus = v;
        else if (k == "--gen-cpus")
            o.genCpus = v;
        else if (k == "--server-arg")
            o.serverArgs.push_back(v);
        else {
            std::fprintf(stderr, "unknown flag %s\n", k.c_str());
            return 2;
        }
    }
    // Rounds down to whole rooms: 1003 becomes 1000. g_ready is compared with this number.
    o.clients -= o.clients % kRoomSize;
    std::string secret = pendrix::relay::RandomVoiceSecret();
    char secretFile[] = "/tmp/voice-secret-XXXXXX";
    // mkstemp puts the real name into secretFile. The secret is written before the fork, so the
    // file is complete when the relay opens it.
    int sf = mkstemp(secretFile);
    if (sf < 0 || write(sf, secret.data(), secret.size()) != ssize_t(secret.size())) return 1;
    close(sf);

    int pipefd[2];
    if (pipe(pipefd) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        // Has the kernel kill the server if the generator dies first, so that it does not stay
        // behind holding its cores.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!Pin(o.serverCpus)) _exit(126);
        // The server's standard output goes into the pipe, where the parent reads the address it
        // listens on.
        dup2(pipefd[1], 1);
        std::vector<std::string> args{o.server, "--listen", "127.0.0.1:0"};
        if (o.mode == "relay") {
            args.insert(args.end(), {"--voice-secret-file", secretFile});
        }
        args.insert(args.end(), o.serverArgs.begin(), o.serverArgs.end());
        // These pointers lead into the strings of args, which must not change from here on; execv
        // needs the closing null.
        std::vector<char*> argvv;
        for (auto& a : args)
            argvv.push_back(a.data());
        argvv.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execv(argvv[0], argvv.data());
        // Reached only if execv fails. _exit leaves without running the parent's exit handlers in
        // the child.
        _exit(127);
    }
    // With its own copy of the write end closed, the parent's read below ends if the server exits
    // without printing a line.
    close(pipefd[1]);
    std::string line;
    char ch;
    while (read(pipefd[0], &ch, 1) == 1 && ch != '\n')
        line += ch;
    auto colon = line.rfind(':');
    int port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    if (port <= 0) {
        std::fprintf(stderr, "the server did not listen: %s\n", line.c_str());
        return 1;
    }
    // Comes after the fork, so the server does not inherit the generator's CPUs, and before the
    // workers start, so they do.
    if (!Pin(o.genCpus)) return 1;
    // Memory before any client connects, subtracted at the end so that only the growth is charged
    // to the clients.
    Proc idle = ReadProc(pid);
    const pid_t self = getpid();

    int rooms = o.clients / kRoomSize;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0, first = 0; t < o.threads; ++t) {
        // Spreads the remainder over the first workers: 200 rooms on 3 threads give 67, 67 and 66,
        // starting at rooms 0, 67 and 134.
        int share = rooms / o.threads + (t < rooms % o.threads ? 1 : 0);
        workers.push_back(std::make_unique<Worker>(o, port, secret, first, share));
        first += share;
    }
    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back([&w] { w->Run(); });
    double start = Now();
    while (g_ready < o.clients && Now() - start < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (g_ready < o.clients) {
        std::fprintf(stderr, "only %d of %d clients joined\n", g_ready.load(), o.clients);
        g_stop = true;
        for (auto& t : threads)
            t.join();
        kill(pid, SIGKILL);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
    Proc before = ReadProc(pid), genBefore = ReadProc(self);
    g_measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    // Lowered before the second CPU reading, so the drain's work stays out of both figures, while
    // the talkers go on with unmarked frames.
    g_measuring = false;
    Proc after = ReadProc(pid), genAfter = ReadProc(self);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.drain));
    g_stop = true;
    for (auto& t : threads)
        t.join();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    unlink(secretFile);

    uint64_t deliveries = 0, sent = 0, arrived = 0;
    std::vector<float> lat;
    for (auto& w : workers) {
        deliveries += w->stats().deliveries;
        sent += w->stats().sent;
        arrived += w->stats().arrived;
        lat.insert(lat.end(), w->stats().latencyMs.begin(), w->stats().latencyMs.end());
    }
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double p) {
        return lat.empty() ? 0.0 : lat[size_t(p * double(lat.size() - 1))];
    };
    double cpu = after.cpuSeconds - before.cpuSeconds;
    double genCpu = genAfter.cpuSeconds - genBefore.cpuSeconds;
    // For 200 rooms with 2 talkers: 200 * 2 * 4 / 0.02 = 80000 deliveries a second, times the
    // seconds measured.
    uint64_t expected =
        uint64_t(double(rooms * o.talkers * (kRoomSize - 1)) / kFrameSeconds * o.seconds);
    // The test keeps the unsigned difference from wrapping to a huge number.
    uint64_t lost = sent > arrived ? sent - arrived : 0;
    // CPU figures are in cores: 5 s used in 10 s prints 0.50. The memory growth is scaled to 1000
    // clients, whatever number took part.
    std::printf(
        "%s clients %d talkers %d deliveries/s %.0f (of %.0f offered) server-cpu %.2f "
        "deliveries/cpu-s %.0f p50 %.2f ms p99 %.2f ms p999 %.2f ms lost %llu (of %llu) "
        "gen-cpu %.2f rss/1000 %.1f MiB\n",
        o.mode.c_str(), o.clients, o.talkers, double(deliveries) / o.seconds,
        double(expected) / o.seconds, cpu / o.seconds, cpu > 0 ? double(deliveries) / cpu : 0.0,
        pct(0.5), pct(0.99), pct(0.999), static_cast<unsigned long long>(lost),
        static_cast<unsigned long long>(sent), genCpu / o.seconds,
        (after.rssMiB - idle.rssMiB) * 1000.0 / o.clients);
    return 0;
}
