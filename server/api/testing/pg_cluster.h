#pragma once
// A PostgreSQL cluster of the test's own: initdb into a temporary folder,
// the server on a free loopback port, stopped and removed at the end.
//
// PostgreSQL refuses to run as root; when the test runs as root (as it does
// in CI), initdb and the server run as the unprivileged user "nobody" and
// the folder is handed to that user.

#include <sys/types.h>
#include <string>

#include <vector>

namespace pendrix::api::testing {

class PgCluster {
  public:
    struct Options {
        // Off for tests (faster); on for measurements.
        bool durable = false;
        int maxConnections = 200;
    };

    PgCluster() : PgCluster(Options{}) {}
    explicit PgCluster(Options options);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Empty when the cluster runs; otherwise what went wrong.
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // Creates a fresh database and returns its postgresql:// address.
    std::string CreateDatabase(const std::string& name);

    // Sends `sig` to the server and every process of it: SIGSTOP freezes the cluster (it
    // accepts connections and answers nothing), SIGCONT thaws it.
    void Signal(int sig);
    // Stops the server (ending every session) and starts it again on the same port; false
    // if it did not come back.
    bool Restart();

  private:
    bool Run(const std::string& what, const std::vector<std::string>& argv, bool wait, pid_t* pid);

    bool WaitUntilUp();

    std::vector<std::string> serverArgv_;
    std::string bin_;
    std::string dir_;
    std::string error_;
    int port_ = 0;
    pid_t server_ = -1;
};

// Freezes the cluster for as long as it lives, and thaws it however the test ends.
class FrozenCluster {
  public:
    explicit FrozenCluster(PgCluster& cluster);
    ~FrozenCluster() { Thaw(); }
    FrozenCluster(const FrozenCluster&) = delete;
    FrozenCluster& operator=(const FrozenCluster&) = delete;
    void Thaw();

  private:
    PgCluster& cluster_;
    bool frozen_ = true;
};

// The folder holding initdb and postgres: $PENDRIX_PG_BIN, else the newest
// /usr/lib/postgresql/*/bin. Empty when none is installed.
std::string FindPostgresBin();

}  // namespace pendrix::api::testing
