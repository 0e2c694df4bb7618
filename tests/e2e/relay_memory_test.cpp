// What the relay program holds in memory while hundreds of peers each send most of a message
// of the largest size and never finish it: the bound on unfinished messages caps the memory
// behind them, not only the bytes it counts, and peers closed for it keep nothing through
// their last seconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/websocket.h"
#include "relay_program.h"

namespace pendrix::e2e {
namespace {

double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// The largest resident size the process ever had, in bytes.
size_t PeakRss(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

int Upgraded(int port, const std::string& nick) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    std::string key;
    std::string request = protocol::BuildWsUpgradeRequest("127.0.0.1", "/", &key);
    std::string head;
    char c;
    bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(request.size());
    while (ok && head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1)
        head += c;
    if (!ok || !protocol::CheckWsUpgradeResponse(head, key, nullptr)) {
        ::close(fd);
        return -1;
    }
    auto hello = protocol::BuildWsFrame(
        protocol::WsOpcode::Binary,
        protocol::Encode(protocol::Hello{protocol::kProtocolVersion, "pendrix", "1.0", nick}),
        0x01020304u);
    ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's own shadow and quarantine dwarf the bound
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(RelayMemory, ThreeHundredUnfinishedMessagesHoldNoMoreThanTheBound) {
    constexpr int kOffenders = 300;
    constexpr size_t kSent = 5 << 20;    // of each message
    constexpr size_t kBound = 64 << 20;  // --max-partial-bytes
    RelayProgram relay;
    ASSERT_TRUE(relay.Start(0, {"--max-partial-bytes", std::to_string(kBound), "--max-connections",
                                "1000", "--exempt-loopback", "1"}))
        << relay.error();
    size_t before = PeakRss(relay.pid());

    struct Offender {
        int fd = -1;
        size_t sent = 0;
    };
    std::vector<Offender> offenders(kOffenders);
    for (size_t i = 0; i < offenders.size(); ++i) {
        Offender& o = offenders[i];
        o.fd = Upgraded(relay.port(), "upload" + std::to_string(i));
        ASSERT_GE(o.fd, 0);
    }
    // Each one's message: the header of the largest, then its bytes, all peers in turn.
    uint8_t header[protocol::kMaxWsHeader];
    size_t h = protocol::WriteWsHeader(header, protocol::WsOpcode::Binary,
                                       protocol::kMaxMessageBytes, 0x0A0B0C0Du);
    std::vector<uint8_t> stream(kSent, 0x42);
    std::memcpy(stream.data(), header, h);
    for (double end = Now() + 60; Now() < end;) {
        bool any = false;
        for (auto& o : offenders) {
            if (o.fd < 0 || o.sent >= kSent) continue;
            any = true;
            size_t n = std::min<size_t>(64 << 10, kSent - o.sent);
            ssize_t w = ::send(o.fd, stream.data() + o.sent, n, MSG_NOSIGNAL);
            if (w > 0) {
                o.sent += static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                ::close(o.fd);  // closed by the relay
                o.fd = -1;
            }
        }
        if (!any) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last ones closed for it are still in their linger.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    size_t peak = PeakRss(relay.pid());
    size_t sent = 0;
    for (auto& o : offenders) {
        sent += o.sent;
        if (o.fd >= 0) ::close(o.fd);
    }
    std::printf(
        "relay peak RSS %.1f MB before, %.1f MB under %d offenders sending %.0f MB "
        "(bound %zu MB)\n",
        double(before) / (1 << 20), double(peak) / (1 << 20), kOffenders, double(sent) / (1 << 20),
        kBound >> 20);
    EXPECT_GT(sent, kBound * 4) << "the offenders could not send";
    EXPECT_NE(relay.StderrText().find("unfinished messages hold too much"), std::string::npos);
    // The bound, a read buffer each, and the program's own.
    if (!kSanitized) {
        EXPECT_LT(peak, before + kBound + kOffenders * (64 << 10) + (64 << 20));
    }
    EXPECT_EQ(relay.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace pendrix::e2e
