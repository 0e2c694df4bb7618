#pragma once
// The small SQL surface the store needs, with one implementation per database.
// Statements are written once with PostgreSQL's "$1" placeholders; the SQLite
// connection rewrites them to "?1". Values are only ever bound, never spliced.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pendrix::api {

enum class Dialect { kSqlite, kPostgres };

using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;

class SqlError : public std::runtime_error {
  public:
    SqlError(const std::string& message, bool uniqueViolation)
        : std::runtime_error(message), uniqueViolation_(uniqueViolation) {}
    bool uniqueViolation() const { return uniqueViolation_; }

  private:
    bool uniqueViolation_;
};

// The database did not answer in time or the connection to it is gone: worth a
// retry later, and what is in memory may still be served meanwhile. `away`: it
// did not answer at all (no connection, no reply), as opposed to being slow
// (a statement cancelled at its time limit, no pooled connection free).
class SqlUnavailable : public SqlError {
  public:
    explicit SqlUnavailable(const std::string& message, bool away = true)
        : SqlError(message, false), away_(away) {}
    bool away() const { return away_; }

  private:
    bool away_;
};

struct SqlRow {
    std::vector<std::optional<std::string>> columns;

    bool IsNull(std::size_t i) const { return !columns.at(i).has_value(); }
    const std::string& Text(std::size_t i) const;
    std::int64_t Int(std::size_t i) const;
};

struct SqlResult {
    std::vector<SqlRow> rows;
    std::int64_t changed = 0;
};

// One connection, used by one thread at a time (the pools hand them out).
class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    virtual Dialect dialect() const = 0;
    // Statements without parameters: schema, BEGIN, COMMIT, SAVEPOINT.
    virtual void Exec(std::string_view sql) = 0;
    // Throws SqlError; a unique-constraint failure is marked as such.
    virtual SqlResult Query(const std::string& sql, const std::vector<SqlValue>& params) = 0;
};

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path);
// Every wait on the server ends after `timeout` (plus a second for the reply); 0: no bound,
// for migrations and imports.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url,
                                            std::chrono::milliseconds timeout);

}  // namespace pendrix::api
