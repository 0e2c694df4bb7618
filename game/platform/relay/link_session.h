// The connection that both relay clients keep, the game's (RelayClient) and the voice link's
// (VoiceClient): connecting within a deadline, the hello, keep-alive pings, the relay's silence
// and its goodbye. Each client owns one and adds only the handling of its own frames.
//
// Silence: a link that keeps itself alive (WsLink) pings and measures the relay's silence on the
// wall clock on its own thread, so a frame of the caller that stalls (a slow web call) never
// counts as silence; for any other link (the tests' in-memory one) it is measured here, on the
// caller's clock.
//
// Threading: one thread calls everything, as for the clients.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/relay/relay_link.h"

namespace pendrix::relay {

struct ClientSettings {
    std::string address;  // ws://HOST:PORT, or any name a memory relay understands
    std::string appId = "pendrix";
    std::string gameVersion = "1.0";
    double pingInterval = 2;     // seconds between keep-alive pings
    double timeout = 10;         // seconds of silence from the relay before giving up
    double connectTimeout = 10;  // seconds to connect and upgrade before the attempt failed
};

enum class LinkCause {
    ConnectFailed,  // never got through
    Lost,           // the connection broke without a word from the relay
    Timeout,        // nothing heard from the relay for too long
    ClosedByRelay,  // the relay said goodbye (see the code)
    ClosedByClient,
};

class LinkSession {
  public:
    enum class State { Disconnected, Connecting, Handshaking, Connected };

    LinkSession(std::unique_ptr<RelayLink> link, ClientSettings settings);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    State state() const { return state_; }
    bool connected() const { return state_ == State::Connected; }
    const ClientSettings& settings() const { return settings_; }
    void SetSettings(ClientSettings settings) { settings_ = std::move(settings); }
    // The relay's goodbye on this connection (its close code, 0 when none came).
    uint16_t byeCode() const { return byeCode_; }
    void SetBye(uint16_t code, std::string reason);

    // A new connection to `address` with the settings' deadline and keep-alive times; the one
    // before, if any, is closed and nothing more of it is read.
    void Open(double now, const std::string& address);
    // Ends the connection without an event: the client reports it.
    void Close();
    // The relay's welcome: the session is up (with `restartPings`, the next ping a full
    // interval from `now`).
    void Welcomed(double now, bool restartPings);

    // Sends the frame unless the link is not open yet or the relay would refuse it.
    template <class F>
    bool Send(const F& frame) {
        if (state_ == State::Disconnected || state_ == State::Connecting) return false;
        return SendAcceptedFrame(*link_, frame);
    }

    // Reads the link: sends the hello (with `nickname`) once it is open, hands each frame to
    // `onFrame(bytes)`, and reports the end of the connection to `onLost(cause, reason)`: the link
    // closed (ConnectFailed only for a `firstAttempt` that never got through) or the relay fell
    // silent. Pings while connected. Stops reading a link that a frame's handling closed or
    // replaced.
    template <class OnFrame, class OnLost>
    void Update(double now, const std::string& nickname, bool firstAttempt, OnFrame&& onFrame,
                OnLost&& onLost) {
        std::vector<RelayLink::Event> got;
        if (state_ != State::Disconnected) link_->Poll(got);
        const uint64_t generation = generation_;
        for (auto& e : got) {
            switch (e.kind) {
                case RelayLink::Event::Kind::Opened:
                    if (state_ == State::Connecting) Opened(now, nickname);
                    break;
                case RelayLink::Event::Kind::Frame:
                    lastHeard_ = now;
                    onFrame(e.frame);
                    break;
                case RelayLink::Event::Kind::Closed: {
                    auto [cause, reason] = Ended(e, firstAttempt);
                    onLost(cause, std::move(reason));
                    break;
                }
            }
            if (state_ == State::Disconnected || generation_ != generation) break;
        }
        if (std::string silent; Silent(now, silent)) onLost(LinkCause::Timeout, std::move(silent));
    }

  private:
    void Opened(double now, const std::string& nickname);
    std::pair<LinkCause, std::string> Ended(const RelayLink::Event& closed, bool firstAttempt);
    // Closes a link the relay has been silent on for too long (true), else pings when due.
    bool Silent(double now, std::string& reason);

    std::unique_ptr<RelayLink> link_;
    ClientSettings settings_;
    State state_ = State::Disconnected;
    uint64_t generation_ = 0;
    double lastHeard_ = 0;
    double lastPing_ = 0;
    uint32_t pingToken_ = 0;
    uint16_t byeCode_ = 0;
    std::string byeReason_;
};

}  // namespace pendrix::relay
