#include <libpq-fe.h>

#include <cstring>
#include <unordered_map>

#include "sql.h"

namespace pendrix::api {
namespace {

constexpr const char* kUniqueViolation = "23505";

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Statements are prepared once per connection and then run by name; after a
// lost connection is re-established the names are prepared again.
class PgConnection final : public SqlConnection {
  public:
    explicit PgConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            throw SqlError("cannot connect to PostgreSQL: " + Trim(msg), false);
        }
        Exec("SET client_min_messages = warning");
    }

    ~PgConnection() override { PQfinish(conn_); }

    Dialect dialect() const override { return Dialect::kPostgres; }

    void Exec(std::string_view sql) override {
        EnsureConnected();
        std::string text(sql);
        Result r(PQexec(conn_, text.c_str()));
        Check(r.get());
    }

    SqlResult Query(const std::string& sql, const std::vector<SqlValue>& params) override {
        EnsureConnected();
        const std::string& name = Prepare(sql, params.size());
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*n);
                values[i] = texts[i].c_str();
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                if (s->find('\0') != std::string::npos) {
                    throw SqlError("text value holds a NUL character", false);
                }
                values[i] = s->c_str();
            }
        }
        Result r(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(),
                                nullptr, nullptr, 0));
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
        const char* tuples = PQcmdTuples(r.get());
        result.changed = (tuples && *tuples) ? std::strtoll(tuples, nullptr, 10) : 0;
        return result;
    }

  private:
    static std::string Trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    void EnsureConnected() {
        if (PQstatus(conn_) == CONNECTION_OK) return;
        PQreset(conn_);
        statements_.clear();
        if (PQstatus(conn_) != CONNECTION_OK) {
            throw SqlError("PostgreSQL connection lost: " + Trim(PQerrorMessage(conn_)), false);
        }
    }

    void Check(PGresult* r) {
        ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        bool unique = state && std::strcmp(state, kUniqueViolation) == 0;
        std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
        throw SqlError(Trim(msg), unique);
    }

    const std::string& Prepare(const std::string& sql, std::size_t nparams) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        std::string name = "p" + std::to_string(statements_.size() + 1);
        Result r(PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(nparams), nullptr));
        Check(r.get());
        return statements_.emplace(sql, std::move(name)).first->second;
    }

    PGconn* conn_;
    std::unordered_map<std::string, std::string> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url) {
    return std::make_unique<PgConnection>(url);
}

}  // namespace pendrix::api
