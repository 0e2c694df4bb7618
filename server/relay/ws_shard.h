// One event loop of the WebSocket server and what it owns.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/relay/read_buffer.h"
#include "server/relay/relay_core.h"
#include "server/relay/relay_metrics.h"
#include "server/relay/ws_conn.h"
#include "server/relay/ws_server.h"

namespace pendrix::relay {

constexpr size_t kReadChunk = 8 * 1024;      // a read buffer's first size
constexpr size_t kKeepBuffer = 64 * 1024;    // a drained buffer larger than this is freed...
constexpr size_t kTlsReadChunk = 32 * 1024;  // encrypted bytes taken from a socket at once

// One event loop: a thread, its epoll set and its RelayCore. Work from other threads (new
// connections, connections moving here, stopping) arrives through `inbox` and an eventfd.
struct Shard {
    WsServer::Impl* server = nullptr;
    int index = 0;
    int ep = -1;
    int wake = -1;
    std::unique_ptr<RelayCore> core;
    std::unordered_map<int, std::unique_ptr<Conn>> byFd;
    std::unordered_map<SessionId, Conn*> bySession;
    // Connections dropped this turn, torn down at its end (Reap), then freed.
    std::vector<Conn*> doomed;
    std::vector<std::unique_ptr<Conn>> dead;
    // The connections with a deadline (a handshake, a linger): the tick looks at these only,
    // not at thousands of open connections, each of them cold.
    std::unordered_set<Conn*> timed;
    std::vector<iovec> iov;
    std::vector<uint8_t> cipherIn = std::vector<uint8_t>(kTlsReadChunk);
    // Nearly every read ends on a frame's boundary, so a connection needs its own buffer only
    // while a message of it is unfinished. The others read into this one, which stays warm in
    // the cache, and thousands of idle connections hold no 8 KiB each between the sessions the
    // loop walks. Empty while a connection holds it.
    ReadBuffer spare = ReadBuffer(kReadChunk);
    // Buffers that pictures grew, for the next ones: a picture would otherwise take a block of
    // hundreds of KB from the heap and give it back, every few milliseconds at a busy loop.
    std::vector<ReadBuffer> large;
    Scratch plainOut;
    double nextTick = 0;
    double lastTick = -1;
    // When the turn's events came: what the frames of a turn are stamped with (rate buckets,
    // silence), one clock reading per turn instead of one per frame.
    double turnNow = 0;
    // What the connections' unfinished messages hold together: each may hold up to the
    // largest message, so many slow or stalled uploads would otherwise hold gigabytes.
    size_t partialBytes = 0;
    bool stopping = false;
    ShardCounts counts;
    std::unique_ptr<ShardMetrics> metrics;
    int ticksToQueues = 0;
    std::mutex inboxMutex;
    std::vector<std::function<void()>> inbox;
    std::thread thread;

    Shard() = default;
    Shard(const Shard&) = delete;
    Shard& operator=(const Shard&) = delete;
    ~Shard() {
        if (ep >= 0) ::close(ep);
        if (wake >= 0) ::close(wake);
    }

    // From any thread. The eventfd's counter only fails to take one more when it is full, and
    // then a wake-up is pending anyway.
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(inboxMutex);
            inbox.push_back(std::move(task));
        }
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }
};

}  // namespace pendrix::relay
