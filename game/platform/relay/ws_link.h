// The link to a real pendrix-relay: WebSocket (binary messages) over TCP.
//
// Threading and lifetime: the sockets of every WsLink in the process live on one I/O thread
// (started on first use, kept for the life of the process). The caller's thread only posts
// work to it and collects events under a lock in Poll, so no call blocks on the network.
// Destroying a link closes its socket on the I/O thread, after what it has still to write and a
// close frame; nothing of it is reported after that.
//
// Keep-alive: the I/O thread pings the relay and measures its silence on the wall clock, so a
// caller's frame that stalls (a slow web call) neither starves the pings nor counts as silence.
// Connecting and the upgrade have their own deadline.
#pragma once

#include <memory>

#include "platform/relay/relay_link.h"

namespace pendrix::relay {

class WsLink : public RelayLink {
  public:
    WsLink();
    ~WsLink() override;

    // ws://HOST:PORT[/PATH]
    void Open(const std::string& address) override;
    void Send(std::vector<uint8_t> frame) override;
    void Close() override;
    void Poll(std::vector<Event>& out) override;
    void SetTimes(const Times& times) override { times_ = times; }
    bool keepsAlive() const override { return true; }

    struct Connection;

  private:
    std::shared_ptr<Connection> conn_;
    Times times_;
};

// Splits ws://HOST:PORT/PATH; false when it is not such an address.
bool ParseWsAddress(const std::string& address, std::string& host, std::string& port,
                    std::string& path, std::string* error);

}  // namespace pendrix::relay
