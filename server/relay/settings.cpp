/*
 * Turns textual name and value pairs into a RelaySettings, then fills in what was left to a
 * default or kept in a secret file. One table ties each setting's name and help text to the field
 * it fills, and setting, showing and listing all go through it. The Load functions read the paths
 * and the directory that SetRelaySetting stored, so they have to run after it. Resolved() returns
 * a copy with the computed defaults in place, and a secret loaded into the original later does not
 * reach that copy.
 */
#include "server/relay/settings.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include "protocol/limits.h"
#include "server/relay/voice_room.h"

namespace pendrix::relay {

namespace {

using Field = std::variant<std::string RelaySettings::*, int RelaySettings::*,
                           size_t RelaySettings::*, double RelaySettings::*>;

// The alternative that `field` holds also picks how a value is parsed, so a setting's type is not
// written down a second time and cannot disagree with its member.
struct Row {
    RelaySettingRow text;
    Field field;
};

// A new setting needs its member in RelaySettings and a row here, provided the member has one of
// the four types in Field. Names carry no leading dashes and must be unique, since the lookup
// stops at the first match. RelaySettingsTable() hands the rows out in this order.
const Row kRows[] = {
    {{"listen", "HOST:PORT to accept WebSocket connections on (port 0: any free port)"},
     &RelaySettings::listen},
    {{"shards", "event loops that rooms are spread over (0: one per core, at most 8)"},
     &RelaySettings::shards},
    {{"region", "region name reported to clients"}, &RelaySettings::region},
    {{"app-id", "application id that clients must present"}, &RelaySettings::appId},
    {{"game-version", "game version that clients must present; others are refused"},
     &RelaySettings::gameVersion},
    {{"max-connections", "connections accepted at once; more are refused"},
     &RelaySettings::maxConnections},
    {{"max-rooms", "rooms open at once; more creations fail"}, &RelaySettings::maxRooms},
    {{"max-connections-per-address", "connections one address may hold at once; more are refused"},
     &RelaySettings::maxConnectionsPerAddress},
    {{"max-rooms-per-address", "rooms the players of one address may hold open at once"},
     &RelaySettings::maxRoomsPerAddress},
    {{"rooms-per-minute-per-address", "rooms one address may create in a minute"},
     &RelaySettings::roomsPerMinutePerAddress},
    {{"exempt-loopback",
      "1: peers on loopback are held to no per-address bound (tests and benchmarks that play "
      "many players from one machine); 0: they are, like any address"},
     &RelaySettings::exemptLoopback},
    {{"handshake-timeout", "seconds a new connection has to say hello"},
     &RelaySettings::handshakeTimeout},
    {{"idle-timeout", "seconds of silence after which a connection is dropped"},
     &RelaySettings::idleTimeout},
    {{"message-rate", "messages per second a connection may send, sustained"},
     &RelaySettings::messageRate},
    {{"message-burst", "messages a connection may send at once"}, &RelaySettings::messageBurst},
    {{"byte-rate", "bytes per second a connection may send, sustained"}, &RelaySettings::byteRate},
    {{"byte-burst", "bytes a connection may send at once (0: two of the largest messages)"},
     &RelaySettings::byteBurst},
    {{"send-queue-bytes",
      "bytes queued to a slow receiver before it is dropped (0: two of the largest messages "
      "and 1 MiB)"},
     &RelaySettings::sendQueueBytes},
    {{"max-partial-bytes",
      "bytes that unfinished messages of all connections may hold together; past it the "
      "connection holding the most is closed"},
     &RelaySettings::maxPartialBytes},
    {{"tick-interval", "seconds between timeout checks and lobby list updates"},
     &RelaySettings::tickInterval},
    {{"flush-interval",
      "seconds a busy loop waits between writes at most, so that each carries more "
      "messages (0: write after every turn of the loop)"},
     &RelaySettings::flushInterval},
    {{"flush-busy",
      "share of its time a loop works above which writes wait, the longer the busier the "
      "loop, up to the flush interval when it never idles; below it they go after every turn "
      "(0: always wait the whole interval, 1: never wait)"},
     &RelaySettings::flushBusy},
    {{"skip-stale-streams",
      "1: a receiver that is behind gets only the latest value of each stream; 0: every value"},
     &RelaySettings::skipStaleStreams},
    {{"violation-log-lines", "log lines per connection for refused requests"},
     &RelaySettings::violationLogLines},
    {{"voice-only", "1: serve voice rooms only, for a voice relay of its own"},
     &RelaySettings::voiceOnly},
    {{"voice-pass-seconds",
      "seconds a voice pass lasts; the game relay renews it while the "
      "player stays in the room"},
     &RelaySettings::voicePassSeconds},
    {{"voice-secret-file",
      "file holding the secret that signs voice passes; the game and voice relays need the same "
      "(none: a random secret, for a relay that serves both)"},
     &RelaySettings::voiceSecretFile},
    {{"service-secret-file",
      "file holding the secret that services beside the relay (the room filler) present; "
      "none: no service is taken"},
     &RelaySettings::serviceSecretFile},
    {{"voice-frame-rate", "audio frames per second a connection may send; more are dropped"},
     &RelaySettings::voiceFrameRate},
    {{"voice-queue-bytes",
      "audio bytes queued to a slow receiver; older audio frames give way to newer ones"},
     &RelaySettings::voiceQueueBytes},
    {{"tls-cert",
      "PEM certificate chain; with --tls-key the relay speaks only TLS (wss://, TLS 1.2 and "
      "later)"},
     &RelaySettings::tlsCert},
    {{"tls-key", "PEM private key of --tls-cert"}, &RelaySettings::tlsKey},
    {{"directory",
      "redis://HOST:PORT of the room directory that the nodes of a cluster share, or "
      "redis-sentinel://HOST:PORT[,HOST:PORT...]/MASTER-NAME to follow the primary that those "
      "sentinels name (none: this node stands alone)"},
     &RelaySettings::directory},
    {{"advertise",
      "ws://HOST:PORT (or wss://) on which clients reach this node, sent to those that other "
      "nodes hand over (none: the listening address)"},
     &RelaySettings::advertise},
    {{"node-name", "this node's name in the directory (none: its advertised address)"},
     &RelaySettings::nodeName},
    {{"lease-seconds",
      "seconds after which a node that stopped renewing its lease loses its rooms' entries"},
     &RelaySettings::leaseSeconds},
    {{"ticket-secret-file",
      "file holding the secret that signs join tickets between the nodes of a cluster; every "
      "node needs the same (required with --directory)"},
     &RelaySettings::ticketSecretFile},
    {{"metrics-listen",
      "HOST:PORT serving /metrics (Prometheus), /healthz and /readyz to operators; a private "
      "address, it has no authentication (none: not served)"},
     &RelaySettings::metricsListen},
};

// The match is exact and case-sensitive, and nullptr means there is no such setting. The pointer
// leads into kRows, so it stays valid while the program runs.
const Row* FindRow(std::string_view name) {
    for (const auto& row : kRows)
        if (row.text.name == name) return &row;
    return nullptr;
}

template <class T>
bool ParseNumber(std::string_view text, T& out) {
    // from_chars ignores the locale, skips no leading spaces and takes no plus sign, so " 5" and
    // "+5" both fail.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text has to be the number: "12x" stops at the x and is refused, as are empty text
    // and a number too large for T. The last test turns away negative ints and doubles, and also
    // nan, which compares false; for size_t a minus sign already fails to parse.
    return ec == std::errc() && p == text.data() + text.size() && out >= 0;
}

}  // namespace

// Works on a copy, so the zeros that stand for "choose for me" remain in the original.
RelaySettings RelaySettings::Resolved() const {
    RelaySettings s = *this;
    if (s.shards <= 0) {
        // hardware_concurrency() may return 0 when the count is unknown, and the clamp makes that
        // one shard. 16 cores give 8, while a count set by hand, say 12, skips this branch and is
        // not capped.
        unsigned hw = std::thread::hardware_concurrency();
        s.shards = static_cast<int>(std::clamp(hw, 1u, 8u));
    }
    if (s.byteBurst <= 0) s.byteBurst = 2.0 * protocol::kMaxMessageBytes;
    // The extra 1 << 20 is 1 MiB, so two messages of the largest size fit with room left for
    // smaller ones.
    if (s.sendQueueBytes == 0) s.sendQueueBytes = 2 * protocol::kMaxMessageBytes + (1 << 20);
    // Applies when neither a file nor the caller supplied a secret. Each call draws its own, so
    // passes are to be signed and checked with the secret of one resolved copy.
    if (s.voiceSecret.empty()) s.voiceSecret = RandomVoiceSecret();
    return s;
}

// The texts are copied out of kRows because a span needs them side by side, without the fields
// between them. The vector is static and built on the first call, so the returned span outlives
// that call.
std::span<const RelaySettingRow> RelaySettingsTable() {
    static const auto rows = [] {
        std::vector<RelaySettingRow> out;
        for (const auto& row : kRows)
            out.push_back(row.text);
        return out;
    }();
    return rows;
}

// `name` comes without its dashes, and `error` may be null when the caller wants no message.
bool SetRelaySetting(RelaySettings& s, std::string_view name, std::string_view value,
                     std::string* error) {
    const Row* row = FindRow(name);
    if (!row) {
        if (error) *error = "unknown setting --" + std::string(name);
        return false;
    }
    bool ok = std::visit(
        [&](auto member) {
            // The reference lets the assignment or the parse write straight into `s`; decay_t
            // below strips it again so that the type can be compared.
            auto& field = s.*member;
            using T = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // Strings are taken as they are, even empty ones; a path or address is not checked
                // here.
                field = std::string(value);
                return true;
            } else {
                return ParseNumber(value, field);
            }
        },
        row->field);
    if (!ok && error) *error = "bad value for --" + std::string(name) + ": " + std::string(value);
    return ok;
}

