// What the shared room directory costs and how fast it recovers: pendrix-relay nodes on one
// redis-server, driven by clients of the game's own relay library (so a join by name on another
// node follows the real hand-over: a redirect, a new connection, the join with its ticket).
//
// Each repeat measures, with the same clients and the same concurrency:
//   reference  one node without a directory: create (and leave), join by name, random join;
//   cluster    K nodes on the directory: create on a node, join by name asked on another node
//              than the room's, random join asked on any node;
//   lease      the time from SIGKILL of a node holding rooms to their leaving another node's
//              lobby;
//   redis      the time from Redis's return (empty, after a stop) to every node re-registered,
//              the lobby of another node whole again and a join by name across nodes working.
// Per operation: completed per second (each join on a fresh connection, as a player arriving),
// p50 and p99 of request to joined, failures. Median (min-max) over the repeats at the end.
//
//   directory_bench --relay PATH [--redis-server PATH] [--nodes K] [--node-cpus "12;13;14"]
//                   [--redis-cpus 14] [--client-cpus 11] [--seconds S] [--concurrency C]
//                   [--repeats R] [--lease-seconds L] [--rooms-per-node M]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/relay/relay_client.h"
#include "platform/relay/ws_client.h"
#include "server/testing/free_port.h"

using namespace pendrix::relay;

