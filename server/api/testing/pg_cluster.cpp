/*
 * Runs a private PostgreSQL server for tests. The constructor finds the binaries, makes a
 * temporary folder, runs initdb to the end, then launches postgres in the background and polls
 * until it answers. Run starts both programs, and server_ holds the postgres pid while that child
 * is alive or not yet reaped, and -1 otherwise. Signal, Restart and the destructor act through
 * that pid. Failures end up in error_, often with the program's log attached.
 */
#include "testing/pg_cluster.h"
#include "server/testing/free_port.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pendrix::api::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::string FindPostgresBin() {
    if (const char* env = std::getenv("PENDRIX_PG_BIN"); env && *env) return env;
    std::string best;
    int bestVersion = -1;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty range instead of an exception,
    // and the result stays empty.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        auto bin = entry.path() / "bin";
        if (!std::filesystem::exists(bin / "initdb") || !std::filesystem::exists(bin / "postgres"))
            continue;
        // Versions are compared as numbers, because as text "9" would sort after "16". A name that
        // does not start with a digit counts as 0.
        int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion) {
            bestVersion = version;
            best = bin.string();
        }
    }
    return best;
}

// Starts argv[0], which must be a full path since execv does not search PATH, with its output
// appended to a log named after `what`. With wait, success means exit status 0. Without it,
// success only means that the fork worked, and the caller has to reap *pid.
bool PgCluster::Run(const std::string& what, const std::vector<std::string>& argv, bool wait,
                    pid_t* pid) {
    std::string logFile = dir_ + "/" + what + ".log";
    pid_t child = ::fork();
    if (child < 0) {
        error_ = "fork failed";
        return false;
    }
    if (child == 0) {
        int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // The order matters: groups and gid have to change while the process is still root, as
        // setuid gives that right up. The death signal is requested after this block because Linux
        // clears it when a process changes its credentials.
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) {
                // _exit skips the exit handlers and buffered output that the child inherited from
                // the test process.
                _exit(126);
            }
        }
        // The cluster goes when the test does, even one that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGINT);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    if (pid) *pid = child;
    if (!wait) return true;
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit codes 126 and 127 from the child land here too, as does death by a signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error_ = what + " failed: " + ReadFile(logFile);
        return false;
    }
    return true;
}

PgCluster::PgCluster(Options options) {
    bin_ = FindPostgresBin();
    if (bin_.empty()) {
        error_ =
            "no PostgreSQL server binaries (apt-get install postgresql, or set PENDRIX_PG_BIN)";
        return;
    }
    char tmpl[] = "/tmp/pendrix-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    // Both programs run as nobody in that case and have to create files in this folder, which
    // mkdtemp made accessible to its owner alone.
    if (::geteuid() == 0 && ::chown(dir_.c_str(), kNobody, kNogroup) != 0) {
        error_ = "cannot hand " + dir_ + " to nobody";
        return;
    }
    if (!Run("initdb",
             {bin_ + "/initdb", "-D", dir_ + "/data", "-U", "pendrix", "--auth=trust", "-E", "UTF8",
              "--no-locale", "--no-sync"},
             true, nullptr)) {
        return;
    }
    // A port picked free can be taken before the server binds it: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = pendrix::testing::FreeLoopbackPort();
        std::vector<std::string> argv = {
            bin_ + "/postgres",
            "-D",
            dir_ + "/data",
            "-p",
            std::to_string(port_),
            "-k",
            dir_,
            "-c",
            "listen_addresses=127.0.0.1",
            "-c",
            "max_connections=" + std::to_string(options.maxConnections),
            "-c",
            "shared_buffers=" + std::string(options.durable ? "256MB" : "32MB")};
        if (!options.durable) {
            // These settings give up crash safety for speed, which suits data that is deleted with
            // the cluster.
            for (const char* c : {"fsync=off", "synchronous_commit=off", "full_page_writes=off"}) {
                argv.push_back("-c");
                argv.push_back(c);
            }
        }
        if (!Run("postgres", argv, false, &server_)) return;
        // Kept for Restart, which reuses the same port and settings.
        serverArgv_ = argv;
        if (WaitUntilUp()) return;
        // WaitUntilUp has already reaped a server that exited and set server_ to -1. A positive
        // pid here is one that did not answer in time, so it is killed before the next try.
        if (server_ > 0) {
            ::kill(server_, SIGKILL);
            ::waitpid(server_, nullptr, 0);
            server_ = -1;
        }
    }
}

bool PgCluster::WaitUntilUp() {
    std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(port_) + " user=pendrix dbname=postgres";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PQping(conninfo.c_str()) == PQPING_OK) {
            // Drops the message of an earlier attempt, since an empty error() means that the
            // cluster runs.
            error_.clear();
            return true;
        }
        int status = 0;
        // A server that exited, for example because its port was taken, ends the wait at once
        // instead of using up the 30 seconds. This call also reaps it, so the pid must not be used
        // again.
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "postgres did not start: " + ReadFile(dir_ + "/postgres.log");
    return false;
}

FrozenCluster::FrozenCluster(PgCluster& cluster) : cluster_(cluster) {
    cluster_.Signal(SIGSTOP);
}

void FrozenCluster::Thaw() {
    // Continues the cluster once: an explicit Thaw makes the one in the destructor do nothing.
    if (frozen_) cluster_.Signal(SIGCONT);
    frozen_ = false;
}

void PgCluster::Signal(int sig) {
    // The guard matters, because kill treats 0 and negative pids as process groups or as all
    // processes.
    if (server_ <= 0) return;
    // The server's own processes are its children.
    std::vector<pid_t> pids{server_};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string stat = ReadFile(entry.path().string() + "/stat");
        // The process name stands in parentheses and may itself contain spaces or ')', so parsing
        // starts after the last one. "412 (postgres) S 400" gives state S and parent 400.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == server_) {
            pids.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
        }
    }
    for (pid_t p : pids)
        ::kill(p, sig);
}

bool PgCluster::Restart() {
    if (server_ <= 0 || serverArgv_.empty()) return false;
    ::kill(server_, SIGINT);
    ::waitpid(server_, nullptr, 0);
    // Cleared before the new start, so a failed fork does not leave the reaped pid behind.
    server_ = -1;
    if (!Run("postgres", serverArgv_, false, &server_)) return false;
    return WaitUntilUp();
}

PgCluster::~PgCluster() {
    if (server_ > 0) {
        // SIGINT: fast shutdown, open sessions are ended.
        ::kill(server_, SIGINT);
        int status = 0;
        ::waitpid(server_, &status, 0);
    }
    if (!dir_.empty()) {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string PgCluster::CreateDatabase(const std::string& name) {
    std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(port_) + " user=pendrix dbname=postgres";
    PGconn* c = PQconnectdb(conninfo.c_str());
    // The name goes into the SQL unescaped between double quotes, so it must not contain one
    // itself.
    std::string sql = "CREATE DATABASE \"" + name + "\"";
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // The message is copied before PQfinish frees the connection that owns it.
    std::string err = ok ? "" : PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) return {};
    return "postgresql://pendrix@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace pendrix::api::testing
