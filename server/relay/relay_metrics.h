// The relay's figures for operators: what each shard counts, published into the registry that
// the metrics endpoint renders.
//
// Cost: a shard counts at three places only. Its bytes in and out are plain additions to its
// own fields (ShardCounts) as they are read and written; a turn's work time goes into its
// histogram once a turn; everything else (connections, sessions, rooms, the core's frame and
// delivery counts, queue depths) is copied into the registry's series at the shard's tick, so a
// message costs the relay nothing more than it did. A scrape sees figures at most a tick old,
// and the queue depths at most a second old.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "server/metrics/metrics.h"

namespace pendrix::relay {

class RelayCore;
struct RelayStats;

// Why connections ended, for the drops counter.
enum class DropReason : uint8_t {
    kClientClosed,      // the peer closed, or its socket failed
    kHandshakeTimeout,  // no TLS handshake or upgrade in time
    kHandshakeRefused,  // a bad upgrade request or TLS handshake
    kRateLimit,         // closed by the relay: messages or bytes too fast
    kTooBig,            // a message or unfinished messages too large
    kSlowReceiver,      // a receiver whose queue overflowed
    kIdle,              // no frame within the idle timeout
    kProtocol,          // a frame the relay refused, or another version
    kServerFull,        // past the relay's connection bound
    kShutdown,          // the relay is stopping
    kOther,
    kCount
};
const char* DropReasonName(DropReason r);
DropReason DropReasonOfCloseCode(uint16_t code);

// What a shard counts between ticks, on its own thread.
struct ShardCounts {
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    std::array<uint64_t, static_cast<size_t>(DropReason::kCount)> drops{};
    void Drop(DropReason r) { ++drops[static_cast<size_t>(r)]; }
};

// One shard's series; written by that shard's thread only.
class ShardMetrics {
  public:
    ShardMetrics(metrics::Registry& registry, int shard);
    void ObserveTurn(double seconds) { turn_->ObserveOwn(seconds); }
    // At the tick: the core's figures and the shard's own counts.
    void Publish(const RelayCore& core, const ShardCounts& counts, size_t connections,
                 size_t partialBytes);
    // Once a second or so: what waits to be written, walked over the shard's connections.
    void PublishQueues(size_t backlogged, size_t queuedBytes);

  private:
    metrics::Gauge* connections_;
    metrics::Gauge* sessions_;
    metrics::Gauge* rooms_;
    metrics::Gauge* games_;
    metrics::Gauge* voiceRooms_;
    metrics::Gauge* voiceSeats_;
    metrics::Gauge* partial_;
    metrics::Gauge* backlogged_;
    metrics::Gauge* queued_;
    metrics::Counter* framesIn_;
    metrics::Counter* deliveries_;
    metrics::Counter* refused_;
    metrics::Counter* voiceDropped_;
    metrics::Counter* bytesIn_;
    metrics::Counter* bytesOut_;
    std::array<metrics::Counter*, static_cast<size_t>(DropReason::kCount)> drops_;
    metrics::Histogram* turn_;
};

}  // namespace pendrix::relay