namespace {

// Settings of one run, filled by main and held by reference in Setup. An empty CPU list means no
// pinning of its own: a child then keeps the CPU mask it inherits from the bench, which is
// clientCpus when that is given. Entry i of nodeCpus belongs to node i, and nodes past its end
// have no list.
struct Options {
    std::string relay;
    std::string redisServer = "/usr/bin/redis-server";
    int nodes = 3;
    std::vector<std::string> nodeCpus;
    std::string redisCpus;
    std::string clientCpus;
    double seconds = 5;
    int concurrency = 8;
    int repeats = 3;
    int leaseSeconds = 5;
    int roomsPerNode = 20;
};

// Seconds since the first call, on a clock that never steps back. The clients are driven with the
// same time as the measurements.
double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// Takes lists such as "0,2-4", which sets CPUs 0, 2, 3 and 4. An empty list changes nothing and
// counts as success. Pid 0 means the caller, which is how both the bench and a freshly forked
// child pin themselves.
bool Pin(pid_t pid, const std::string& list) {
    if (list.empty()) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream parts(list);
    std::string part;
    while (std::getline(parts, part, ',')) {
        auto dash = part.find('-');
        int a = std::stoi(part.substr(0, dash));
        int b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
        for (int c = a; c <= b; ++c)
            CPU_SET(c, &set);
    }
    return sched_setaffinity(pid, sizeof set, &set) == 0;
}

// A file that cannot be opened reads as an empty string, so a log that does not exist yet simply
// contains no match.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Calls `done` about every 5 ms until it returns true or the time is up. Many callers also pump
// their clients inside `done`, so it is expected to have side effects and to run many times. The
// deadline is checked between calls, and times taken through it are no finer than the polling
// step.
bool WaitFor(const std::function<bool()>& done, double seconds) {
    double end = Now() + seconds;
    while (Now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A child process pinned to `cpus`, its stdout on a pipe, its stderr in `log`.
struct Child {
    // -1 while no process is owned, which makes Stop do nothing.
    pid_t pid = -1;
    int out = -1;
    std::string log;

    // True means that the fork worked, not that the program runs. If execv fails the child exits
    // with 127, and the caller notices through an empty ReadLine or a wait that runs out.
    bool Start(std::vector<std::string> argv, const std::string& cpus, const std::string& logFile) {
        log = logFile;
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            // Appends, because later repeats and a restarted redis-server open the same log names
            // again. RedisReturn therefore compares line counts before and after the outage.
            int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(fd, 2);
            // The kernel kills the child if the bench dies first, so an aborted run leaves no
            // relay or Redis behind. The setting survives execv.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // _exit and not exit: the forked copy must not run the bench's exit handlers or flush
            // its copy of the buffered stdout a second time.
            if (!Pin(0, cpus)) _exit(126);
            // execv wants a writable, null-terminated pointer array and does not search PATH, so
            // argv[0] has to be a path. The pointers refer to the strings in `argv`, which stay
            // alive until the exec.
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        // With the parent's copy of the write end closed, a child that dies gives end of file, and
        // ReadLine returns instead of blocking forever.
        close(fds[1]);
        out = fds[0];
        return pid > 0;
    }
    // Blocks until a newline or end of file, and returns what came before it. Reading one byte at
    // a time leaves later output in the pipe.
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Returns once the process is reaped, so its port can be bound again by a successor. A second
    // call, such as the one from the destructor, finds pid -1 and returns.
    void Stop(int sig) {
        if (pid <= 0) return;
        kill(pid, sig);
        waitpid(pid, nullptr, 0);
        pid = -1;
        if (out >= 0) close(out);
        out = -1;
    }
    // The destructor kills the process, so a copied Child would end it under its owner. Setup
    // keeps each one behind a unique_ptr.
    ~Child() { Stop(SIGKILL); }
};

// Opens a new connection for each try and wants the literal reply "+PONG", so an open port that
// answers with an error does not count as up. The receive timeout limits a silent server to one
// second per try.
bool RedisPing(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        write(fd, "PING\r\n", 6) == 6) {
        char buf[8] = {};
        ok = read(fd, buf, 7) >= 5 && std::string(buf, 5) == "+PONG";
    }
    close(fd);
    return ok;
}

// One client of the game's library with its events.
struct Player {
    std::unique_ptr<RelayClient> client;
    std::vector<ClientEvent> events;
    Player(const std::string& address, const std::string& nick) {
        client = ConnectWsClient(address, nick, Now());
    }
    void Update() { client->Update(Now(), events); }
    // Counts over all the events still held, so a caller that keeps using the same Player must
    // clear them after it has dealt with a failure.
    size_t Failed() const {
        size_t n = 0;
        for (auto& e : events)
            n += std::holds_alternative<event::OpFailed>(e);
        return n;
    }
    // Replays the held room lists in order, and the last word on `room` wins. A full list starts
    // from nothing, so a room absent from it is gone. After a full list of A and B and then an
    // update that removes A, A gives false and B gives true. Clearing the events would lose this
    // state.
    bool Lists(const std::string& room) const {
        bool listed = false;
        for (auto& e : events)
            if (auto* l = std::get_if<event::RoomList>(&e)) {
                if (l->full) listed = false;
                for (auto& r : l->rooms)
                    if (r.name == room) listed = !r.removed;
            }
        return listed;
    }
};

class Setup {
  public:
    // Returns early at the first process that does not come up and leaves ok() false, so callers
    // must check it before they use the nodes. Children already started are killed with the Setup.
    Setup(const Options& o, const std::string& dir, bool clustered) : o_(o), dir_(dir) {
        if (clustered) {
            // Chosen once per Setup: StartRedis uses the same port after an outage, and that is
            // the address the nodes were given.
            redisPort_ = pendrix::testing::FreeLoopbackPort();
            if (!StartRedis()) return;
        }
        int count = clustered ? o.nodes : 1;
        for (int i = 0; i < count; ++i)
            if (!StartNode(i, clustered)) return;
        ok_ = true;
    }
    bool ok() const { return ok_; }
    int nodes() const { return static_cast<int>(addresses_.size()); }
    const std::string& Address(int i) const { return addresses_[static_cast<size_t>(i)]; }
    Child& Node(int i) { return *nodes_[static_cast<size_t>(i)]; }

    bool StartRedis() {
        // Assigning the new Child destroys an earlier one, which kills its process if it still
        // runs, before the port is used again.
        redis_ = std::make_unique<Child>();
        // Both forms of persistence are off, so a restarted server comes back empty and the nodes
        // have to register their rooms anew.
        if (!redis_->Start({o_.redisServer, "--port", std::to_string(redisPort_), "--bind",
                            "127.0.0.1", "--save", "", "--appendonly", "no", "--dir", dir_},
                           o_.redisCpus, dir_ + "/redis.log"))
            return false;
        return WaitFor([&] { return RedisPing(redisPort_); }, 20);
    }
    void StopRedis() { redis_->Stop(SIGTERM); }

    bool StartNode(int i, bool clustered) {
        auto node = std::make_unique<Child>();
        std::string name = "node-" + std::to_string(i + 1);
        // Port 0 lets the system pick a free port. The node's first line of output tells which
        // one.
        std::vector<std::string> argv{o_.relay, "--listen", "127.0.0.1:0", "--shards", "1"};
        if (clustered) {
            // All nodes get the same secret, since a ticket issued by one node is presented to
            // another. Each node's start writes the same content again, and the temporary stream
            // is closed at the end of the statement, so the file is complete before the node reads
            // it.
            std::string secret = dir_ + "/ticket.secret";
            std::ofstream(secret) << std::string(64, 'b') << "\n";
            argv.insert(argv.end(),
                        {"--directory", "redis://127.0.0.1:" + std::to_string(redisPort_),
                         "--node-name", name, "--lease-seconds", std::to_string(o_.leaseSeconds),
                         "--ticket-secret-file", secret});
        }
        std::string cpus = static_cast<size_t>(i) < o_.nodeCpus.size()
                               ? o_.nodeCpus[static_cast<size_t>(i)]
                               : std::string();
        std::string log = dir_ + "/" + name + (clustered ? ".cluster" : ".alone") + ".log";
        if (!node->Start(argv, cpus, log)) return false;
        std::string line = node->ReadLine();
        auto colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
            std::fprintf(stderr, "%s did not start: %s\n%s", name.c_str(), line.c_str(),
                         ReadFile(log).c_str());
            return false;
        }
        if (clustered && !WaitFor(
                             [&] {
                                 return ReadFile(log).find("Directory: node " + name +
                                                           " registered") != std::string::npos;
                             },
                             20)) {
            std::fprintf(stderr, "%s did not register:\n%s", name.c_str(), ReadFile(log).c_str());
            return false;
        }
        // Added together and only after a good start, so index i means the same node in both
        // vectors. A node killed later keeps its entry.
        addresses_.push_back("ws://127.0.0.1:" + line.substr(colon + 1));
        nodes_.push_back(std::move(node));
        return true;
    }

  private:
    const Options& o_;
    std::string dir_;
    bool ok_ = false;
    int redisPort_ = 0;
    // Declared before nodes_, so on destruction the nodes are killed first and Redis after them.
    std::unique_ptr<Child> redis_;
    std::vector<std::unique_ptr<Child>> nodes_;
    std::vector<std::string> addresses_;
};

// Serves idle hosts and the lobby watcher as well as the clients at work. The waiting and
// measuring loops call it on each pass.
void PumpAll(std::vector<Player*>& players) {
    for (auto* p : players)
        p->Update();
}

// Times are in milliseconds. All but `failed` stay 0 when nothing completed.
struct OpResult {
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
    int failed = 0;
};

// Failures count in neither the rate nor the percentiles. With 150 samples p50 is sorted element
// 75 and p99 is element 148. The min keeps the index inside the vector.
OpResult Summarise(std::vector<double> ms, int failed, double wall) {
    OpResult r;
    r.failed = failed;
    r.perSecond = static_cast<double>(ms.size()) / wall;
    if (ms.empty()) return r;
    std::sort(ms.begin(), ms.end());
    r.p50 = ms[ms.size() / 2];
    r.p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(ms.size())))];
    return r;
}

