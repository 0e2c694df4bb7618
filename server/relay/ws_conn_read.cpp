// A connection's input: the socket (or TLS) into its read buffer, the upgrade request, and
// frames to the core; what unfinished messages may hold.
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/codes.h"
#include "protocol/websocket.h"
#include "server/relay/append_bio.h"
#include "server/relay/ws_server_impl.h"

namespace pendrix::relay {

using protocol::kMaxMessageBytes;
using protocol::kMaxWsHeader;

namespace {

constexpr size_t kKeepLarge = 1 << 20;  // ...unless the loop keeps it for the next picture
constexpr size_t kLargeKept = 4;        // buffers a loop keeps for pictures
constexpr size_t kMaxHandshake = 8192;

}  // namespace

bool WsServer::Impl::StartTls(Conn& c) {
    c.ssl = SSL_new(tls.get());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = NewAppendBio(&c.tlsOut);
    if (!c.ssl || !in || !out) {
        BIO_free(in);
        BIO_free(out);
        Log("connection from " + c.peer + " refused: no memory for TLS");
        return false;
    }
    // An empty input buffer means "wait for more", not the end of the stream.
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(c.ssl, in, out);
    SSL_set_accept_state(c.ssl);
    // Thousands of idle connections should not each keep 34 KiB of record buffers.
    SSL_set_mode(c.ssl, SSL_MODE_RELEASE_BUFFERS);
    return true;
}

void WsServer::Impl::OnReadable(Conn& c) {
    // The first events of a turn were not asked for ahead: their sessions load while the
    // socket is read.
    if (c.session) PrefetchForRead(c.session);
    Shard& shard = *c.shard;
    if (c.in.size() == 0) {
        if (shard.spare.size() == 0) shard.spare = ReadBuffer(kReadChunk);
        c.in.swap(shard.spare);
    }
    // A TLS connection whose buffer filled while decrypted bytes were still waiting goes
    // round again once its frames are taken, on what it holds already: those bytes are no
    // longer in the socket, so no readiness event would bring them back.
    for (bool first = true;; first = false) {
        std::string lost;
        bool more = c.ssl ? ReadTls(c, first, lost) : ReadPlain(c, lost);
        if (c.phase == Conn::Phase::Dead) return;
        size_t before = c.have - c.begin;
        if (!Process(c)) return;  // moved to another shard, or gone
        CountHeld(c);
        if (!lost.empty()) {
            Lose(c, lost);
            return;
        }
        if (!more || c.have - c.begin >= before) break;
    }
    // Everything taken: the connection needs no buffer of its own until its next read.
    if (c.have == 0) Release(shard, c.in);
    if (c.ssl) ShrinkTlsInput(c);
}

// The encrypted input buffer keeps the size of the largest read; an empty one that grew
// is made anew, so that thousands of idle connections do not each hold a read's worth.
// `drop`: what it holds is thrown away (a closing connection's).
void WsServer::Impl::ShrinkTlsInput(Conn& c, bool drop) {
    BIO* in = SSL_get_rbio(c.ssl);
    BUF_MEM* held = nullptr;
    if (!drop && (BIO_ctrl_pending(in) != 0 || BIO_get_mem_ptr(in, &held) != 1 || !held ||
                  held->max <= kReadChunk))
        return;
    BIO* fresh = BIO_new(BIO_s_mem());
    if (!fresh) return;
    BIO_set_mem_eof_return(fresh, -1);
    SSL_set0_rbio(c.ssl, fresh);
}

// Makes room in the read buffer; false when it is as large as it may be.
bool WsServer::Impl::Grow(Conn& c) {
    if (c.have < c.in.size()) return true;
    Shard& shard = *c.shard;
    size_t limit = kMaxMessageBytes + kMaxWsHeader + kReadChunk;
    // The frames taken from the front make room first. Only a full buffer moves what is
    // left: a picture arriving over several reads behind small frames would otherwise be
    // moved after each of them.
    if (c.begin > 0) {
        Compact(c);
        if (c.in.size() - c.have >= kReadChunk || c.in.size() >= limit) return true;
    }
    // An upgrade request longer than the first buffer is refused anyway.
    if (c.phase == Conn::Phase::Handshake) return false;
    if (c.in.size() >= limit) return false;  // the parser refuses anything larger
    // Straight to the size of the frame on its way, but never past four times what the
    // connection has sent: a header alone must not reserve megabytes.
    size_t want = std::max(kReadChunk, c.in.size() * 2);
    if (!c.discard)
        want = std::max(
            want, std::min(PendingFrameEnd(c.in.data(), c.have) + kReadChunk, 4 * c.in.size()));
    want = std::min(limit, want);
    // A kept buffer serves if it is not far larger than what this frame needs.
    auto kept = shard.large.end();
    for (auto it = shard.large.begin(); it != shard.large.end(); ++it)
        if (it->size() >= want && it->size() <= 4 * want &&
            (kept == shard.large.end() || it->size() < kept->size()))
            kept = it;
    if (kept == shard.large.end()) {
        c.in.Resize(want, c.have);
        return true;
    }
    ReadBuffer taken = std::move(*kept);
    shard.large.erase(kept);
    std::memcpy(taken.data(), c.in.data(), c.have);
    taken.swap(c.in);
    Release(shard, taken);
    return true;
}

// A buffer nobody reads into any more: the loop's shared one if it has none, one of the
// kept ones if a picture grew it, or freed.
void WsServer::Impl::Release(Shard& shard, ReadBuffer& buffer) {
    ReadBuffer gone = std::move(buffer);
    if (shard.spare.size() == 0 && gone.size() <= kKeepBuffer)
        shard.spare = std::move(gone);
    else if (gone.size() > kKeepBuffer && gone.size() <= kKeepLarge) {
        // Full: the smallest goes, so the kept ones come to fit the largest pictures.
        if (shard.large.size() < kLargeKept) {
            shard.large.push_back(std::move(gone));
            return;
        }
        auto smallest = std::min_element(
            shard.large.begin(), shard.large.end(),
            [](const ReadBuffer& a, const ReadBuffer& b) { return a.size() < b.size(); });
        if (smallest->size() < gone.size()) *smallest = std::move(gone);
    }
}

void WsServer::Impl::Compact(Conn& c) {
    std::memmove(c.in.data(), c.in.data() + c.begin, c.have - c.begin);
    c.have -= c.begin;
    c.begin = 0;
}

bool WsServer::Impl::ReadPlain(Conn& c, std::string& lost) {
    while (Grow(c)) {
        size_t space = c.in.size() - c.have;
        ssize_t n = ::recv(c.fd, c.in.data() + c.have, space, 0);
        if (n > 0) {
            c.have += static_cast<size_t>(n);
            c.uncharged += static_cast<size_t>(n);
            if (static_cast<size_t>(n) < space) break;  // drained
        } else if (n == 0) {
            lost = "closed by the client";
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            lost = std::strerror(errno);
            break;
        }
    }
    return false;
}

// Reads encrypted bytes and decrypts them into the read buffer (only what the session holds
// already, unless `fromSocket`). True when it stopped because the buffer is full.
bool WsServer::Impl::ReadTls(Conn& c, bool fromSocket, std::string& lost) {
    Shard& shard = *c.shard;
    bool drained = !fromSocket;
    bool skip = c.phase == Conn::Phase::Draining || c.discard;
    while (true) {
        if (skip) {
            // Closing: what it still sends is neither decrypted nor kept.
        } else if (!c.tlsReady) {
            int r = SSL_do_handshake(c.ssl);
            int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(c.ssl, r);
            if (err != SSL_ERROR_NONE && err != SSL_ERROR_WANT_READ) {
                Log("connection from " + c.peer +
                    " refused: TLS handshake failed: " + tls::TakeErrors());
                shard.counts.Drop(DropReason::kHandshakeRefused);
                Drop(c);
                return false;
            }
            // A reply that waits for a full socket does not stop the reading: the client's
            // first request may already be here, and no readiness event would bring it back.
            SendTls(c);
            if (c.phase == Conn::Phase::Dead) return false;
            if (r == 1) {
                c.tlsReady = true;
                continue;
            }
        } else {
            if (!Grow(c)) return true;
            size_t space = std::min<size_t>(c.in.size() - c.have, 1 << 30);
            int n = SSL_read(c.ssl, c.in.data() + c.have, static_cast<int>(space));
            if (n > 0) {
                c.have += static_cast<size_t>(n);
                continue;
            }
            int err = SSL_get_error(c.ssl, n);
            if (err == SSL_ERROR_ZERO_RETURN) {
                lost = "closed by the client";
                return false;
            }
            if (err != SSL_ERROR_WANT_READ) {
                lost = "TLS error: " + tls::TakeErrors();
                return false;
            }
            // Reading may have produced a reply of TLS's own (a key update).
            SendTls(c);
            if (c.phase == Conn::Phase::Dead) return false;
        }
        if (drained) return false;
        auto& buffer = shard.cipherIn;
        ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            if (static_cast<size_t>(n) < buffer.size()) drained = true;
            // The encrypted bytes pay, so that records without a message in them (empty
            // ones, key updates) pay too.
            c.uncharged += static_cast<size_t>(n);
            if (!skip) BIO_write(SSL_get_rbio(c.ssl), buffer.data(), static_cast<int>(n));
        } else if (n == 0) {
            lost = "closed by the client";
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return false;
        } else if (errno != EINTR) {
            lost = std::strerror(errno);
            return false;
        }
    }
}

