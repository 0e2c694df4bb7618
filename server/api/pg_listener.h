#pragma once
// Changes that other service instances make on a shared PostgreSQL database reach this one as
// notifications: a trigger on the accounts table sends one on kAccountsChannel for every change
// that can move the leaderboard, and a thread of this class LISTENs for them on a connection of
// its own and hands each payload on.
//
// A lost connection is made anew (at most once a second); notifications sent while it was down
// are lost, so `resync` is called after every new connection but the first. Nothing here ever
// blocks a request: the callbacks run on the listener's thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

namespace pendrix::api {

inline constexpr const char* kAccountsChannel = "pendrix_accounts";

class PgListener {
  public:
    using OnNotify = std::function<void(std::string_view payload)>;
    using LogFn = std::function<void(const std::string&)>;

    // Returns after the first attempt to listen, so that a service that starts listening misses
    // nothing done after its start.
    PgListener(std::string url, std::chrono::milliseconds timeout, OnNotify notify,
               std::function<void()> resync, LogFn log);
    ~PgListener();  // stops the thread and closes the connection
    PgListener(const PgListener&) = delete;
    PgListener& operator=(const PgListener&) = delete;

    // True while the connection listens (for tests and the log).
    bool listening() const { return listening_; }

  private:
    void Run();

    std::string url_;
    std::chrono::milliseconds timeout_;
    OnNotify notify_;
    std::function<void()> resync_;
    LogFn log_;
    int wakeFd_ = -1;
    std::atomic<bool> listening_{false};
    std::promise<void> tried_;
    std::thread thread_;
};

}  // namespace pendrix::api
