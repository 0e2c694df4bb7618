// A link that carries whole protocol frames between a client and the relay: WebSocket over TCP
// (WsLink) or an in-memory pipe to a relay core in the same process (MemoryRelay).
//
// Threading: every method is called from the client's thread and returns at once; what
// happened on the link since the last Poll (opened, frames, closed) is collected there in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pendrix::relay {

class RelayLink {
  public:
    struct Event {
        enum class Kind { Opened, Frame, Closed };
        Kind kind;
        std::vector<uint8_t> frame;  // Frame: one protocol frame
        std::string reason;          // Closed: why, as far as the link knows
    };
    virtual ~RelayLink() = default;
    // Starts connecting; Opened or Closed follows.
    virtual void Open(const std::string& address) = 0;
    virtual void Send(std::vector<uint8_t> frame) = 0;
    // Ends the link; no event follows.
    virtual void Close() = 0;
    virtual void Poll(std::vector<Event>& out) = 0;
};

}  // namespace pendrix::relay
