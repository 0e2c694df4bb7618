// The yardstick for the relay's benchmark: the least a fan-out server can do with the same
// messages. Raw TCP, length-prefixed messages, one epoll loop, bulk reads, and after each
// turn one gathered write per peer; each message is copied once into a buffer shared by its
// receivers. It checks nothing and knows no protocol beyond this:
//
//   u32 length (of what follows) | u8 kind | u32 sender | u32 room | payload
//   kind 4 (join): the connection joins `room`; anything else goes to the room's others, with
//   `sender` stamped from the connection (its place in the room, 1..).
//
//   relay_reference_server --listen 127.0.0.1:0   prints "listening on 127.0.0.1:PORT"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Buffer = std::shared_ptr<const std::vector<uint8_t>>;

struct Conn {
    int fd;
    uint32_t room = 0;
    uint32_t place = 0;
    std::vector<uint8_t> in = std::vector<uint8_t>(64 * 1024);
    size_t have = 0;
    std::deque<Buffer> out;
    size_t headWritten = 0;
    bool dirty = false;
    bool waitingWrite = false;
};

volatile sig_atomic_t g_stop = 0;

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:0";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--listen") listen = argv[++i];
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, [](int) { g_stop = 1; });
    signal(SIGINT, [](int) { g_stop = 1; });

    auto colon = listen.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(listen.c_str() + colon + 1)));
    inet_pton(AF_INET, listen.substr(0, colon).c_str(), &addr.sin_addr);
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd, 4096)) {
        std::perror("bind/listen");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("listening on %s:%d\n", listen.substr(0, colon).c_str(), ntohs(addr.sin_port));
    std::fflush(stdout);

    int ep = epoll_create1(0);
    epoll_event ev{EPOLLIN, {.fd = lfd}};
    epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
    std::unordered_map<int, std::unique_ptr<Conn>> conns;
    std::unordered_map<uint32_t, std::vector<Conn*>> rooms;
    std::vector<Conn*> dirty;
    std::vector<epoll_event> events(1024);
    std::vector<iovec> iov;

    auto drop = [&](Conn* c) {
        auto& members = rooms[c->room];
        std::erase(members, c);
        std::erase(dirty, c);
        close(c->fd);
        conns.erase(c->fd);
    };
    auto flush = [&](Conn* c) {
        iov.clear();
        size_t off = c->headWritten;
        for (auto& b : c->out) {
            if (iov.size() >= 64) break;
            iov.push_back({const_cast<uint8_t*>(b->data() + off), b->size() - off});
            off = 0;
        }
        if (iov.empty()) return true;
        ssize_t n = writev(c->fd, iov.data(), static_cast<int>(iov.size()));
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
                          {.fd = c->fd}};
            epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &e);
        }
        return true;
    };

    while (!g_stop) {
        int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == lfd) {
                while (true) {
                    int cfd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK);
                    if (cfd < 0) break;
                    setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    auto c = std::make_unique<Conn>();
                    c->fd = cfd;
                    epoll_event e{EPOLLIN, {.fd = cfd}};
                    epoll_ctl(ep, EPOLL_CTL_ADD, cfd, &e);
                    conns[cfd] = std::move(c);
                }
                continue;
            }
            auto it = conns.find(fd);
            if (it == conns.end()) continue;
            Conn* c = it->second.get();
            if (events[i].events & EPOLLOUT) {
                if (!flush(c)) {
                    drop(c);
                    continue;
                }
            }
            if (!(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
            bool dead = false;
            while (true) {
                if (c->have == c->in.size()) c->in.resize(c->in.size() * 2);
                ssize_t r = read(fd, c->in.data() + c->have, c->in.size() - c->have);
                if (r == 0 || (r < 0 && errno != EAGAIN)) {
                    dead = true;
                    break;
                }
                if (r < 0) break;
                c->have += static_cast<size_t>(r);
                if (c->have < c->in.size()) break;
            }
            size_t pos = 0;
            while (c->have - pos >= 4) {
                uint32_t mlen;
                std::memcpy(&mlen, c->in.data() + pos, 4);
                if (c->have - pos - 4 < mlen) break;
                uint8_t* m = c->in.data() + pos + 4;
                uint8_t kind = m[0];
                if (kind == 4) {
                    std::memcpy(&c->room, m + 5, 4);
                    auto& members = rooms[c->room];
                    members.push_back(c);
                    c->place = static_cast<uint32_t>(members.size());
                } else {
                    auto buffer = std::make_shared<std::vector<uint8_t>>(m - 4, m + mlen);
                    std::memcpy(buffer->data() + 5, &c->place, 4);
                    Buffer shared = buffer;
                    for (Conn* peer : rooms[c->room]) {
                        if (peer == c) continue;
                        peer->out.push_back(shared);
                        if (!peer->dirty) {
                            peer->dirty = true;
                            dirty.push_back(peer);
                        }
                    }
                }
                pos += 4 + mlen;
            }
            std::memmove(c->in.data(), c->in.data() + pos, c->have - pos);
            c->have -= pos;
            if (dead) drop(c);
        }
        // One gathered write per peer for everything this turn produced.
        for (Conn* c : dirty) {
            c->dirty = false;
            if (!c->waitingWrite) flush(c);
        }
        dirty.clear();
    }
    return 0;
}
