// The yardstick for the relay's benchmark: the least a fan-out server can do with the same
// traffic. Raw TCP, length-prefixed messages, bulk reads, and after each turn one gathered
// write per peer; each message is copied once into a buffer shared by its receivers. It checks
// nothing and knows no protocol beyond this:
//
//   u32 length (of what follows) | u8 kind | u32 arg | payload
//   kind 0..3  a room message: goes to the room's others as it came
//   kind 4     the connection joins room `arg`: it gets a kind 4 reply, the others a kind 9
//              notice
//   kind 5     the connection leaves its room; the others get a kind 9 notice
//   kind 6     a ping: comes back to the sender as it came
//   kind 7     the connection joins the lobby: it gets kind 8 room-list changes
//   kind 8     (to lobby members) `arg` entries of u32 room, u8 players: rooms whose count
//              changed, sent once per tick (100 ms) like the relay's lobby updates
//
// With --loops N it runs N event loops, as the relay runs shards: each loop accepts on the same
// port (SO_REUSEPORT), owns the rooms with room % N == its index, and hands a connection that
// joins another loop's room over to that loop with its unread bytes. Lobby changes are posted
// to every loop.
//
//   relay_reference_server --listen 127.0.0.1:0 [--loops N]
//   prints "listening on 127.0.0.1:PORT"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Buffer = std::shared_ptr<const std::vector<uint8_t>>;
constexpr uint32_t kNoRoom = 0xFFFFFFFF;
constexpr double kTick = 0.1;

struct Conn {
    int fd;
    uint32_t room = kNoRoom;
    bool lobby = false;
    std::vector<uint8_t> in = std::vector<uint8_t>(16 * 1024);
    size_t have = 0;
    std::deque<Buffer> out;
    size_t headWritten = 0;
    bool dirty = false;
    bool waitingWrite = false;
};

std::atomic<bool> g_stop{false};

double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

Buffer MakeMessage(uint8_t kind, uint32_t arg, const uint8_t* payload, size_t n) {
    auto b = std::make_shared<std::vector<uint8_t>>(9 + n);
    uint32_t len = static_cast<uint32_t>(5 + n);
    std::memcpy(b->data(), &len, 4);
    (*b)[4] = kind;
    std::memcpy(b->data() + 5, &arg, 4);
    if (n) std::memcpy(b->data() + 9, payload, n);
    return b;
}

class Loop;
std::vector<std::unique_ptr<Loop>> g_loops;

