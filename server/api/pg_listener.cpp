/*
 * Keeps one PostgreSQL connection in LISTEN on kAccountsChannel from a background thread and hands
 * each payload to notify_. Run loops through connecting, sending LISTEN and waiting for traffic; a
 * failure at any of these goes through lost() and back to the start. Its waits go through Wait(),
 * which also polls wakeFd_, the eventfd by which the destructor ends the thread. The constructor
 * blocks on tried_ until the first attempt is over, and notify_ may already run before it returns.
 */
#include "pg_listener.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace pendrix::api {
namespace {

using Clock = std::chrono::steady_clock;

enum class Woken { kReady, kTimeout, kStop };

// Waits for `events` on fd (none when fd < 0), the stop signal, or the deadline.
Woken Wait(int fd, short events, int wakeFd, std::optional<Clock::time_point> deadline) {
    for (;;) {
        pollfd p[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
        int wait = -1;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            // poll takes a negative wait as no limit, so a deadline already past is clamped to 0.
            wait = static_cast<int>(std::max<long>(0, left.count()));
        }
        int ready = ::poll(p, fd >= 0 ? 2 : 1, wait);
        // After a signal the wait is worked out anew from the deadline, so repeated signals cannot
        // stretch it.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (p[0].revents & POLLIN)) return Woken::kStop;
        if (ready == 0) return Woken::kTimeout;
        // This covers a hang-up or socket error as well as the wanted events; the libpq call that
        // follows finds out which.
        return Woken::kReady;
    }
}

// libpq's messages run over several lines; a log line is one.
std::string OneLine(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const bool blank = *p == '\n' || *p == '\t' || *p == '\r' || *p == ' ';
        if (!blank) {
            out += *p;
        } else if (!out.empty() && out.back() != ' ') {
            // A run of blanks becomes one space and leading ones vanish: "\nno \troute\n" comes
            // out as "no route" once the last space is popped.
            out += ' ';
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

PgListener::PgListener(std::string url, std::chrono::milliseconds timeout, OnNotify notify,
                       std::function<void()> resync, LogFn log)
    : url_(std::move(url)),
      timeout_(std::max(timeout, std::chrono::milliseconds(2000))),
      notify_(std::move(notify)),
      resync_(std::move(resync)),
      log_(std::move(log)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC)) {
    std::future<void> tried = tried_.get_future();
    // Started in the body, when every member Run uses has been set up.
    thread_ = std::thread([this] { Run(); });
    tried.wait();
}

PgListener::~PgListener() {
    std::uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable and every later Wait reports the stop too.
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
    // The thread polls wakeFd_ until it ends, so the descriptor may be closed only after the join.
    thread_.join();
    ::close(wakeFd_);
}

void PgListener::Run() {
    bool first = true;
    bool down = false;
    // A promise can be fulfilled once only, and a second set_value would throw; `done` lets every
    // attempt call this.
    auto tried = [&, done = false]() mutable {
        if (!done) tried_.set_value();
        done = true;
    };
    auto lost = [&](PGconn* conn, const std::string& why) {
        listening_ = false;
        // The message belongs to the connection, so it is copied before PQfinish frees it.
        std::string msg = why + (conn ? ": " + OneLine(PQerrorMessage(conn)) : "");
        if (conn) PQfinish(conn);
        // One line per outage, not one per attempt.
        if (!down) {
            log_("not hearing other instances' changes (" + msg +
                 "); their leaderboard changes show within --leaderboard-max-age meanwhile");
        }
        down = true;
    };
    for (;;) {
        // Every step waits on the stop signal too, so that stopping never waits on a server that
        // does not answer. Keepalives find a peer whose machine is gone while all is quiet.
        const std::string seconds = std::to_string((timeout_.count() + 999) / 1000);
        const char* keys[] = {"connect_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "dbname",
                              nullptr};
        // The final 1 lets dbname hold a whole connection URL; as it comes last, settings in the
        // URL override those before it.
        const char* values[] = {seconds.c_str(), "1", "10", "3", "3", url_.c_str(), nullptr};
        // One deadline covers connecting and the LISTEN reply together, since PQconnectPoll leaves
        // timing to its caller.
        const auto deadline = Clock::now() + timeout_;
        PGconn* conn = PQconnectStartParams(keys, values, 1);
        bool stop = false;
        bool ok = conn && PQstatus(conn) != CONNECTION_BAD;
        // The server's notices (its "terminating connection" on a restart) would go to stderr
        // as they stand; what matters of them reaches the log through lost().
        if (conn)
            PQsetNoticeProcessor(
                conn, [](void*, const char*) {}, nullptr);
        // libpq wants the first wait to be for writing, before PQconnectPoll has been called at
        // all.
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (ok && state != PGRES_POLLING_OK) {
            if (state == PGRES_POLLING_FAILED) {
                ok = false;
                break;
            }
            // The socket is asked for each time round because libpq may change it while
            // connecting.
            Woken w = Wait(PQsocket(conn), state == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                           wakeFd_, deadline);
            if (w == Woken::kStop) stop = true;
            if (w != Woken::kReady) {
                ok = false;
                break;
            }
            state = PQconnectPoll(conn);
        }
        if (ok) ok = PQsendQuery(conn, (std::string("LISTEN ") + kAccountsChannel).c_str()) == 1;
        while (ok && !stop) {
            // PQgetResult would block while the reply is incomplete, so it is called only when not
            // busy; its null marks the end of the command.
            if (!PQisBusy(conn)) {
                PGresult* r = PQgetResult(conn);
                if (!r) break;
                ok = PQresultStatus(r) == PGRES_COMMAND_OK;
                PQclear(r);
                continue;
            }
            Woken w = Wait(PQsocket(conn), POLLIN, wakeFd_, deadline);
            if (w == Woken::kStop) stop = true;
            ok = w == Woken::kReady && PQconsumeInput(conn) == 1;
        }
        if (stop) {
            if (conn) PQfinish(conn);
            tried();
            return;
        }
        if (!ok) {
            lost(conn, "cannot listen on PostgreSQL");
            // Released before the pause, so that the constructor does not sit through the second
            // between attempts.
            tried();
            if (Wait(-1, 0, wakeFd_, Clock::now() + std::chrono::seconds(1)) == Woken::kStop) {
                return;
            }
            continue;
        }

        // LISTEN is in force before resync_ reads, so a change made during that read still arrives
        // as a notification.
        listening_ = true;
        if (down) log_("hearing other instances' changes again");
        down = false;
        // What was sent while no connection listened is lost: the caller reads everything anew.
        if (!first) resync_();
        first = false;
        tried();
        for (;;) {
            Woken w = Wait(PQsocket(conn), POLLIN, wakeFd_, std::nullopt);
            if (w == Woken::kStop) {
                PQfinish(conn);
                return;
            }
            if (PQconsumeInput(conn) != 1) break;
            // One read may bring several notifications, or none at all, so the queue is emptied
            // before waiting again.
            while (PGnotify* n = PQnotifies(conn)) {
                // The view points into n, so notify_ must copy whatever it wants to keep past the
                // call.
                notify_(n->extra ? std::string_view(n->extra) : std::string_view());
                PQfreemem(n);
            }
        }
        lost(conn, "the listening connection to PostgreSQL was lost");
    }
}

}  // namespace pendrix::api
