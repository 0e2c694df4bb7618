/*
 * Runs the service's SQL on one SQLite database file behind the SqlConnection interface. Opening
 * configures the connection through Exec, which takes SQL text without parameters. Query handles
 * parameterised statements: it gets a prepared statement from Prepare's cache, binds the values,
 * steps through the rows and hands them back as text. Both report failures as SqlError, with
 * IsUnique telling a uniqueness conflict from other errors. Neither the connection nor its
 * statement cache takes a lock, so one thread at a time may use them.
 */
#include <sqlite3.h>

#include <unordered_map>

#include "sql.h"

namespace pendrix::api {

namespace {

// "$1" -> "?1": both name the first bound value.
std::string ToSqlitePlaceholders(const std::string& sql) {
    // Each '$' is replaced, even one inside a quoted SQL literal, so query texts have to keep that
    // character for placeholders.
    std::string out = sql;
    for (char& c : out) {
        if (c == '$') c = '?';
    }
    return out;
}

class SqliteConnection final : public SqlConnection {
  public:
    explicit SqliteConnection(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle, which carries the message and has to be
            // closed here: the destructor does not run when the constructor throws.
            std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw SqlError("cannot open " + path + ": " + msg, false);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 10000);
        // WAL lets readers run beside the one writer; FULL makes every commit
        // reach the disk before it is acknowledged.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        // SQLite keeps this setting per connection, so each new connection has to set it again.
        Exec("PRAGMA foreign_keys=ON");
    }

    ~SqliteConnection() override {
        // Statements go first, because sqlite3_close refuses a connection that still has
        // unfinalized ones.
        for (auto& [sql, stmt] : statements_)
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    Dialect dialect() const override { return Dialect::kSqlite; }

    void Exec(std::string_view sql) override {
        char* err = nullptr;
        std::string text(sql);
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown error";
            sqlite3_free(err);
            throw SqlError(msg, IsUnique());
        }
    }

    SqlResult Query(const std::string& sql, const std::vector<SqlValue>& params) override {
        sqlite3_stmt* stmt = Prepare(sql);
        // The statement may have run before. Values can be bound only after a reset, and a reset
        // alone keeps the old bindings.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (std::size_t i = 0; i < params.size(); ++i) {
            int idx = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
                rc = sqlite3_bind_int64(stmt, idx, *n);
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement never points
                // into the caller's params.
                rc = sqlite3_bind_text(stmt, idx, s->data(), static_cast<int>(s->size()),
                                       SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(stmt, idx);
            }
            if (rc != SQLITE_OK) throw SqlError(sqlite3_errmsg(db_), false);
        }
        SqlResult result;
        const int ncol = sqlite3_column_count(stmt);
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                // Message and code are read before the reset, since later calls on the connection
                // may replace them.
                SqlError error(sqlite3_errmsg(db_), IsUnique());
                sqlite3_reset(stmt);
                throw error;
            }
            SqlRow row;
            row.columns.reserve(ncol);
            for (int c = 0; c < ncol; ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                    row.columns.emplace_back(std::nullopt);
                } else {
                    // Integers arrive as text too. The text is fetched before its length, so that
                    // sqlite3_column_bytes counts the converted form.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.columns.emplace_back(
                        std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                }
            }
            result.rows.push_back(std::move(row));
        }
        // Meaningful after an INSERT, UPDATE or DELETE; a SELECT leaves the count of an earlier
        // write in place.
        result.changed = sqlite3_changes(db_);
        sqlite3_reset(stmt);
        return result;
    }

  private:
    bool IsUnique() const {
        int ext = sqlite3_extended_errcode(db_);
        return ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY;
    }

    sqlite3_stmt* Prepare(const std::string& sql) {
        // The key is the text before the placeholders are rewritten. Entries stay until the
        // destructor, so values belong in params: building them into the SQL would add a statement
        // for each value.
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        std::string text = ToSqlitePlaceholders(sql);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()),
                               SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            throw SqlError(sqlite3_errmsg(db_), false);
        }
        statements_.emplace(sql, stmt);
        return stmt;
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path) {
    return std::make_unique<SqliteConnection>(path);
}

}  // namespace pendrix::api
