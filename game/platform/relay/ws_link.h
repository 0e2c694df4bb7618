// The link to a real pendrix-relay: WebSocket (binary messages) over TCP.
//
// Threading and lifetime: the sockets of every WsLink in the process live on one I/O thread
// (started on first use, joined at exit; a link must not outlive main). The caller's thread only
// posts work to it and collects events under a lock in Poll, so no call blocks on the network.
// Destroying a link closes its socket on the I/O thread, after what it has still to write and a
// close frame; nothing of it is reported after that.
//
// Keep-alive: the I/O thread pings the relay and measures its silence on the wall clock, so a
// caller's frame that stalls (a slow web call) neither starves the pings nor counts as silence.
// Connecting, TLS and the upgrade have their own deadline.
//
// wss://: the relay's certificate must chain to the system's authorities or to those of the
// `caFile` given, and name the host of the address; otherwise the link fails with
// "certificate not trusted: ..." and never falls back to clear text.
#pragma once

#include <memory>
#include <string>

#include "platform/relay/relay_link.h"

namespace pendrix::relay {

class WsLink : public RelayLink {
  public:
    // caFile: a PEM file of authorities trusted besides the system's (empty: the system's only).
    explicit WsLink(std::string caFile = {});
    ~WsLink() override;

    // ws://HOST:PORT[/PATH] or wss://HOST:PORT[/PATH]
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
    std::string caFile_;
};

struct WsAddress {
    bool secure = false;  // wss://
    std::string host;     // without the brackets of an IPv6 address
    std::string port;     // 80 or 443 when the address names none
    std::string path;
};
// Splits ws[s]://HOST[:PORT][/PATH]; false when it is not such an address.
bool ParseWsAddress(const std::string& address, WsAddress& out, std::string* error);

}  // namespace pendrix::relay