// Five places leave room for the host and four guests, so several joiners can be in one room at
// once.
ClientRoomOptions RoomOptions() {
    ClientRoomOptions o;
    o.maxPlayers = 5;
    o.properties = {{"Lang", pendrix::protocol::Value(std::string("EN"))}};
    o.lobbyKeys = {"Lang"};
    return o;
}

// Creates and leaves rooms on persistent connections, worker w on node w % nodes.
OpResult Creates(Setup& s, const Options& o, const std::string& tag) {
    std::vector<std::unique_ptr<Player>> workers;
    std::vector<Player*> all;
    for (int w = 0; w < o.concurrency; ++w) {
        workers.push_back(
            std::make_unique<Player>(s.Address(w % s.nodes()), "C" + std::to_string(w)));
        all.push_back(workers.back().get());
    }
    WaitFor(
        [&] {
            PumpAll(all);
            return std::all_of(all.begin(), all.end(),
                               [](Player* p) { return p->client->connected(); });
        },
        20);
    std::vector<double> ms;
    // When the create in flight was sent, or -1 when none is.
    std::vector<double> started(workers.size(), -1);
    int failed = 0, serial = 0;
    const double end = Now() + o.seconds;
    const double begin = Now();
    while (Now() < end) {
        PumpAll(all);
        // Each worker goes round a cycle: send a create, record the time once in the room, leave,
        // and create again once it is out. While the leave is under way started[w] is -1 and
        // inRoom() may still be true, so no branch applies. The leave is not part of the latency
        // but does take up measured time, so it lowers the rate.
        for (size_t w = 0; w < workers.size(); ++w) {
            RelayClient& c = *workers[w]->client;
            if (c.busy()) continue;
            if (started[w] >= 0 && c.inRoom()) {
                ms.push_back((Now() - started[w]) * 1000);
                started[w] = -1;
                c.LeaveRoom(false);
            } else if (started[w] >= 0 && workers[w]->Failed() > 0) {
                ++failed;
                // Without this, the old OpFailed could be counted against a later create.
                workers[w]->events.clear();
                started[w] = -1;
            } else if (started[w] < 0 && !c.inRoom()) {
                started[w] = Now();
                // One serial number for all workers, together with a tag that differs per phase
                // and repeat, keeps the room names distinct.
                c.CreateRoom(tag + "-" + std::to_string(serial++), RoomOptions());
            }
        }
    }
    return Summarise(ms, failed, Now() - begin);
}

