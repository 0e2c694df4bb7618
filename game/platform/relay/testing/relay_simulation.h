// Several client runtimes and the relay core in one process, on one simulated clock, linked in
// memory: the fixture for tests of anything that crosses the network.
//
//   RelaySimulation sim;
//   Runtime& a = sim.AddClient("a", RegisterMyScenes);
//   Network::Of(a).ConnectUsingSettings();
//   sim.RunUntil([&] { return Network::Of(a).IsConnected(); });
//
// Every step advances the clock by one frame, ticks the relay at its tick interval, then runs
// one frame of every client in the order they were added. Deterministic: no threads, no
// sockets, no real time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/relay/network.h"
#include "platform/relay/testing/memory_relay.h"

namespace pendrix {

class RelaySimulation {
  public:
    explicit RelaySimulation(relay::RelaySettings settings = {}, double frameInterval = 1.0 / 60);
    ~RelaySimulation();

    // A client runtime whose Network is linked to this relay; `setup` registers its scenes
    // and templates before anything else happens.
    Runtime& AddClient(const std::string& name, const std::function<void(Runtime&)>& setup = {},
                       bool logToStderr = false);
    // Destroys a client as a crash would: its link drops without a goodbye.
    void RemoveClient(Runtime& client);
    Runtime& client(size_t index) { return *clients_.at(index); }
    size_t clients() const { return clients_.size(); }

    void Step();
    void Advance(double seconds);
    // Steps until `done` holds (true) or `limit` seconds have passed (false).
    bool RunUntil(const std::function<bool()>& done, double limit = 10);

    relay::MemoryRelay& relay() { return *relay_; }
    SimClock& clock() { return *clock_; }
    double now() const { return clock_->Now(); }

  private:
    std::shared_ptr<SimClock> clock_;
    double frameInterval_;
    double tickInterval_;
    double nextTick_ = 0;
    std::unique_ptr<relay::MemoryRelay> relay_;
    std::vector<std::unique_ptr<Runtime>> clients_;
};

}  // namespace pendrix