// An unknown name gives the same empty string as a text setting that is not set. The loaded
// secrets have no row, so only the paths of their files can be shown.
std::string ShowRelaySetting(const RelaySettings& s, std::string_view name) {
    const Row* row = FindRow(name);
    if (!row) return "";
    return std::visit(
        [&](auto member) {
            std::ostringstream out;
            // Doubles print with the stream's default six significant digits: 1234567 comes out as
            // 1.23457e+06.
            out << s.*member;
            return out.str();
        },
        row->field);
}

}  // namespace pendrix::relay

namespace pendrix::relay {

namespace {

// The secret of a file: its bytes without the line end an editor adds; empty when the file cannot
// be read or holds fewer than 16 bytes.
std::string ReadSecretFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Strips every trailing line end, not just one, which covers both "\n" and "\r\n". A secret of
    // raw bytes that ends in one of these values is shortened too.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    // A file that did not open has failbit set without eofbit, and ends up here as an empty
    // secret.
    if (!in.good() && !in.eof()) secret.clear();
    // The length counts after trimming: 15 characters and a newline make 16 bytes on disk but are
    // refused. Callers therefore need to test only for empty.
    return secret.size() < 16 ? std::string() : secret;
}

}  // namespace

// Without a file this succeeds and leaves voiceSecret alone, for Resolved() to fill in. On failure
// the old secret stays in place.
bool LoadVoiceSecret(RelaySettings& settings, std::string* error) {
    if (settings.voiceSecretFile.empty()) return true;
    std::string secret = ReadSecretFile(settings.voiceSecretFile);
    if (secret.empty()) {
        if (error)
            *error = "voice secret file " + settings.voiceSecretFile +
                     " cannot be read or holds fewer than 16 bytes";
        return false;
    }
    settings.voiceSecret = std::move(secret);
    return true;
}