// Joins (by name or at random) on a fresh connection each, asked on node `ask(w)`; the rooms'
// hosts stay. `byName`: worker w joins room w.
OpResult Joins(Setup& s, const Options& o, bool byName, const std::string& tag) {
    // One room per worker, so that worker w has its own room to join by name. Room r is hosted on
    // node r % nodes.
    const int rooms = o.concurrency;
    std::vector<std::unique_ptr<Player>> hosts;
    std::vector<Player*> all;
    for (int r = 0; r < rooms; ++r) {
        hosts.push_back(
            std::make_unique<Player>(s.Address(r % s.nodes()), "H" + std::to_string(r)));
        all.push_back(hosts.back().get());
    }
    WaitFor(
        [&] {
            PumpAll(all);
            for (int r = 0; r < rooms; ++r) {
                RelayClient& c = *hosts[static_cast<size_t>(r)]->client;
                // Sent only by an idle client outside a room, so a failed create is tried again on
                // a later pass without two requests in flight.
                if (c.connected() && !c.inRoom() && !c.busy())
                    c.CreateRoom(tag + "-room-" + std::to_string(r), RoomOptions());
            }
            return std::all_of(all.begin(), all.end(),
                               [](Player* p) { return p->client->inRoom(); });
        },
        20);
    // A null `p` means a new connection is due. `asked` is -1 until the join is sent, and then
    // holds the time of sending.
    struct Joiner {
        std::unique_ptr<Player> p;
        double asked = -1;
    };
    std::vector<Joiner> joiners(static_cast<size_t>(o.concurrency));
    std::vector<double> ms;
    int failed = 0, serial = 0;
    const double begin = Now(), end = begin + o.seconds;
    while (Now() < end) {
        PumpAll(all);
        for (size_t w = 0; w < joiners.size(); ++w) {
            Joiner& j = joiners[w];
            // With 3 nodes, room 4 lives on node index 1 and worker 4 asks index 2. With a single
            // node both are index 0, so the reference run has no hand-over.
            if (!j.p) {
                // Asked on the node after the room's, so that a cluster always hands over.
                int ask = (static_cast<int>(w) + 1) % s.nodes();
                j.p = std::make_unique<Player>(s.Address(ask), "J" + std::to_string(serial++));
                j.asked = -1;
                continue;
            }
            j.p->Update();
            RelayClient& c = *j.p->client;
            if (j.asked < 0 && c.connected() && !c.busy()) {
                // The clock starts once the first connection stands, so the latency leaves out
                // that connect but includes a redirect and the second connection. The rate covers
                // all of it.
                j.asked = Now();
                if (byName) {
                    c.JoinRoom(tag + "-room-" + std::to_string(w));
                } else {
                    c.JoinRandom();
                }
            } else if (j.asked >= 0 && c.inRoom()) {
                ms.push_back((Now() - j.asked) * 1000);
                // Dropping the client ends this arrival. The next pass opens a new connection for
                // the worker.
                j.p.reset();
            } else if (j.asked >= 0 && (j.p->Failed() > 0 || Now() - j.asked > 10)) {
                ++failed;
                j.p.reset();
            }
        }
    }
    return Summarise(ms, failed, Now() - begin);
}

