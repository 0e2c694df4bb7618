// The real pendrix-api program, started for a test: on a free loopback port and a fresh SQLite
// file, stopped with SIGTERM at the end.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace pendrix::e2e {

class ApiProgram {
  public:
    // Starts it, with `extra` arguments; error() says why not. Tests make many accounts from one
    // address, so the rate of new accounts is not bounded unless `extra` says so.
    explicit ApiProgram(const std::vector<std::string>& extra = {});
    // The same on a database of the test's choosing (several programs on one PostgreSQL).
    struct OnDatabase {
        std::string url;
    };
    ApiProgram(OnDatabase db, const std::vector<std::string>& extra);
    ~ApiProgram();
    ApiProgram(const ApiProgram&) = delete;
    ApiProgram& operator=(const ApiProgram&) = delete;

    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::string BaseUrl() const;
    const std::string& dir() const { return dir_; }
    std::string dbUrl() const { return db_.empty() ? "sqlite:" + dir_ + "/api.db" : db_; }
    // SIGTERM and wait; the exit status (-1 if it did not end by itself).
    int Stop();
    // SIGKILL and wait: the program dies wherever it is.
    void Kill();
    // Starts it again (after Stop or Kill, or stopping it first) on the same port and database.
    bool Restart();
    std::string StderrText() const;

  private:
    bool Launch(int port);

    std::vector<std::string> extra_;
    std::string db_;
    std::string dir_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
};

struct RunResult {
    int status = -1;
    std::string out;
};
// Runs the program with these arguments to its end; its stdout and stderr together.
RunResult RunApiProgram(const std::vector<std::string>& args);

}  // namespace pendrix::e2e
