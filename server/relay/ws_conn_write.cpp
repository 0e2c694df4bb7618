// A connection's output: one gathered write of its queue per turn, TLS records, and the close.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/codes.h"
#include "protocol/websocket.h"
#include "server/relay/ws_server_impl.h"

namespace pendrix::relay {

namespace {

constexpr size_t kMaxIov = 64;                   // pieces per writev
constexpr size_t kMaxWriteBytes = 4 << 20;       // bytes per writev
constexpr size_t kMaxTlsWriteBytes = 256 << 10;  // plain bytes encrypted per write

}  // namespace

void WsServer::Impl::SetWaiting(Conn& c, bool on) {
    if (c.waitingWrite == on) return;
    c.waitingWrite = on;
    epoll_event e{static_cast<uint32_t>(EPOLLIN | (on ? uint32_t(EPOLLOUT) : 0u)), {.ptr = &c}};
    if (epoll_ctl(c.shard->ep, EPOLL_CTL_MOD, c.fd, &e) != 0)
        Lose(c, std::string("the relay cannot watch its socket: ") + std::strerror(errno));
}

void WsServer::Impl::OnWritable(Conn& c) {
    SetWaiting(c, false);
    if (c.ssl && c.phase != Conn::Phase::Open) {
        SendTls(c);  // the TLS handshake's own replies
        return;
    }
    Write(c);
}

// Sends what TLS has encrypted; true when all of it is out. Nothing new is encrypted while
// some waits, so what a slow reader has not taken stays in its send queue, under its bound.
bool WsServer::Impl::SendTls(Conn& c) {
    while (c.tlsOutSent < c.tlsOut.size()) {
        ssize_t n = ::send(c.fd, c.tlsOut.data() + c.tlsOutSent, c.tlsOut.size() - c.tlsOutSent,
                           MSG_NOSIGNAL);
        if (n >= 0) {
            c.tlsOutSent += static_cast<size_t>(n);
            c.shard->counts.bytesOut += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            SetWaiting(c, true);
            return false;
        } else if (errno != EINTR) {
            Lose(c, std::strerror(errno));
            return false;
        }
    }
    c.tlsOut.clear();
    c.tlsOutSent = 0;
    if (c.tlsOut.capacity() > kKeepBuffer) std::vector<uint8_t>().swap(c.tlsOut);
    return true;
}

// Encrypts the gathered pieces as one run of records.
bool WsServer::Impl::Encrypt(Conn& c, const std::vector<iovec>& iov, size_t total) {
    uint8_t* plain = c.shard->plainOut.Get(total);
    size_t at = 0;
    for (const auto& v : iov) {
        std::memcpy(plain + at, v.iov_base, v.iov_len);
        at += v.iov_len;
    }
    // Room for the records at once: a header and a tag of at most 64 bytes per 16 KiB.
    c.tlsOut.reserve(c.tlsOut.size() + total + (total / 16384 + 1) * 64);
    int n = SSL_write(c.ssl, plain, static_cast<int>(total));
    if (n != static_cast<int>(total)) {
        Lose(c, "TLS error: " + tls::TakeErrors());
        return false;
    }
    return true;
}

void WsServer::Impl::Write(Conn& c) {
    Shard& shard = *c.shard;
    while (c.phase == Conn::Phase::Open && !c.waitingWrite) {
        if (c.ssl && !SendTls(c)) return;
        auto& iov = shard.iov;
        iov.clear();
        if (c.handshakePending) iov.push_back({c.handshakeOut.data(), c.handshakeOut.size()});
        if (c.queue) c.queue->Gather(iov, kMaxIov, c.ssl ? kMaxTlsWriteBytes : kMaxWriteBytes);
        if (iov.empty()) {
            if (!c.closeWhenDrained) return;
            // The close frame goes behind everything queued, through the same writes.
            if (!c.closeFrameQueued && c.queue) {
                c.closeFrameQueued = true;
                c.queue->PushAlways(
                    Message::Control(protocol::WsOpcode::Close,
                                     protocol::WsClosePayload(c.closeCode, c.closeReason)));
                continue;
            }
            FinishClose(c);
            return;
        }
        size_t total = 0;
        for (auto& v : iov)
            total += v.iov_len;
        if (c.ssl) {
            if (!Encrypt(c, iov, total)) return;
            size_t fromHandshake = TakeHandshake(c, total);
            if (c.queue) c.queue->Consume(total - fromHandshake);
            continue;
        }
        // sendmsg rather than writev: a peer gone away is an error here, not SIGPIPE.
        msghdr msg{};
        msg.msg_iov = iov.data();
        msg.msg_iovlen = iov.size();
        ssize_t n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                SetWaiting(c, true);
            else if (errno != EINTR)
                Lose(c, std::strerror(errno));
            return;
        }
        auto written = static_cast<size_t>(n);
        shard.counts.bytesOut += written;
        size_t fromHandshake = TakeHandshake(c, written);
        if (c.queue) c.queue->Consume(written - fromHandshake);
        if (written < total) {
            SetWaiting(c, true);
            return;
        }
    }
}

// How many of `sent` bytes were the upgrade reply's; they are gone from it.
size_t WsServer::Impl::TakeHandshake(Conn& c, size_t sent) {
    if (!c.handshakePending) return 0;
    size_t n = std::min(sent, c.handshakeOut.size());
    c.handshakeOut.erase(0, n);
    c.handshakePending = !c.handshakeOut.empty();
    return n;
}

// The queue (with the Bye frame and the close frame) is out: the connection drains what
// the peer still sends until it closes or the linger time is up.
void WsServer::Impl::FinishClose(Conn& c) {
    if (c.ssl) {
        // close_notify, so the peer can tell the end from a cut; on a full socket it is lost,
        // which costs the peer nothing it needs: the close frame went before it.
        SSL_shutdown(c.ssl);
        SendTls(c);
        if (c.phase == Conn::Phase::Dead) return;
    }
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Conn::Phase::Draining;
    c.DropInput();
}

}  // namespace pendrix::relay
