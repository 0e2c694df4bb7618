#pragma once
// A Redis server of the test's own: redis-server on a free loopback port, its working folder
// and log in a temporary folder, stopped and removed at the end. Nothing is saved to disk unless
// asked, so a restart comes back empty, as after a crash of a cache-only deployment.
//
// With Options it is a replica, or a Sentinel, for a directory that must survive losing its
// primary.
//
// Outages: Stop (clean shutdown), Kill (SIGKILL: the server vanishes mid-reply), Freeze/Thaw
// (SIGSTOP/SIGCONT: connections stay open and nothing answers), Start again on the same port.
//
// Not thread-safe: one test thread drives it. Command() opens a connection of its own per call,
// so it never shares state with the code under test.

#include <sys/types.h>

#include <string>
#include <vector>

namespace pendrix::relay::testing {

// One reply of Redis, flattened: a status, bulk string or error in `text`, an integer in
// `integer`, an array's elements (strings or integers as text) in `items`.
struct RedisReply {
    enum class Kind { Nil, Status, String, Integer, Array, Error, NoConnection };
    Kind kind = Kind::NoConnection;
    std::string text;
    long long integer = 0;
    std::vector<std::string> items;

    bool ok() const { return kind != Kind::Error && kind != Kind::NoConnection; }
};

class RedisServer {
  public:
    struct Options {
        // Append-only file, fsync every second: data survives Stop/Start and Kill/Start.
        bool persistent = false;
        // A replica of the Redis on 127.0.0.1 at this port (0: a primary).
        int replicaOf = 0;
        // A Sentinel (not a data server) that watches the primary on 127.0.0.1 at this port
        // under `masterName`, with a quorum of 2, and deems it down after `downAfterMs`.
        int sentinelOf = 0;
        std::string masterName = "pendrix";
        int downAfterMs = 1000;
    };

    RedisServer() : RedisServer(Options{}) {}
    explicit RedisServer(Options options);
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    // Empty when the server runs (or was stopped on purpose); otherwise what went wrong.
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // redis://127.0.0.1:PORT, as pendrix-relay's --directory takes it.
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    const std::string& dir() const { return dir_; }
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Clean shutdown (SHUTDOWN semantics via SIGTERM); every client sees its connection close.
    void Stop();
    // SIGKILL: no goodbye, sockets reset by the kernel.
    void Kill();
    // SIGSTOP / SIGCONT: the port stays open and nothing answers while frozen.
    void Freeze();
    void Thaw();
    // Starts it again on the same port (after Stop or Kill); false and error() if it did not
    // come up.
    bool Start();
    bool Restart() {
        Stop();
        return Start();
    }

    // Runs one command on a fresh connection (2 s timeouts).
    RedisReply Command(const std::vector<std::string>& args) const;
    // Keys matching `pattern`, by SCAN (never KEYS), sorted.
    std::vector<std::string> Keys(const std::string& pattern) const;
    // The server's log so far.
    std::string LogText() const;

  private:
    bool Launch();
    bool WaitUntilUp();
    void Reap(int signal);

    Options options_;
    std::string dir_;
    std::string error_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// The redis-server program: $PENDRIX_REDIS_SERVER, else redis-server on the PATH. Empty when
// none is installed.
std::string FindRedisServer();

}  // namespace pendrix::relay::testing
