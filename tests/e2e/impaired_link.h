// A TCP proxy on loopback that impairs what one client sends to the relay, as a bad mobile
// link would: after the WebSocket handshake each message from the client waits a random
// 0..jitter seconds (order kept, as TCP keeps it), and a share of its audio frames is lost.
// What the relay sends back passes untouched.
//
// Threading: one thread accepts and one serves each connection; the destructor stops them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pendrix::e2e {

class ImpairedLink {
  public:
    ImpairedLink(int relayPort, double lossShare, double jitterSeconds, uint32_t seed);
    ~ImpairedLink();
    int port() const { return port_; }
    uint64_t dropped() const { return dropped_; }
    uint64_t passed() const { return passed_; }

  private:
    void Accept();
    void Serve(int client);

    int relayPort_;
    double loss_;
    double jitter_;
    uint32_t seed_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> dropped_{0}, passed_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

}  // namespace pendrix::e2e
