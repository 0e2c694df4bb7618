/*
 * Runs a real redis-server as a child process for a test and talks to it through hiredis.
 * Launching forks and execs the program, then sends PING until it answers, so a launch that
 * succeeds leaves a server ready for commands. The child's pid is the shared state: it is positive
 * from the fork until the child has been waited for, and stopping, freezing and starting again all
 * go by it. The port and the temporary folder are chosen once at construction and kept, so a later
 * start finds the same address and files.
 */
#include "server/relay/testing/redis_server.h"
#include "server/testing/free_port.h"

#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pendrix::relay::testing {
namespace {

// Copies everything out of the hiredis reply, so the caller can free `r` right after. Lengths come
// from the reply, which keeps zero bytes inside strings.
RedisReply Flatten(const redisReply* r) {
    RedisReply out;
    switch (r->type) {
        case REDIS_REPLY_NIL:
            out.kind = RedisReply::Kind::Nil;
            break;
        case REDIS_REPLY_STATUS:
            out.kind = RedisReply::Kind::Status;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_STRING:
            out.kind = RedisReply::Kind::String;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_INTEGER:
            out.kind = RedisReply::Kind::Integer;
            out.integer = r->integer;
            out.text = std::to_string(r->integer);
            break;
        case REDIS_REPLY_ARRAY:
            out.kind = RedisReply::Kind::Array;
            for (std::size_t i = 0; i < r->elements; ++i) {
                const redisReply* e = r->element[i];
                if (e->type == REDIS_REPLY_INTEGER) {
                    out.items.push_back(std::to_string(e->integer));
                } else if (e->type == REDIS_REPLY_STRING || e->type == REDIS_REPLY_STATUS) {
                    out.items.emplace_back(e->str, e->len);
                } else if (e->type == REDIS_REPLY_ARRAY) {
                    // Nested arrays (SCAN's key list) are flattened into the one list.
                    RedisReply inner = Flatten(e);
                    out.items.insert(out.items.end(), inner.items.begin(), inner.items.end());
                } else {
                    // Nil and other elements become empty strings, so the ones after them keep
                    // their positions.
                    out.items.emplace_back();
                }
            }
            break;
        // Besides errors, any reply type not listed above ends up here as an Error.
        default:
            out.kind = RedisReply::Kind::Error;
            if (r->str) out.text.assign(r->str, r->len);
            break;
    }
    return out;
}

}  // namespace

// A non-empty PENDRIX_REDIS_SERVER is returned as it is, without a check that it can be executed.
// Otherwise the first executable match wins; the two fixed folders come last, so PATH entries take
// precedence and an unset PATH still finds a usual install.
std::string FindRedisServer() {
    if (const char* env = std::getenv("PENDRIX_REDIS_SERVER"); env && *env) return env;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/bin:/usr/local/bin";
    std::stringstream dirs(path);
    std::string d;
    while (std::getline(dirs, d, ':')) {
        if (d.empty()) continue;
        std::string candidate = d + "/redis-server";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Does not throw when the server fails to come up: after five failed launches error() holds the
// last reason and running() is false.
RedisServer::RedisServer(Options options) : options_(options) {
    char tmpl[] = "/tmp/pendrix-redis-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    // A port picked free can be taken before the server binds it: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = pendrix::testing::FreeLoopbackPort();
        if (Launch()) return;
    }
}

bool RedisServer::Launch() {
    std::string program = FindRedisServer();
    if (program.empty()) {
        error_ = "no redis-server (apt-get install redis-server, or set PENDRIX_REDIS_SERVER)";
        return false;
    }
    std::vector<std::string> argv = {program,
                                     "--port",
                                     std::to_string(port_),
                                     "--bind",
                                     "127.0.0.1",
                                     "--protected-mode",
                                     "yes",
                                     "--daemonize",
                                     "no",
                                     "--dir",
                                     dir_,
                                     "--logfile",
                                     dir_ + "/redis.log",
                                     "--save",
                                     "",
                                     "--appendonly",
                                     options_.persistent ? "yes" : "no"};
    // Appended after the basic options; a Sentinel replaces the whole list below, so neither this
    // nor `replicaOf` has an effect on one.
    if (options_.persistent) {
        argv.insert(argv.end(), {"--appendfsync", "everysec"});
    }
    if (options_.replicaOf > 0) {
        argv.insert(argv.end(), {"--replicaof", "127.0.0.1", std::to_string(options_.replicaOf)});
    }
    if (options_.sentinelOf > 0) {
        // A sentinel rewrites its file as it learns the others and each failover; a restart
        // keeps what it learnt.
        std::string conf = dir_ + "/sentinel.conf";
        if (!std::filesystem::exists(conf)) {
            const std::string& name = options_.masterName;
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the fork. With the default downAfterMs of 1000 the failover timeout is 5000
            // ms.
            std::ofstream(conf) << "sentinel monitor " << name << " 127.0.0.1 "
                                << options_.sentinelOf << " 2\n"
                                << "sentinel down-after-milliseconds " << name << " "
                                << options_.downAfterMs << "\n"
                                << "sentinel failover-timeout " << name << " "
                                << options_.downAfterMs * 5 << "\n"
                                << "sentinel parallel-syncs " << name << " 1\n";
        }
        // The configuration file has to be the first argument after the program. The port is given
        // here rather than in the file.
        argv = {program,  conf,        "--sentinel",       "--port", std::to_string(port_),
                "--bind", "127.0.0.1", "--daemonize",      "no",     "--dir",
                dir_,     "--logfile", dir_ + "/redis.log"};
    }
    pid_t child = ::fork();
    if (child < 0) {
        error_ = "fork failed";
        return false;
    }
    if (child == 0) {
        // Keeps the server's output out of the test's; what it has to say goes to redis.log.
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        // The server goes when the test does, even one that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test, and the parent sees a child that ended early.
        _exit(127);
    }
    // Set before the wait, which polls this pid to notice an early exit.
    pid_ = child;
    if (WaitUntilUp()) return true;
    // Ends a child that runs but never answered. One that has already exited left pid_ at -1, and
    // this does nothing.
    Reap(SIGKILL);
    return false;
}

bool RedisServer::WaitUntilUp() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        RedisReply pong = Command({"PING"});
        if (pong.kind == RedisReply::Kind::Status && pong.text == "PONG") {
            error_.clear();
            return true;
        }
        // A child that has exited, for example because its port was taken, ends the wait at once
        // instead of after 30 seconds. waitpid has collected it here, so the pid is dropped: the
        // system may give it to another process.
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "redis-server did not start on port " + std::to_string(port_) + ": " + LogText();
    return false;
}

