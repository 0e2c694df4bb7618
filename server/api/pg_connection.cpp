#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "sql.h"

namespace pendrix::api {
namespace {

// Compared with the SQLSTATE rather than the message, whose wording depends on the server's
// language.
constexpr const char* kUniqueViolation = "23505";

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Statements are prepared once per connection and then run by name; after a
// lost connection is re-established the names are prepared again.
//
// Every wait is bounded, because a server that is frozen (stopped, or its
// machine gone) still has its connections accepted by the kernel and
// answers nothing: connecting by connect_timeout, a statement by
// statement_timeout on the server, and the wait for any reply by our own
// deadline a second later, after which the connection is dropped and made
// anew on its next use.
class PgConnection final : public SqlConnection {
  public:
    // Connects at once, so construction throws when the server cannot be reached.
    PgConnection(const std::string& url, std::chrono::milliseconds timeout)
        : url_(url), timeout_(timeout) {
        Connect();
    }

    ~PgConnection() override {
        if (conn_) PQfinish(conn_);
    }

    Dialect dialect() const override { return Dialect::kPostgres; }

    void Exec(std::string_view sql) override {
        // A dropped connection has nothing left to roll back.
        if (!conn_ && sql == "ROLLBACK") return;
        // Comes after the ROLLBACK test, which would otherwise open a new session just to end a
        // transaction that died with the old one.
        EnsureConnected();
        // libpq needs a terminated string, which a string_view does not promise.
        std::string text(sql);
        Result r = Await(PQsendQuery(conn_, text.c_str()));
        Check(r.get());
    }