bool LoadServiceSecret(RelaySettings& settings, std::string* error) {
    if (settings.serviceSecretFile.empty()) return true;
    std::string secret = ReadSecretFile(settings.serviceSecretFile);
    // This secret has an upper bound as well, also measured without the trailing line ends.
    if (secret.empty() || secret.size() > protocol::kMaxServiceSecretBytes) {
        if (error)
            *error = "service secret file " + settings.serviceSecretFile +
                     " cannot be read or does not hold 16 to " +
                     std::to_string(protocol::kMaxServiceSecretBytes) + " bytes";
        return false;
    }
    settings.serviceSecret = std::move(secret);
    return true;
}

// The directory decides whether a secret is needed: without one the ticket file is not even
// opened, whatever its path says.
bool LoadTicketSecret(RelaySettings& settings, std::string* error) {
    if (settings.directory.empty()) return true;
    // There is no random fallback as for voice, because a secret drawn by one node would be
    // unknown to the others.
    if (settings.ticketSecretFile.empty()) {
        if (error)
            *error =
                "--directory needs --ticket-secret-file: the nodes of a cluster sign the joins "
                "they hand to each other with one shared secret";
        return false;
    }
    std::string secret = ReadSecretFile(settings.ticketSecretFile);
    if (secret.empty()) {
        if (error)
            *error = "ticket secret file " + settings.ticketSecretFile +
                     " cannot be read or holds fewer than 16 bytes";
        return false;
    }
    settings.ticketSecret = std::move(secret);
    return true;
}

}  // namespace pendrix::relay
