/*
 * Stands between a local client and the relay port, cutting only the client's direction into
 * WebSocket frames so that single frames can be dropped or postponed. The constructor listens on a
 * port the kernel picks and starts the accepting thread, which hands each connection to a Serve
 * thread that owns both sockets until it returns. Serve forwards the upgrade request at once, then
 * measures frames with FrameSize and queues the survivors with a release time. The threads share
 * the stop flag and the atomic counters, and the mutex guards the worker list.
 */
#include "impaired_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <string>

namespace pendrix::e2e {

namespace {

constexpr uint8_t kVoiceSendKind = 20;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool WriteAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the
        // whole test process. send may take only part of the data, hence the loop.
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Bytes of the first whole WebSocket frame in `buf`, 0 when it is not all there.
size_t FrameSize(const std::string& buf, size_t* headerOut, bool* masked) {
    if (buf.size() < 2) return 0;
    auto b = reinterpret_cast<const uint8_t*>(buf.data());
    // Seven bits hold lengths up to 125; 126 and 127 say that 2 or 8 big-endian bytes follow. A
    // masked frame of 200 bytes starts its length with 0xFE, 0x00, 0xC8: the header is 4 + 4 = 8
    // bytes and the result 208.
    uint64_t len = b[1] & 0x7F;
    size_t header = 2;
    if (len == 126) {
        if (buf.size() < 4) return 0;
        len = (uint64_t(b[2]) << 8) | b[3];
        header = 4;
    } else if (len == 127) {
        if (buf.size() < 10) return 0;
        len = 0;
        for (int i = 0; i < 8; ++i)
            len = (len << 8) | b[2 + i];
        header = 10;
    }
    *masked = (b[1] & 0x80) != 0;
    if (*masked) header += 4;
    *headerOut = header;
    return buf.size() >= header + len ? header + len : 0;
}

}  // namespace

ImpairedLink::ImpairedLink(int relayPort, double lossShare, double jitterSeconds, uint32_t seed)
    : relayPort_(relayPort), loss_(lossShare), jitter_(jitterSeconds), seed_(seed) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    // addr asked for port 0, so the port actually bound has to be read back before clients can be
    // told.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

ImpairedLink::~ImpairedLink() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The acceptor goes first, so no worker is added while the list is joined. Workers never take
    // the mutex, so holding it here cannot block them.
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : workers_)
        t.join();
}

void ImpairedLink::Accept() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 100 ms limit lets the loop look at stop_ even when nobody connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, client] { Serve(client); });
    }
}

void ImpairedLink::Serve(int client) {
    int relay = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(relayPort_));
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(relay, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(relay, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        ::close(relay);
        return;
    }
    // The descriptor varies the seed, so connections open at the same time draw different
    // sequences.
    std::mt19937 rng(seed_ ^ static_cast<uint32_t>(client));
    std::uniform_real_distribution<double> unit(0, 1);
    std::string up;
    bool handshaken = false;
    struct Held {
        double at;
        std::string bytes;
    };
    std::deque<Held> held;
    double lastRelease = 0;
    char buf[65536];
    while (!stop_) {
        double now = Now();
        // Release times never decrease along the queue, so looking at the front is enough.
        while (!held.empty() && held.front().at <= now) {
            auto& h = held.front().bytes;
            // A break would leave only the inner loop, hence the goto.
            if (!WriteAll(relay, reinterpret_cast<const uint8_t*>(h.data()), h.size())) goto done;
            held.pop_front();
        }
        // Milliseconds are cut down: a frame due in 12.7 ms gives 12, and the last fraction is
        // spent on polls of 0. The cap of 50 below keeps stop_ noticed.
        int wait =
            held.empty() ? 50 : std::max(0, static_cast<int>((held.front().at - now) * 1000));
        pollfd p[2] = {{client, POLLIN, 0}, {relay, POLLIN, 0}};
        if (::poll(p, 2, std::min(wait, 50)) < 0) break;
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(relay, buf, sizeof buf, 0);
            if (n <= 0 || !WriteAll(client, reinterpret_cast<uint8_t*>(buf), size_t(n))) break;
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            up.append(buf, size_t(n));
            if (!handshaken) {
                // An incomplete request stays in `up` for the next read. Bytes after the blank
                // line are already frames and stay there too.
                auto end = up.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                if (!WriteAll(relay, reinterpret_cast<const uint8_t*>(up.data()), end + 4)) break;
                up.erase(0, end + 4);
                handshaken = true;
            }
            size_t header = 0;
            bool masked = false;
            while (size_t size = FrameSize(up, &header, &masked)) {
                auto b = reinterpret_cast<const uint8_t*>(up.data());
                bool binary = (b[0] & 0x0F) == 2 && size > header;
                // A masked payload byte is XORed with the key, whose first byte sits at header -
                // 4: 0x15 under 0x01 gives 0x14, which is 20. Frames that are not binary, or are
                // empty, get kind 0 and so are never dropped.
                uint8_t kind = binary ? b[header] ^ (masked ? b[header - 4] : 0) : 0;
                if (kind == kVoiceSendKind && unit(rng) < loss_) {
                    ++dropped_;
                } else {
                    // Counts a frame when it is queued, not when it is written, and whatever its
                    // kind.
                    ++passed_;
                    // With the last release at 10.30, a frame read at 10.00 that draws 0.10 would
                    // be due at 10.10; the maximum moves it to 10.30 so it cannot overtake.
                    double at = std::max(lastRelease, Now() + jitter_ * unit(rng));
                    lastRelease = at;
                    held.push_back({at, up.substr(0, size)});
                }
                up.erase(0, size);
            }
        }
    }
done:
    ::close(client);
    ::close(relay);
}

}  // namespace pendrix::e2e