    SqlResult Query(const std::string& sql, const std::vector<SqlValue>& params) override {
        EnsureConnected();
        const std::string& name = Prepare(sql, params.size());
        // Sized up front because values keeps pointers into these strings; growing the vector
        // could move them. Text parameters point straight into params, and a parameter that is
        // neither integer nor text leaves its pointer null, which libpq sends as SQL NULL.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*n);
                values[i] = texts[i].c_str();
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                // Text parameters travel as C strings, so "ab\0c" would arrive as "ab". Nothing
                // has been sent for this run yet, so the connection stays usable.
                if (s->find('\0') != std::string::npos) {
                    throw SqlError("text value holds a NUL character", false);
                }
                values[i] = s->c_str();
            }
        }
        // Null types, lengths and formats mean text parameters, and the final 0 asks for text
        // results, so numbers also come back as strings.
        Result r = Await(PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(params.size()),
                                             values.data(), nullptr, nullptr, 0));
        Check(r.get());
        SqlResult result;
        const int nrows = PQntuples(r.get());
        const int ncol = PQnfields(r.get());
        result.rows.reserve(nrows);
        for (int row = 0; row < nrows; ++row) {
            SqlRow out;
            out.columns.reserve(ncol);
            for (int c = 0; c < ncol; ++c) {
                if (PQgetisnull(r.get(), row, c)) {
                    out.columns.emplace_back(std::nullopt);
                } else {
                    out.columns.emplace_back(
                        std::string(PQgetvalue(r.get(), row, c), PQgetlength(r.get(), row, c)));
                }
            }
            result.rows.push_back(std::move(out));
        }
        // Empty for commands that count no rows, which gives 0; an UPDATE of three rows gives "3".
        // A SELECT reports the rows it returned.
        const char* tuples = PQcmdTuples(r.get());
        result.changed = (tuples && *tuples) ? std::strtoll(tuples, nullptr, 10) : 0;
        return result;
    }

  private:
    // libpq ends its error messages with a newline, which would break up a one-line message.
    static std::string Trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    // A timeout of zero or less switches off all three limits.
    bool bounded() const { return timeout_.count() > 0; }

    // The connect limit is whole seconds, rounded up and at least 2: 2500 ms gives (2500 + 999) /
    // 1000 = 3, and 500 ms gives 2.
    void Connect() {
        // Ours come first, so that the address's own parameters win over them.
        const std::string seconds =
            std::to_string(std::max<long>(2, (timeout_.count() + 999) / 1000));
        const char* keys[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {seconds.c_str(), url_.c_str(), nullptr};
        // Without a timeout both arrays start one entry later, which leaves out connect_timeout.
        // The final 1 lets libpq expand dbname as a full connection string or URI.
        conn_ = PQconnectdbParams(bounded() ? keys : keys + 1, bounded() ? values : values + 1, 1);
        statements_.clear();
        // libpq returns a handle even for a failed attempt, and it must still be finished; the
        // message is copied first because it lives in that handle. A null handle also reports a
        // bad status.
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw SqlUnavailable("cannot connect to PostgreSQL: " + Trim(msg));
        }
        // Exec calls EnsureConnected, which returns at once because conn_ is already set and good.
        // Both settings belong to the session, so each new connection needs them again.
        Exec("SET client_min_messages = warning");
        if (bounded()) Exec("SET statement_timeout = " + std::to_string(timeout_.count()));
    }

    // Frees the handle and forgets the names prepared in its session. Error text must be copied
    // from conn_ before this call.
    void Drop() {
        PQfinish(conn_);
        conn_ = nullptr;
        statements_.clear();
    }

    void EnsureConnected() {
        if (conn_ && PQstatus(conn_) == CONNECTION_OK && !ClosedByServer()) return;
        if (conn_) Drop();
        Connect();
    }

    // An idle connection has nothing to read, unless the server ended it (a restart sends
    // its last message and closes): such a one is made anew before a statement is lost on it.
    // One poll that does not wait.
    bool ClosedByServer() {
        // The server's last message and its close may come in two reads.
        for (int read = 0; read < 4; ++read) {
            pollfd p{PQsocket(conn_), POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            if (!PQconsumeInput(conn_)) return true;
            // What an idle connection may be sent besides: notices and parameter changes.
            while (PGnotify* n = PQnotifies(conn_))
                PQfreemem(n);
        }
        return PQstatus(conn_) != CONNECTION_OK;
    }

    // The one result of what was just sent, waiting at most the deadline.
    Result Await(int sent) {
        if (!sent) {
            std::string msg = Trim(PQerrorMessage(conn_));
            Drop();
            throw SqlUnavailable("PostgreSQL connection lost: " + msg);
        }
        // A fixed point in time, so interrupted or partial reads do not extend the wait. With a
        // 5000 ms timeout it lies 6000 ms ahead, which lets the server's own cancellation arrive
        // first.
        const auto deadline = std::chrono::steady_clock::now() + timeout_ + std::chrono::seconds(1);
        Result last;
        for (;;) {
            while (PQisBusy(conn_)) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                pollfd p{PQsocket(conn_), POLLIN, 0};
                int wait = bounded() ? static_cast<int>(std::max<long>(0, left.count())) : -1;
                // A wait of 0 means the deadline has passed and counts as a timeout without
                // polling; -1 waits without limit.
                int ready = wait != 0 ? ::poll(&p, 1, wait) : 0;
                if (ready == 0) {
                    Drop();
                    throw SqlUnavailable(
                        "PostgreSQL did not answer within " +
                        std::to_string((timeout_ + std::chrono::seconds(1)).count()) + " ms");
                }
                if (ready < 0 && errno == EINTR) continue;
                if (ready < 0 || !PQconsumeInput(conn_)) {
                    std::string msg = Trim(PQerrorMessage(conn_));
                    Drop();
                    throw SqlUnavailable("PostgreSQL connection lost: " + msg);
                }
            }
            // Results must be read until null before libpq accepts another command. Only the last
            // is kept, and reset frees the one before it.
            PGresult* r = PQgetResult(conn_);
            if (!r) break;
            last.reset(r);
        }
        if (!last) {
            std::string msg = Trim(PQerrorMessage(conn_));
            Drop();
            throw SqlUnavailable("PostgreSQL connection lost: " + msg);
        }
        return last;
    }

    // Returns for success and throws otherwise. Only a broken connection is dropped here; after a
    // constraint error or a statement timeout the session stays open.
    void Check(PGresult* r) {
        ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        bool unique = state && std::strcmp(state, kUniqueViolation) == 0;
        std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
        // 57014: the server cancelled the statement at statement_timeout.
        if (state && std::strcmp(state, "57014") == 0) throw SqlUnavailable(Trim(msg), false);
        if (PQstatus(conn_) != CONNECTION_OK) {
            Drop();
            throw SqlUnavailable("PostgreSQL connection lost: " + Trim(msg));
        }
        throw SqlError(Trim(msg), unique);
    }

    const std::string& Prepare(const std::string& sql, std::size_t nparams) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        // Names count up from p1. Entries are only cleared together, along with the session, so a
        // name is not reused while it is live; a failed prepare throws before the entry is stored.
        std::string name = "p" + std::to_string(statements_.size() + 1);
        Result r = Await(
            PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(nparams), nullptr));
        Check(r.get());
        return statements_.emplace(sql, std::move(name)).first->second;
    }

    std::string url_;
    std::chrono::milliseconds timeout_;
    // Null from a drop or failed connect until the next successful connect.
    PGconn* conn_ = nullptr;
    // SQL text to prepared name, valid only for the session behind conn_.
    std::unordered_map<std::string, std::string> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url,
                                            std::chrono::milliseconds timeout) {
    return std::make_unique<PgConnection>(url, timeout);
}

}  // namespace pendrix::api
