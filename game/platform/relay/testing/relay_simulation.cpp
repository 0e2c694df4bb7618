/*
 * Drives a memory relay and several runtimes from one simulated clock. AddClient wires a runtime's
 * network to the relay, and Advance and RunUntil just repeat Step, so they pass time in whole
 * frames.
 */
#include "platform/relay/testing/relay_simulation.h"

#include "platform/relay/backends.h"

#include <algorithm>

namespace pendrix {

RelaySimulation::RelaySimulation(relay::RelaySettings settings, double frameInterval)
    : clock_(std::make_shared<SimClock>()),
      frameInterval_(frameInterval),
      tickInterval_(settings.tickInterval) {
    relay_ =
        std::make_unique<relay::MemoryRelay>([clock = clock_] { return clock->Now(); }, settings);
}

RelaySimulation::~RelaySimulation() {
    // Clients go first: their links end while the relay still stands.
    while (!clients_.empty())
        clients_.pop_back();
}

Runtime& RelaySimulation::AddClient(const std::string& name,
                                    const std::function<void(Runtime&)>& setup, bool logToStderr) {
    RuntimeOptions options;
    options.clock = clock_;
    options.frameInterval = frameInterval_;
    options.logToStderr = logToStderr;
    options.logPrefix = name;
    auto runtime = std::make_unique<Runtime>(options);
    Runtime& rt = *runtime;
    clients_.push_back(std::move(runtime));
    Runtime::Scope scope(rt);
    InstallRelayBackends(rt, [relay = relay_.get()] { return relay->NewLink(); });
    auto& network = static_cast<RelayNetwork&>(Network::Of(rt));
    NetSettings net{"memory", rt.settings().Get("app-id"), rt.settings().Get("game-version"),
                    rt.settings().Get("region")};
    network.SetSettings(net);
    // Runs last, with the backends and network settings in place, so setup can use or replace
    // them.
    if (setup) setup(rt);
    return rt;
}

void RelaySimulation::RemoveClient(Runtime& client) {
    auto it =
        std::find_if(clients_.begin(), clients_.end(), [&](auto& c) { return c.get() == &client; });
    if (it != clients_.end()) clients_.erase(it);
}

void RelaySimulation::Step() {
    clock_->Advance(frameInterval_);
    if (clock_->Now() >= nextTick_) {
        relay_->Tick();
        // Counted from the current frame, so ticks land on frame boundaries: at 60 frames a
        // second, an interval of 0.04 s ticks every third frame, 0.05 s apart.
        nextTick_ = clock_->Now() + tickInterval_;
    }
    for (auto& c : clients_)
        c->Frame();
}

void RelaySimulation::Advance(double seconds) {
    double end = clock_->Now() + seconds;
    // The margin absorbs rounding in the summed frame times, so one second at 1/60 does not take a
    // 61st step. A partial frame rounds up: 0.02 s takes two steps.
    while (clock_->Now() + 1e-9 < end)
        Step();
}

bool RelaySimulation::RunUntil(const std::function<bool()>& done, double limit) {
    double end = clock_->Now() + limit;
    // The condition is tested before the limit, so success on the last step still counts, and a
    // condition that already holds takes no step.
    while (!done()) {
        if (clock_->Now() >= end) return false;
        Step();
    }
    return true;
}

}  // namespace pendrix
