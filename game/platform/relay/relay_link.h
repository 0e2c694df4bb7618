// A link that carries whole protocol frames between a client and the relay: WebSocket over TCP
// (WsLink) or an in-memory pipe to a relay core in the same process (MemoryRelay).
//
// Threading: every method is called from the client's thread and returns at once; what
// happened on the link since the last Poll (opened, frames, closed) is collected there in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/frames.h"
#include "protocol/limits.h"

namespace pendrix::relay {

class RelayLink {
  public:
    struct Event {
        enum class Kind { Opened, Frame, Closed };
        Kind kind;
        std::vector<uint8_t> frame;  // Frame: one protocol frame
        std::string reason;          // Closed: why, as far as the link knows
        bool timedOut = false;       // Closed: the relay stayed silent too long
    };
    // Seconds for a link that keeps itself alive (see keepsAlive).
    struct Times {
        double connect = 10;  // to connect and finish the upgrade; then the attempt failed
        double ping = 2;      // between keep-alive pings
        double silence = 10;  // without a byte from the relay before the link gives up
    };
    virtual ~RelayLink() = default;
    // Starts connecting; Opened or Closed follows.
    virtual void Open(const std::string& address) = 0;
    virtual void Send(std::vector<uint8_t> frame) = 0;
    // Ends the link; no event follows.
    virtual void Close() = 0;
    virtual void Poll(std::vector<Event>& out) = 0;
    // Applies to the next Open.
    virtual void SetTimes(const Times&) {}
    // True when the link pings and measures the relay's silence itself, on the wall clock and
    // whatever the caller's thread is doing; the client then leaves both to it.
    virtual bool keepsAlive() const { return false; }
};

// Sends the frame unless the relay would refuse it: the relay closes the link for a frame it
// cannot accept (too big, out of range, bad text), so such a frame is dropped here instead and
// the link stays. False when it was dropped.
template <class F>
bool SendAcceptedFrame(RelayLink& link, const F& frame) {
    auto bytes = protocol::Encode(frame);
    protocol::AnyFrame check;
    if (bytes.size() > protocol::kMaxMessageBytes ||
        protocol::Decode(bytes, protocol::Direction::ToRelay, check) != protocol::DecodeError::None)
        return false;
    link.Send(std::move(bytes));
    return true;
}

}  // namespace pendrix::relay
