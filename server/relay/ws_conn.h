// A connection of the WebSocket server, as its shard's loop sees it.
#pragma once

#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/websocket.h"
#include "server/relay/read_buffer.h"
#include "server/relay/relay_core.h"
#include "server/relay/slab.h"

namespace pendrix::relay {

inline double Now() {
    using namespace std::chrono;
    static const auto origin = steady_clock::now();
    return duration<double>(steady_clock::now() - origin).count();
}

struct Shard;

// One TCP connection: the handshake, then WebSocket frames to and from its session.
// A flush visits thousands of connections and a turn's reads hundreds, each of them cold: what
// a write touches is in the first cache line, what a read touches in the first three (see
// PrefetchConn), and the rest after them. Connections come from a pool, packed beside each
// other in pages of their own, so that visiting them costs few page walks.
struct alignas(64) Conn : Pooled<Conn> {
    // Dead: dropped this turn, and nothing reads, writes or processes it any more; its socket,
    // its session and its memory stay until the turn ends (see WsServer::Impl::Reap), so that
    // no caller further up, which still holds it, finds them gone.
    enum class Phase : uint8_t { Handshake, Open, Draining, Dead };
    Shard* shard = nullptr;
    int fd = -1;
    Phase phase = Phase::Handshake;
    bool waitingWrite = false;
    bool closeWhenDrained = false;
    bool closeFrameQueued = false;
    bool discard = false;           // closing: what it still sends is not read into memory
    bool handshakePending = false;  // handshakeOut has bytes to send
    SendQueue* queue = nullptr;     // the session's
    Session* session = nullptr;     // while it lives on this shard (see Attach)
    // TLS, when the relay speaks it: the session works on memory buffers, so the loop does all
    // socket I/O itself, exactly as for plain connections, and nothing waits on a peer.
    SSL* ssl = nullptr;  // owned
    size_t begin = 0;    // in[begin, have) is not taken yet: frames are taken from the front
    size_t have = 0;
    size_t uncharged = 0;  // bytes read that the byte rate has not seen yet
    ReadBuffer in;         // own only while a message or upgrade request of it is unfinished
    void DropInput() { begin = have = 0; }  // forgets what was read and not taken
    protocol::WsParser parser{protocol::WsParser::Role::Server, protocol::kMaxMessageBytes};
    size_t held = 0;  // memory its unfinished messages hold (see CountHeld)
    SessionId id = 0;
    double deadline = 0;  // handshake or linger limit; 0: none
    std::string handshakeOut;
    std::string peer;
    uint16_t closeCode = 0;
    std::string closeReason;
    std::string lostWhy;  // Dead: what the core hears when its session ends
    bool tlsReady = false;
    std::vector<uint8_t> tlsOut;  // encrypted, not yet taken by the socket
    size_t tlsOutSent = 0;

    Conn() = default;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    // The socket is the connection's own: one that never reached a loop (moving to a shard
    // whose loop had ended) is closed with it.
    ~Conn() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }
};

inline void PrefetchConn(const Conn* c) {
    if (!c) return;
    const char* line = reinterpret_cast<const char*>(c);
    __builtin_prefetch(line);
    __builtin_prefetch(line + 64);
    __builtin_prefetch(line + 128);
}

// What a read's frames touch of its session: its first lines, its room and its byte bucket.
inline void PrefetchForRead(const Session* s) {
    PrefetchSession(s);
    __builtin_prefetch(&s->room);
    __builtin_prefetch(&s->bytes);
}

}  // namespace pendrix::relay