class Loop {
  public:
    Loop(int index, int listenFd) : index_(index), lfd_(listenFd) {
        ep_ = epoll_create1(0);
        wake_ = eventfd(0, EFD_NONBLOCK);
        epoll_event e{EPOLLIN, {.ptr = nullptr}};
        epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &e);
        epoll_event l{EPOLLIN, {.ptr = &lfd_}};
        epoll_ctl(ep_, EPOLL_CTL_ADD, lfd_, &l);
    }

    // From any loop: a connection that joins one of this loop's rooms.
    void PostConn(std::unique_ptr<Conn> c) {
        {
            std::lock_guard lock(mutex_);
            arriving_.push_back(std::move(c));
        }
        Wake();
    }
    // From any loop: a room whose player count changed.
    void PostListing(uint32_t room, uint8_t players) {
        std::lock_guard lock(mutex_);
        listings_.emplace_back(room, players);
    }
    void Wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }

    void Run() {
        std::vector<epoll_event> events(1024);
        double nextTick = Now() + kTick;
        while (!g_stop) {
            int timeout = std::max(0, static_cast<int>((nextTick - Now()) * 1000) + 1);
            int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), timeout);
            for (int i = 0; i < n; ++i) {
                void* p = events[i].data.ptr;
                if (p == nullptr) {
                    TakeArrivals();
                } else if (p == &lfd_) {
                    Accept();
                } else {
                    Conn* c = static_cast<Conn*>(p);
                    if (events[i].events & EPOLLOUT) {
                        if (!Flush(c)) {
                            Drop(c);
                            continue;
                        }
                    }
                    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) OnReadable(c);
                }
            }
            if (Now() >= nextTick) {
                nextTick = Now() + kTick;
                SendListings();
            }
            // One gathered write per peer for everything this turn produced.
            for (Conn* c : dirty_) {
                c->dirty = false;
                if (!c->waitingWrite) Flush(c);
            }
            dirty_.clear();
            dead_.clear();
        }
    }

  private:
    void Accept() {
        while (true) {
            int cfd = accept4(lfd_, nullptr, nullptr, SOCK_NONBLOCK);
            if (cfd < 0) return;
            int one = 1;
            setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Conn>();
            c->fd = cfd;
            Adopt(std::move(c));
        }
    }

    Conn* Adopt(std::unique_ptr<Conn> owned) {
        Conn* c = owned.get();
        epoll_event e{EPOLLIN, {.ptr = c}};
        epoll_ctl(ep_, EPOLL_CTL_ADD, c->fd, &e);
        conns_[c] = std::move(owned);
        return c;
    }

    void TakeArrivals() {
        uint64_t count;
        [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
        std::vector<std::unique_ptr<Conn>> arriving;
        {
            std::lock_guard lock(mutex_);
            arriving.swap(arriving_);
        }
        for (auto& owned : arriving) {
            Conn* c = Adopt(std::move(owned));
            Process(c, false);
        }
    }

    void Push(Conn* c, const Buffer& b) {
        c->out.push_back(b);
        if (!c->dirty) {
            c->dirty = true;
            dirty_.push_back(c);
        }
    }

    void ToRoom(uint32_t room, Conn* except, const Buffer& b) {
        auto it = rooms_.find(room);
        if (it == rooms_.end()) return;
        for (Conn* peer : it->second)
            if (peer != except) Push(peer, b);
    }

    void Leave(Conn* c) {
        if (c->room == kNoRoom) return;
        auto it = rooms_.find(c->room);
        if (it != rooms_.end()) {
            std::erase(it->second, c);
            ToRoom(c->room, c, MakeMessage(9, 0, nullptr, 0));
            Listing(c->room, it->second.size());
            if (it->second.empty()) rooms_.erase(it);
        }
        c->room = kNoRoom;
    }

    void Listing(uint32_t room, size_t players) {
        for (auto& loop : g_loops)
            loop->PostListing(room, static_cast<uint8_t>(players));
    }

    void SendListings() {
        std::vector<std::pair<uint32_t, uint8_t>> changes;
        {
            std::lock_guard lock(mutex_);
            changes.swap(listings_);
        }
        if (changes.empty() || lobby_.empty()) return;
        std::vector<uint8_t> payload(changes.size() * 5);
        for (size_t i = 0; i < changes.size(); ++i) {
            std::memcpy(payload.data() + 5 * i, &changes[i].first, 4);
            payload[5 * i + 4] = changes[i].second;
        }
        auto b =
            MakeMessage(8, static_cast<uint32_t>(changes.size()), payload.data(), payload.size());
        for (Conn* c : lobby_)
            Push(c, b);
    }

    void OnReadable(Conn* c) {
        bool dead = false;
        while (true) {
            if (c->have == c->in.size()) c->in.resize(c->in.size() * 2);
            ssize_t r = ::read(c->fd, c->in.data() + c->have, c->in.size() - c->have);
            if (r == 0 || (r < 0 && errno != EAGAIN)) {
                dead = true;
                break;
            }
            if (r < 0) break;
            c->have += static_cast<size_t>(r);
            if (c->have < c->in.size()) break;
        }
        if (!Process(c, dead)) return;
        if (dead) Drop(c);
    }

    // False when the connection moved to another loop.
    bool Process(Conn* c, bool dead) {
        size_t pos = 0;
        bool moved = false;
        while (c->have - pos >= 4) {
            uint32_t mlen;
            std::memcpy(&mlen, c->in.data() + pos, 4);
            if (c->have - pos - 4 < mlen) break;
            uint8_t* m = c->in.data() + pos + 4;
            uint8_t kind = m[0];
            uint32_t arg;
            std::memcpy(&arg, m + 1, 4);
            if (kind == 4) {
                size_t owner = arg % g_loops.size();
                if (owner != static_cast<size_t>(index_) && !dead) {
                    moved = true;
                    break;
                }
                Leave(c);
                c->room = arg;
                auto& members = rooms_[arg];
                ToRoom(arg, c, MakeMessage(9, 1, nullptr, 0));
                members.push_back(c);
                Push(c, MakeMessage(4, arg, nullptr, 0));
                Listing(arg, members.size());
            } else if (kind == 5) {
                Leave(c);
            } else if (kind == 6) {
                Push(c, std::make_shared<std::vector<uint8_t>>(m - 4, m + mlen));
            } else if (kind == 7) {
                if (!c->lobby) lobby_.push_back(c);
                c->lobby = true;
            } else if (c->room != kNoRoom) {
                ToRoom(c->room, c, std::make_shared<std::vector<uint8_t>>(m - 4, m + mlen));
            }
            pos += 4 + mlen;
        }
        std::memmove(c->in.data(), c->in.data() + pos, c->have - pos);
        c->have -= pos;
        if (!moved) return true;
        uint32_t room;
        std::memcpy(&room, c->in.data() + 5, 4);
        Leave(c);
        Forget(c);
        epoll_ctl(ep_, EPOLL_CTL_DEL, c->fd, nullptr);
        auto it = conns_.find(c);
        auto owned = std::move(it->second);
        conns_.erase(it);
        owned->waitingWrite = false;
        g_loops[room % g_loops.size()]->PostConn(std::move(owned));
        return false;
    }

    void Forget(Conn* c) {
        if (c->lobby) std::erase(lobby_, c);
        c->lobby = false;
        if (c->dirty) std::erase(dirty_, c);
        c->dirty = false;
    }

    void Drop(Conn* c) {
        Leave(c);
        Forget(c);
        ::close(c->fd);
        auto it = conns_.find(c);
        if (it == conns_.end()) return;
        dead_.push_back(std::move(it->second));
        conns_.erase(it);
    }

    bool Flush(Conn* c) {
        iov_.clear();
        size_t off = c->headWritten;
        for (auto& b : c->out) {
            if (iov_.size() >= 64) break;
            iov_.push_back({const_cast<uint8_t*>(b->data() + off), b->size() - off});
            off = 0;
        }
        if (iov_.empty()) return true;
        ssize_t n = writev(c->fd, iov_.data(), static_cast<int>(iov_.size()));
        if (n < 0) return errno == EAGAIN;
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
            size_t rest = c->out.front()->size() - c->headWritten;
            if (left < rest) {
                c->headWritten += left;
                break;
            }
            left -= rest;
            c->out.pop_front();
            c->headWritten = 0;
        }
        bool want = !c->out.empty();
        if (want != c->waitingWrite) {
            c->waitingWrite = want;
            epoll_event e{static_cast<uint32_t>(EPOLLIN | (want ? uint32_t(EPOLLOUT) : 0u)),
                          {.ptr = c}};
            epoll_ctl(ep_, EPOLL_CTL_MOD, c->fd, &e);
        }
        return true;
    }

    int index_;
    int lfd_;
    int ep_ = -1;
    int wake_ = -1;
    std::unordered_map<Conn*, std::unique_ptr<Conn>> conns_;
    std::unordered_map<uint32_t, std::vector<Conn*>> rooms_;
    std::vector<Conn*> lobby_;
    std::vector<Conn*> dirty_;
    std::vector<std::unique_ptr<Conn>> dead_;
    std::vector<iovec> iov_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Conn>> arriving_;
    std::vector<std::pair<uint32_t, uint8_t>> listings_;
};

int Listen(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4096)) {
        std::perror("bind/listen");
        std::exit(1);
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:0";
    int loops = 1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--listen") listen = argv[++i];
        if (std::string(argv[i]) == "--loops") loops = std::clamp(std::atoi(argv[++i]), 1, 64);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, [](int) { g_stop = true; });
    signal(SIGINT, [](int) { g_stop = true; });

    auto colon = listen.rfind(':');
    std::string host = listen.substr(0, colon);
    int first = Listen(host, std::atoi(listen.c_str() + colon + 1));
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    getsockname(first, reinterpret_cast<sockaddr*>(&bound), &len);
    int port = ntohs(bound.sin_port);
    for (int i = 0; i < loops; ++i)
        g_loops.push_back(std::make_unique<Loop>(i, i == 0 ? first : Listen(host, port)));
    std::printf("listening on %s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    std::vector<std::thread> threads;
    for (auto& loop : g_loops)
        threads.emplace_back([&loop] { loop->Run(); });
    for (auto& t : threads)
        t.join();
    return 0;
}