// Rooms on the last node, a lobby on the first; SIGKILL the last node; seconds until the first
// node's lobby lists none of them.
double LeaseExpiry(Setup& s, const Options& o) {
    // Needs at least two nodes, so that the watcher's node outlives the killed one. The last node
    // stays dead afterwards, so nothing that needs the whole cluster can follow on the same Setup.
    std::vector<std::unique_ptr<Player>> hosts;
    std::vector<Player*> all;
    Player watcher(s.Address(0), "W");
    all.push_back(&watcher);
    const int last = s.nodes() - 1;
    for (int r = 0; r < o.roomsPerNode; ++r) {
        hosts.push_back(std::make_unique<Player>(s.Address(last), "D" + std::to_string(r)));
        all.push_back(hosts.back().get());
    }
    bool asked = false;
    auto name = [](int r) { return "doomed-" + std::to_string(r); };
    bool listed = WaitFor(
        [&] {
            PumpAll(all);
            // JoinLobby is called again on later passes until it returns true.
            if (!asked && watcher.client->connected()) asked = watcher.client->JoinLobby();
            for (int r = 0; r < o.roomsPerNode; ++r) {
                RelayClient& c = *hosts[static_cast<size_t>(r)]->client;
                if (c.connected() && !c.inRoom() && !c.busy()) c.CreateRoom(name(r), RoomOptions());
            }
            // Every room must be seen in the lobby before the kill. Otherwise a room that was
            // never listed would pass for one that has gone.
            for (int r = 0; r < o.roomsPerNode; ++r)
                if (!watcher.Lists(name(r))) return false;
            return true;
        },
        30);
    if (!listed) return -1;
    // Taken before the kill, so the result includes the few moments until the process is reaped.
    // SIGKILL gives the node no chance to withdraw its rooms.
    const double killed = Now();
    s.Node(last).Stop(SIGKILL);
    bool gone = WaitFor(
        [&] {
            // Only the watcher is pumped from here on, as the hosts' node is gone. The 60 s limit
            // below has to stay well above the lease, or the result is -1.
            watcher.Update();
            for (int r = 0; r < o.roomsPerNode; ++r)
                if (watcher.Lists(name(r))) return false;
            return true;
        },
        60);
    return gone ? Now() - killed : -1;
}

// Seconds from the moment the restarted Redis answers. -1 stands for a step not reached in time.
struct Recovery {
    double reregistered = -1;  // every node logged that it is back
    double lobbyWhole = -1;    // node 1's lobby lists every room again
    double joinWorks = -1;     // a join by name across nodes succeeds
};

