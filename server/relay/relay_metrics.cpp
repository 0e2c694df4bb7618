/*
 * Turns one shard's running figures into labelled series in the metrics registry. The constructor
 * registers each series once and keeps pointers to them; after that, publishing only writes
 * through those pointers. Gauges are overwritten with the present value, while counters are moved
 * forward to match totals kept by the core and the shard. Drop reasons tie the pieces together: a
 * close code maps to a reason, the reason indexes the shard's drop counts, and the same index
 * picks the series whose label carries the reason's name.
 */
#include "server/relay/relay_metrics.h"

#include "protocol/codes.h"
#include "server/relay/relay_core.h"

namespace pendrix::relay {

// The returned text becomes the value of the "reason" label, so changing a string here starts a
// differently named series.
const char* DropReasonName(DropReason r) {
    switch (r) {
        case DropReason::kClientClosed:
            return "client_closed";
        case DropReason::kHandshakeTimeout:
            return "handshake_timeout";
        case DropReason::kHandshakeRefused:
            return "handshake_refused";
        case DropReason::kRateLimit:
            return "rate_limit";
        case DropReason::kTooBig:
            return "too_big";
        case DropReason::kSlowReceiver:
            return "slow_receiver";
        case DropReason::kIdle:
            return "idle";
        case DropReason::kProtocol:
            return "protocol";
        case DropReason::kServerFull:
            return "server_full";
        case DropReason::kShutdown:
            return "shutdown";
        // kCount is the size of the drop arrays, not a reason, and shares the fallback below. With
        // no default case, a compiler that checks enum switches can point out a new reason that
        // has no name yet.
        case DropReason::kOther:
        case DropReason::kCount:
            break;
    }
    return "other";
}

// Several codes fold into one reason, and an unlisted code becomes kOther. kClientClosed and the
// two handshake reasons are never returned here, so a caller has to choose those itself.
DropReason DropReasonOfCloseCode(uint16_t code) {
    namespace cc = protocol::close_code;
    switch (code) {
        case cc::kRateLimit:
            return DropReason::kRateLimit;
        case cc::kTooBig:
            return DropReason::kTooBig;
        case cc::kSlowReceiver:
            return DropReason::kSlowReceiver;
        case cc::kTimeout:
            return DropReason::kIdle;
        case cc::kProtocolError:
        case cc::kUnsupportedData:
        case cc::kPolicy:
        case cc::kBadFrame:
        case cc::kVersionMismatch:
        case cc::kServiceRefused:
            return DropReason::kProtocol;
        case cc::kServerFull:
            return DropReason::kServerFull;
        case cc::kGoingAway:
            return DropReason::kShutdown;
        default:
            return DropReason::kOther;
    }
}

// The registry must outlive this object, since only the addresses of its series are kept.
ShardMetrics::ShardMetrics(metrics::Registry& r, int shard) {
    std::string s = metrics::Label("shard", std::to_string(shard));
    connections_ = &r.AddGauge("pendrix_relay_connections", "Open TCP connections.", s);
    sessions_ = &r.AddGauge("pendrix_relay_sessions", "Sessions past the WebSocket upgrade.", s);
    rooms_ = &r.AddGauge("pendrix_relay_rooms", "Game rooms on this node.", s);
    games_ = &r.AddGauge(
        "pendrix_relay_games_running",
        "Game rooms hidden from the lobby: the game hides a room whose game has started.", s);
    voiceRooms_ = &r.AddGauge("pendrix_relay_voice_rooms", "Voice rooms.", s);
    voiceSeats_ = &r.AddGauge("pendrix_relay_voice_seats", "Players in voice rooms.", s);
    partial_ = &r.AddGauge("pendrix_relay_partial_bytes",
                           "Bytes of messages still arriving, held in memory.", s);
    backlogged_ = &r.AddGauge("pendrix_relay_backlogged_peers",
                              "Peers whose socket is full, with output waiting.", s);
    queued_ =
        &r.AddGauge("pendrix_relay_queued_bytes", "Bytes queued to peers, not yet written.", s);
    framesIn_ = &r.AddCounter("pendrix_relay_messages_in_total", "Frames received from peers.", s);
    deliveries_ = &r.AddCounter("pendrix_relay_messages_out_total",
                                "Messages queued to receivers (one per receiver).", s);
    refused_ = &r.AddCounter("pendrix_relay_refused_total",
                             "Requests dropped by a trust or limit check.", s);
    voiceDropped_ = &r.AddCounter("pendrix_relay_voice_dropped_total",
                                  "Audio frames dropped for a slow receiver or the frame rate.", s);
    bytesIn_ = &r.AddCounter("pendrix_relay_bytes_in_total", "Bytes read from sockets.", s);
    bytesOut_ = &r.AddCounter("pendrix_relay_bytes_out_total", "Bytes written to sockets.", s);
    // drops_ has kCount entries, so the loop covers kClientClosed through kOther, each with its
    // own series under one metric name. For shard 2, index 3 gets the shard label plus a reason
    // label of "rate_limit".
    for (size_t i = 0; i < drops_.size(); ++i)
        drops_[i] = &r.AddCounter(
            "pendrix_relay_drops_total", "Connections ended, by reason.",
            s + "," + metrics::Label("reason", DropReasonName(static_cast<DropReason>(i))));
    turn_ = &r.AddHistogram("pendrix_relay_turn_seconds",
                            "Work time of one turn of a shard's loop (events, tick, writes).",
                            metrics::TimeBounds(), s);
}

namespace {
// Takes a running total, not an increase: with the counter at 100 and a total of 120 it adds 20,
// and the same total again adds 0. The total must not go backwards, as the subtraction is
// unsigned.
void Mirror(metrics::Counter* c, uint64_t total) {
    c->AddOwn(total - c->value());
}
}  // namespace

void ShardMetrics::Publish(const RelayCore& core, const ShardCounts& counts, size_t connections,
                           size_t partialBytes) {
    connections_->Set(static_cast<double>(connections));
    sessions_->Set(static_cast<double>(core.sessions()));
    rooms_->Set(static_cast<double>(core.rooms()));
    RelayCore::Occupancy o = core.occupancy();
    games_->Set(static_cast<double>(o.gamesRunning));
    voiceRooms_->Set(static_cast<double>(core.voiceRooms()));
    voiceSeats_->Set(static_cast<double>(o.voiceSeats));
    partial_->Set(static_cast<double>(partialBytes));
    const RelayStats& st = core.stats();
    Mirror(framesIn_, st.framesIn);
    Mirror(deliveries_, st.deliveries);
    Mirror(refused_, st.refused);
    Mirror(voiceDropped_, st.voiceDropped);
    Mirror(bytesIn_, counts.bytesIn);
    Mirror(bytesOut_, counts.bytesOut);
    // Both arrays are indexed by DropReason and sized by kCount, so slot i means the same reason
    // on each side.
    for (size_t i = 0; i < drops_.size(); ++i)
        Mirror(drops_[i], counts.drops[i]);
}

// Both values stand until the next call, so a drained queue shows as zero only once this is called
// with zeros.
void ShardMetrics::PublishQueues(size_t backlogged, size_t queuedBytes) {
    backlogged_->Set(static_cast<double>(backlogged));
    queued_->Set(static_cast<double>(queuedBytes));
}

}  // namespace pendrix::relay