// Handles the bytes read so far; false when the connection left this shard or died.
bool WsServer::Impl::Process(Conn& c) {
    Shard& shard = *c.shard;
    if (c.phase == Conn::Phase::Draining || c.discard) {
        c.DropInput();
        c.uncharged = 0;
        return true;
    }
    if (c.phase == Conn::Phase::Handshake && !Handshake(c)) return c.phase != Conn::Phase::Dead;
    if (c.phase == Conn::Phase::Dead) return false;  // the upgrade reply's write failed
    // Bytes pay as they arrive, so that a message that never ends pays too.
    if (c.uncharged > 0) {
        size_t n = std::exchange(c.uncharged, 0);
        shard.counts.bytesIn += n;
        if (!shard.core->Charge(*c.session, n, shard.turnNow)) {
            Discard(c);
            return true;
        }
    }
    // The handlers reach the connection through one pointer: small enough for
    // std::function to hold without allocating on every read.
    struct Context {
        Shard& shard;
        Conn& c;
        bool moved = false;
    } ctx{shard, c};
    protocol::WsParser::Handler handler;
    handler.onMessage = [p = &ctx](protocol::Bytes message) {
        p->shard.core->Receive(*p->c.session, message, p->shard.turnNow, true);
        if (p->c.session->moved) {
            p->moved = true;
            p->c.parser.Pause();
        }
    };
    handler.onPing = [p = &ctx](protocol::Bytes payload) {
        p->shard.core->ReceivePing(*p->c.session, payload, p->shard.turnNow);
    };
    size_t used = c.parser.Feed(c.in.data() + c.begin, c.have - c.begin, handler);
    bool moved = ctx.moved;
    // The parser takes whole frames only: a picture still arriving stays where it is.
    c.begin += used;
    if (c.begin == c.have) c.DropInput();
    if (moved) {
        for (auto& m : shard.core->TakeMigrations())
            Migrate(c, std::move(m));
        return false;
    }
    if (c.parser.closed()) {
        Lose(c, "closed by the client");
        return false;
    }
    if (c.parser.failed()) {
        std::string why = c.parser.error();
        if (c.parser.errorCode() == protocol::close_code::kTooBig)
            why += " (limit " + std::to_string(kMaxMessageBytes) + " bytes)";
        shard.core->Close(c.id, c.parser.errorCode(), why, Now());
        c.DropInput();
    }
    return true;
}

