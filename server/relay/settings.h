// The relay's deployment settings in one table: name, default, meaning. `pendrix-relay`
// takes each as --name VALUE; --help prints the table.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pendrix::relay {

struct RelaySettings {
    std::string listen = "127.0.0.1:9093";
    int shards = 0;  // 0: one per core, at most 8
    std::string region = "eu";
    std::string appId = "pendrix";
    std::string gameVersion = "1.0";
    size_t maxConnections = 20000;
    size_t maxRooms = 10000;
    // What one address (a machine, or everyone behind one NAT) may hold at once, so that one
    // client cannot crowd the lobby and quick play; loopback peers too, unless exemptLoopback.
    size_t maxConnectionsPerAddress = 256;
    size_t maxRoomsPerAddress = 16;
    size_t roomsPerMinutePerAddress = 30;
    int exemptLoopback = 0;  // 1: tests and benchmarks that play many players from one machine
    double handshakeTimeout = 5;
    double idleTimeout = 15;
    double messageRate = 100;
    double messageBurst = 300;
    double byteRate = 2 * 1024 * 1024;
    double byteBurst = 0;                // 0: two of the largest messages
    size_t sendQueueBytes = 0;           // 0: two of the largest messages and 1 MiB
    size_t maxPartialBytes = 128 << 20;  // unfinished messages of all connections together
    double tickInterval = 0.1;
    double flushInterval = 0;  // longest wait between a busy loop's writes (0: after every turn)
    double flushBusy = 0.5;    // share of its time a loop works above which writes wait
    int skipStaleStreams = 1;  // 1: a receiver behind skips superseded stream values
    int violationLogLines = 5;
    int voiceOnly = 0;               // 1: serve voice rooms only (a voice relay of its own)
    double voicePassSeconds = 30;    // lifetime of a voice pass; renewed at a third of it
    std::string voiceSecretFile;     // shared secret of the game and voice relays' passes
    double voiceFrameRate = 60;      // audio frames per second a connection may send
    size_t voiceQueueBytes = 16384;  // audio bytes queued to a receiver; older ones drop
    std::string voiceSecret;         // read from voiceSecretFile; random when none is given
    std::string serviceSecretFile;   // the secret of services beside the relay (room filler)
    std::string serviceSecret;       // read from serviceSecretFile; empty: no service is taken
    std::string tlsCert;             // PEM chain; with tlsKey every connection is wss://
    std::string tlsKey;
    // A node of a cluster: the room directory it shares with the other nodes.
    std::string directory;         // redis:// or redis-sentinel://; empty: a node of its own
    std::string advertise;         // ws://HOST:PORT clients reach this node on
    std::string nodeName;          // empty: the advertised address
    double leaseSeconds = 5;       // a silent node's rooms leave the directory after this
    std::string ticketSecretFile;  // shared secret of the nodes' join tickets
    std::string ticketSecret;      // read from ticketSecretFile
    std::string metricsListen;     // HOST:PORT of /metrics, /healthz, /readyz; empty: none

    // The derived defaults filled in (a random voice secret when none was read).
    RelaySettings Resolved() const;
};

struct RelaySettingRow {
    std::string_view name;
    std::string_view meaning;
};
std::span<const RelaySettingRow> RelaySettingsTable();

// Sets one setting from its text; false (and `error`) for an unknown name or a bad value.
bool SetRelaySetting(RelaySettings& settings, std::string_view name, std::string_view value,
                     std::string* error);
std::string ShowRelaySetting(const RelaySettings& settings, std::string_view name);

// Reads the voice secret from voiceSecretFile, when set; false (and `error`) when it cannot be
// read or is shorter than 16 bytes.
bool LoadVoiceSecret(RelaySettings& settings, std::string* error);
// Reads the ticket secret, which a node of a cluster must have; false (and `error`) when
// --directory is set and the secret is missing, unreadable or shorter than 16 bytes.
bool LoadTicketSecret(RelaySettings& settings, std::string* error);

// Reads the service secret from serviceSecretFile, when set; false (and `error`) when it cannot be
// read or does not hold 16 to 256 bytes.
bool LoadServiceSecret(RelaySettings& settings, std::string* error);

}  // namespace pendrix::relay