// Fills the cluster with rooms, stops Redis until each node has noticed, starts it again and times
// three signs of recovery in one loop. If the rooms never all show up, or Redis does not return,
// all fields stay -1.
Recovery RedisReturn(Setup& s, const Options& o, const std::string& dir) {
    Recovery out;
    std::vector<std::unique_ptr<Player>> hosts;
    std::vector<Player*> all;
    Player watcher(s.Address(0), "W");
    all.push_back(&watcher);
    // 20 rooms per node on 3 nodes make 60. Room r is on node index r % 3, so "kept-1" is on index
    // 1.
    const int rooms = o.roomsPerNode * s.nodes();
    auto name = [](int r) { return "kept-" + std::to_string(r); };
    for (int r = 0; r < rooms; ++r) {
        hosts.push_back(
            std::make_unique<Player>(s.Address(r % s.nodes()), "K" + std::to_string(r)));
        all.push_back(hosts.back().get());
    }
    bool asked = false;
    auto whole = [&] {
        for (int r = 0; r < rooms; ++r)
            if (!watcher.Lists(name(r))) return false;
        return true;
    };
    if (!WaitFor(
            [&] {
                PumpAll(all);
                if (!asked && watcher.client->connected()) asked = watcher.client->JoinLobby();
                for (int r = 0; r < rooms; ++r) {
                    RelayClient& c = *hosts[static_cast<size_t>(r)]->client;
                    if (c.connected() && !c.inRoom() && !c.busy())
                        c.CreateRoom(name(r), RoomOptions());
                }
                return whole();
            },
            30))
        return out;
    // Must build the same file name as StartNode does for a clustered node.
    auto logOf = [&](int i) {
        return ReadFile(dir + "/node-" + std::to_string(i + 1) + ".cluster.log");
    };
    // Continues behind each match, so `what` must not be empty: the position would then never
    // advance.
    auto countIn = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    };
    // The logs may hold lines from earlier repeats, so a node counts as back only when its count
    // rises. With one "back" line already there, the second one is the signal.
    std::vector<size_t> backBefore, lostBefore;
    for (int i = 0; i < s.nodes(); ++i) {
        backBefore.push_back(countIn(logOf(i), "Directory: back"));
        lostBefore.push_back(countIn(logOf(i), "Directory: lost"));
    }
    s.StopRedis();
    // Redis returns only after each node has logged the loss, or after 30 s. A restart that a node
    // did not notice would give no "back" line to wait for.
    WaitFor(
        [&] {
            PumpAll(all);
            for (int i = 0; i < s.nodes(); ++i)
                if (countIn(logOf(i), "Directory: lost") <= lostBefore[static_cast<size_t>(i)])
                    return false;
            return true;
        },
        30);
    if (!s.StartRedis()) return out;
    // StartRedis returns after a successful ping, so the start-up time of redis-server is not in
    // the figures.
    const double back = Now();
    std::unique_ptr<Player> crosser;
    double nextTry = 0;
    WaitFor(
        [&] {
            PumpAll(all);
            if (out.reregistered < 0) {
                bool every = true;
                for (int i = 0; i < s.nodes(); ++i)
                    every = every && countIn(logOf(i), "Directory: back") >
                                         backBefore[static_cast<size_t>(i)];
                if (every) out.reregistered = Now() - back;
            }
            if (out.lobbyWhole < 0 && whole()) out.lobbyWhole = Now() - back;
            if (out.joinWorks < 0) {
                // A client on the first node, made after the outage, so its join of a room on the
                // second has to cross nodes.
                if (!crosser) crosser = std::make_unique<Player>(s.Address(0), "X");
                crosser->Update();
                RelayClient& c = *crosser->client;
                if (c.inRoom()) {
                    out.joinWorks = Now() - back;
                } else if (c.connected() && !c.busy() && Now() >= nextTry) {
                    // Joins may fail until the directory knows the room again. A try at most every
                    // 10 ms keeps the client from flooding the node with requests, and a failed
                    // one is simply repeated.
                    nextTry = Now() + 0.01;
                    c.JoinRoom(name(1));  // held by node 2
                }
            }
            // Ends early once all three times are set. After 60 s the ones still missing are
            // returned as -1.
            return out.reregistered >= 0 && out.lobbyWhole >= 0 && out.joinWorks >= 0;
        },
        60);
    return out;
}

