// A relay core in this process, reached through in-memory links: the real relay's rules
// without sockets, for simulation tests (several client runtimes on one simulated clock) and
// for bots that need no network.
//
// Threading: one thread drives the relay and all of its links. A frame sent on a link is
// handled by the core at once; what the core queues for a client reaches that client's link
// at its next Poll, in order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/relay/relay_link.h"
#include "server/relay/settings.h"

namespace pendrix::relay {

class MemoryRelay {
  public:
    // `clock` gives the relay's time in seconds (a simulated clock in tests).
    explicit MemoryRelay(std::function<double()> clock, RelaySettings settings = {});
    ~MemoryRelay();
    MemoryRelay(const MemoryRelay&) = delete;
    MemoryRelay& operator=(const MemoryRelay&) = delete;

    std::unique_ptr<RelayLink> NewLink();
    // Timeouts, inactive players and lobby updates, as the real relay does every tick.
    void Tick();
    // While down, every link is cut and connection attempts fail, as with a relay that stopped.
    void SetDown(bool down);
    // A stop and a fresh start: every link is cut, every room is gone.
    void Restart();

    // The relay's log lines (also passed to `onLog` when set).
    const std::vector<std::string>& log() const;
    void SetLogSink(std::function<void(std::string_view)> sink);
    size_t connections() const;
    size_t rooms() const;

    struct Hub;

  private:
    std::shared_ptr<Hub> hub_;
};

}  // namespace pendrix::relay