// Stops reading a closing connection into memory, and gives back what its unfinished message
// held at once: a closing connection lingers for seconds, and hundreds of them, each with the
// buffer of a message of the largest size, would hold far more than the bound they broke.
// What it still sends passes through the loop's shared buffer.
void WsServer::Impl::Discard(Conn& c) {
    c.discard = true;
    c.DropInput();
    c.uncharged = 0;
    c.parser = protocol::WsParser(protocol::WsParser::Role::Server, kMaxMessageBytes);
    Release(*c.shard, c.in);
    if (c.ssl) ShrinkTlsInput(c, true);
    CountHeld(c);
}

// What counts is the memory an unfinished message holds, not the bytes of it that came: its
// read buffer grows ahead of them (up to four times what arrived), and memory is what the
// bound protects. A buffer whose bytes were all taken goes back at the end of the read.
void WsServer::Impl::CountHeld(Conn& c) {
    Shard& shard = *c.shard;
    size_t now = 0;
    if (c.phase != Conn::Phase::Dead) {
        now = (c.have > c.begin ? c.in.size() : 0) + c.parser.buffered();
        // Encrypted bytes not yet decrypted are held too (a record that never ends).
        if (c.ssl) now += BIO_ctrl_pending(SSL_get_rbio(c.ssl));
    }
    shard.partialBytes = shard.partialBytes - c.held + now;
    c.held = now;
    size_t budget = settings.maxPartialBytes / settings.shards;
    while (shard.partialBytes > budget) {
        Conn* largest = nullptr;
        for (auto& [fd, other] : shard.byFd)
            if (other->id != 0 && !other->discard && (!largest || other->held > largest->held))
                largest = other.get();
        if (!largest) break;
        shard.core->Close(largest->id, protocol::close_code::kTooBig,
                          "unfinished messages hold too much of the relay's memory", Now());
        Discard(*largest);
    }
}

// False while the upgrade request is incomplete or when it was refused.
bool WsServer::Impl::Handshake(Conn& c) {
    Shard& shard = *c.shard;
    std::string_view text(reinterpret_cast<const char*>(c.in.data()), c.have);
    size_t end = protocol::FindHttpHeaderEnd(text, kMaxHandshake);
    if (end == 0) return false;
    std::string error = "request too long";
    std::string response =
        end == std::string::npos ? "" : protocol::AcceptWsUpgrade(text.substr(0, end), &error);
    if (response.empty()) {
        Log("connection from " + c.peer + " refused: " + error);
        static constexpr std::string_view kBad =
            "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        [[maybe_unused]] ssize_t n = ::send(c.fd, kBad.data(), kBad.size(), MSG_NOSIGNAL);
        shard.counts.Drop(DropReason::kHandshakeRefused);
        Drop(c);
        return false;
    }
    c.begin = end;  // the frames behind the request are taken from there
    c.handshakeOut = std::move(response);
    c.handshakePending = true;
    c.phase = Conn::Phase::Open;
    SetDeadline(c, 0);
    c.id = shard.core->Open(Now(), c.peer);
    Attach(c, *shard.core->session(c.id));
    shard.bySession[c.id] = &c;
    Write(c);
    return true;
}

}  // namespace pendrix::relay