// {3, 1, 2} gives "2 (1-3)". For an even number of values the upper of the middle two is taken, so
// {1, 2, 3, 4} has the median 3.
std::string Stat(std::vector<double> v) {
    if (v.empty()) return "n/a";
    std::sort(v.begin(), v.end());
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.4g (%.4g-%.4g)", v[v.size() / 2], v.front(), v.back());
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--relay") {
            o.relay = v;
        } else if (k == "--redis-server") {
            o.redisServer = v;
        } else if (k == "--nodes") {
            // Two at least: the joins across nodes and the lobby that outlives a killed node both
            // need a second one.
            o.nodes = std::max(2, std::stoi(v));
        } else if (k == "--node-cpus") {
            std::stringstream lists(v);
            // Split at semicolons because one node's list may itself hold commas: "0-3;4,5" gives
            // the first node CPUs 0 to 3 and the second 4 and 5.
            for (std::string one; std::getline(lists, one, ';');)
                o.nodeCpus.push_back(one);
        } else if (k == "--redis-cpus") {
            o.redisCpus = v;
        } else if (k == "--client-cpus") {
            o.clientCpus = v;
        } else if (k == "--seconds") {
            o.seconds = std::stod(v);
        } else if (k == "--concurrency") {
            o.concurrency = std::max(1, std::stoi(v));
        } else if (k == "--repeats") {
            o.repeats = std::max(1, std::stoi(v));
        } else if (k == "--lease-seconds") {
            o.leaseSeconds = std::stoi(v);
        } else if (k == "--rooms-per-node") {
            o.roomsPerNode = std::max(1, std::stoi(v));
        } else {
            std::fprintf(stderr, "unknown flag %s\n", k.c_str());
            return 2;
        }
    }
    if (o.relay.empty()) {
        std::fprintf(stderr, "usage: directory_bench --relay PATH [...]\n");
        return 2;
    }
    // The bench writes to sockets whose peer it has killed itself. By default SIGPIPE would end
    // it; ignored, the write returns an error instead.
    signal(SIGPIPE, SIG_IGN);
    // Done before any child starts, since a forked process inherits this mask and keeps it unless
    // it has a list of its own.
    if (!Pin(0, o.clientCpus)) {
        std::fprintf(stderr, "cannot pin the clients to %s\n", o.clientCpus.c_str());
        return 1;
    }
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/pendrix-directory-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;

    std::map<std::string, std::vector<double>> figures;
    // Prints one phase's result at once and adds it to the figures, so each vector gets one value
    // per repeat for the summary.
    auto keep = [&](const std::string& what, const OpResult& r) {
        std::printf("%s per_s=%.1f p50_ms=%.2f p99_ms=%.2f failed=%d\n", what.c_str(), r.perSecond,
                    r.p50, r.p99, r.failed);
        figures[what + " per_s"].push_back(r.perSecond);
        figures[what + " p50_ms"].push_back(r.p50);
        figures[what + " p99_ms"].push_back(r.p99);
        figures[what + " failed"].push_back(r.failed);
    };
    for (int rep = 1; rep <= o.repeats; ++rep) {
        std::printf("# repeat %d, load average %s", rep, ReadFile("/proc/loadavg").c_str());
        {
            // The block ends the lone node before the cluster starts, so the two do not compete
            // for the same CPUs.
            Setup alone(o, dir, false);
            if (!alone.ok()) return 1;
            keep("reference create", Creates(alone, o, "r" + std::to_string(rep)));
            keep("reference join-by-name", Joins(alone, o, true, "rn" + std::to_string(rep)));
            keep("reference random-join", Joins(alone, o, false, "rr" + std::to_string(rep)));
        }
        {
            Setup cluster(o, dir, true);
            if (!cluster.ok()) return 1;
            keep("cluster create", Creates(cluster, o, "c" + std::to_string(rep)));
            keep("cluster join-by-name(redirect)",
                 Joins(cluster, o, true, "cn" + std::to_string(rep)));
            keep("cluster random-join", Joins(cluster, o, false, "cr" + std::to_string(rep)));
            // Comes before LeaseExpiry, which leaves the last node dead, while this needs all of
            // them to register again.
            Recovery rec = RedisReturn(cluster, o, dir);
            std::printf(
                "redis back -> nodes re-registered %.3f s, lobby whole %.3f s, join by name "
                "%.3f s\n",
                rec.reregistered, rec.lobbyWhole, rec.joinWorks);
            figures["redis back: re-registered s"].push_back(rec.reregistered);
            figures["redis back: lobby whole s"].push_back(rec.lobbyWhole);
            figures["redis back: join by name s"].push_back(rec.joinWorks);
            double lease = LeaseExpiry(cluster, o);
            std::printf("node killed -> its rooms gone from another lobby %.3f s (lease %d s)\n",
                        lease, o.leaseSeconds);
            figures["node killed: rooms gone s"].push_back(lease);
        }
        std::fflush(stdout);
    }
    std::printf(
        "# summary over %d repeats (median (min-max)), %d nodes, concurrency %d, lease %d s\n",
        o.repeats, o.nodes, o.concurrency, o.leaseSeconds);
    // The map is sorted by key, so the summary is in alphabetical order and not in the order of
    // measurement.
    for (auto& [what, values] : figures)
        std::printf("%s: %s\n", what.c_str(), Stat(values).c_str());
    std::error_code ec;
    // Reached only by a complete run. The early returns above leave the directory with its logs in
    // place.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
