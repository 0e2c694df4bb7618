/*
 * Takes a relay connection through connecting, hello, welcome and end, and keeps it alive with
 * pings. The header's Update reaches Opened, Ended and Silent from the link's polled events, while
 * Open, Welcomed, SetBye and Close are left to the owner. lastHeard_ and lastPing_ are compared
 * with the caller's `now`, so the calls must share one clock.
 */
#include "platform/relay/link_session.h"

#include "protocol/codes.h"
#include "protocol/frames.h"
#include "text/utf8.h"

namespace pendrix::relay {

using namespace protocol;

LinkSession::LinkSession(std::unique_ptr<RelayLink> link, ClientSettings settings)
    : link_(std::move(link)), settings_(std::move(settings)) {}

LinkSession::~LinkSession() {
    if (state_ != State::Disconnected) link_->Close();
}

void LinkSession::SetBye(uint16_t code, std::string reason) {
    byeCode_ = code;
    byeReason_ = std::move(reason);
}

void LinkSession::Open(double now, const std::string& address) {
    if (state_ != State::Disconnected) link_->Close();
    // An Update still walking the old link's events sees the changed number and stops, even though
    // the state is no longer Disconnected.
    ++generation_;
    state_ = State::Connecting;
    byeCode_ = 0;
    byeReason_.clear();
    lastHeard_ = lastPing_ = now;
    link_->SetTimes({settings_.connectTimeout, settings_.pingInterval, settings_.timeout});
    link_->Open(address);
}

void LinkSession::Close() {
    if (state_ == State::Disconnected) return;
    link_->Close();
    state_ = State::Disconnected;
}

void LinkSession::Welcomed(double now, bool restartPings) {
    state_ = State::Connected;
    if (restartPings) lastPing_ = now;
}

void LinkSession::Opened(double now, const std::string& nickname) {
    state_ = State::Handshaking;
    lastHeard_ = now;
    // The relay refuses a hello whose texts are longer than their fields: cut, never refused.
    Send(Hello{kProtocolVersion, std::string(text::Utf8Prefix(settings_.appId, kMaxAppIdBytes)),
               std::string(text::Utf8Prefix(settings_.gameVersion, kMaxVersionBytes)), nickname});
}

std::pair<LinkCause, std::string> LinkSession::Ended(const RelayLink::Event& closed,
                                                     bool firstAttempt) {
    // Worked out before state_ is overwritten, because Connecting is the proof that the link never
    // opened.
    bool neverThrough = state_ == State::Connecting && firstAttempt;
    state_ = State::Disconnected;
    // A goodbye received earlier outranks whatever the link itself gives as its reason.
    if (byeCode_ != 0) return {LinkCause::ClosedByRelay, byeReason_};
    LinkCause cause = neverThrough      ? LinkCause::ConnectFailed
                      : closed.timedOut ? LinkCause::Timeout
                                        : LinkCause::Lost;
    return {cause, closed.reason};
}

bool LinkSession::Silent(double now, std::string& reason) {
    if (state_ != State::Handshaking && state_ != State::Connected) return false;
    if (!link_->keepsAlive() && now - lastHeard_ > settings_.timeout) {
        Close();
        reason = "nothing heard from the relay for " +
                 std::to_string(static_cast<int>(settings_.timeout)) + " s";
        return true;
    }
    if (state_ == State::Connected && now - lastPing_ >= settings_.pingInterval) {
        // Set to `now` rather than advanced by one interval, so a long stall yields one ping, not
        // a burst.
        lastPing_ = now;
        Send(Ping{++pingToken_});
    }
    return false;
}

}  // namespace pendrix::relay