// Signals the child and waits until it is gone, so the port and files are no longer in use by it
// on return. A child that outlasts 20 seconds is killed. Does nothing when none runs, so repeated
// stops are harmless.
void RedisServer::Reap(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);  // a frozen server cannot act on SIGTERM
    ::kill(pid_, signal);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

void RedisServer::Stop() {
    Reap(SIGTERM);
}

void RedisServer::Kill() {
    Reap(SIGKILL);
}

// The pid stays set, so running() remains true while frozen.
void RedisServer::Freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void RedisServer::Thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

// Returns true at once for a frozen server too, without thawing it. The folder is reused, so an
// append-only file or a Sentinel's configuration carries over.
bool RedisServer::Start() {
    if (pid_ > 0) return true;
    // The old listening socket may linger a moment after a kill.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Launch()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// `out` starts as NoConnection and stays so when connecting fails or no reply comes, with
// hiredis's message in `text`. A frozen server ends this way once the 2 second timeout passes; an
// error sent by Redis has kind Error instead.
RedisReply RedisServer::Command(const std::vector<std::string>& args) const {
    RedisReply out;
    timeval timeout{2, 0};
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, timeout);
    if (!c || c->err) {
        out.text = c ? c->errstr : "out of memory";
        if (c) redisFree(c);
        return out;
    }
    redisSetTimeout(c, timeout);
    std::vector<const char*> argv;
    std::vector<std::size_t> lens;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    auto* reply = static_cast<redisReply*>(
        redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
    if (!reply) {
        out.text = c->errstr;
    } else {
        out = Flatten(reply);
        freeReplyObject(reply);
    }
    redisFree(c);
    return out;
}

// Each SCAN reply is a cursor and a nested list of keys, which Flatten joins: cursor 17 with keys
// a and b gives items {"17", "a", "b"}. The loop goes on from that cursor until Redis returns "0".
// A failed call ends it early with the keys found so far.
std::vector<std::string> RedisServer::Keys(const std::string& pattern) const {
    std::vector<std::string> keys;
    std::string cursor = "0";
    do {
        RedisReply r = Command({"SCAN", cursor, "MATCH", pattern, "COUNT", "1000"});
        if (r.kind != RedisReply::Kind::Array || r.items.empty()) break;
        cursor = r.items.front();
        keys.insert(keys.end(), r.items.begin() + 1, r.items.end());
    } while (cursor != "0");
    // SCAN may return a key more than once; sorting puts the copies side by side for unique to
    // drop.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Empty when the log cannot be opened, as before the server has created it.
std::string RedisServer::LogText() const {
    std::ifstream in(dir_ + "/redis.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

RedisServer::~RedisServer() {
    // The server must be gone before its folder is removed, or it could still write there. The
    // error code overload keeps a failed removal from throwing out of the destructor.
    Reap(SIGKILL);
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

}  // namespace pendrix::relay::testing
