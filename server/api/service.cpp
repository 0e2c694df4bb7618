/*
 * Builds the running service from its settings and takes it down again. ConfigFromSettings turns
 * option text into typed fields, OpenDatabase migrates and opens the pool, and Start stacks store,
 * core, listener and HTTP front on top, each using what was built before it. Any failure in Start
 * returns null with *error set, and the half-built Service is destroyed on the way out. Some parts
 * hold raw pointers to others, so the destructor's order matters as much as Start's.
 */
#include "service.h"

#include <algorithm>
#include <thread>

#include "migrations.h"

namespace pendrix::api {

// On false, *c may already hold the new host, port, database and file names, so the caller should
// drop it. With io-threads at 0 the count comes from the hardware: an unknown count, reported as
// 0, becomes 1, and 128 cores become 64.
bool ConfigFromSettings(const ApiSettings& s, ServiceConfig* c, std::string* error) {
    if (!SplitHostPort(s.Get("listen"), &c->host, &c->port)) {
        *error = "--listen wants HOST:PORT";
        return false;
    }
    c->db = s.Get("db");
    c->secretFile = s.Get("secret-file");
    c->http.tlsCert = s.Get("tls-cert");
    c->http.tlsKey = s.Get("tls-key");
    long threads, ioThreads, maxConns, headerTimeout, bodyTimeout, conns, keepAlive, boardAge,
        wordsAge, dbTimeout, accountBurst, accountInterval;
    // The chain stops at the first bad value, so *error names that one; past it, all twelve
    // variables are set.
    if (!s.GetInt("threads", 1, 4096, &threads, error) ||
        !s.GetInt("io-threads", 0, 64, &ioThreads, error) ||
        !s.GetInt("max-connections", 1, 1000000, &maxConns, error) ||
        !s.GetInt("header-timeout", 1, 600, &headerTimeout, error) ||
        !s.GetInt("body-timeout", 1, 600, &bodyTimeout, error) ||
        !s.GetInt("db-connections", 1, 256, &conns, error) ||
        !s.GetInt("db-timeout", 100, 600000, &dbTimeout, error) ||
        !s.GetInt("account-burst", 1, 1000000, &accountBurst, error) ||
        !s.GetInt("account-interval", 1, 86400, &accountInterval, error) ||
        !s.GetInt("keep-alive", 1, 600, &keepAlive, error) ||
        !s.GetInt("leaderboard-max-age", 1, 86400, &boardAge, error) ||
        !s.GetInt("words-max-age", 1, 86400, &wordsAge, error)) {
        return false;
    }
    // The upper limits above all fit an int, so these casts lose nothing.
    c->http.threads = static_cast<int>(threads);
    c->http.keepAliveSeconds = static_cast<int>(keepAlive);
    // One loop per core by default: a loop is one thread, and fewer leave cores idle under load.
    c->http.ioThreads =
        ioThreads > 0 ? static_cast<int>(ioThreads)
                      : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    c->http.maxConnections = static_cast<int>(maxConns);
    c->http.headerSeconds = static_cast<int>(headerTimeout);
    c->http.bodySeconds = static_cast<int>(bodyTimeout);
    c->dbConnections = static_cast<int>(conns);
    c->dbTimeout = std::chrono::milliseconds(dbTimeout);
    c->core.accountBurst = static_cast<int>(accountBurst);
    c->core.accountInterval = std::chrono::seconds(accountInterval);
    c->core.leaderboardMaxAge = std::chrono::seconds(boardAge);
    c->core.wordsMaxAge = std::chrono::seconds(wordsAge);
    return true;
}

std::unique_ptr<Database> OpenDatabase(const ServiceConfig& config,
                                       const std::function<void(const std::string&)>& log,
                                       std::string* error, bool serving) {
    try {
        // Migrations may take long: they run on connections without time limits of their own.
        auto db = Database::Open(config.db, serving ? 1 : config.dbConnections);
        Migrate(*db, log);
        // Other callers keep the pool that ran the migrations, and with it connections without a
        // time limit.
        if (!serving) return db;
        // Read before the reset, since the dialect is needed to pick the limit for the second
        // pool; SQLite gets 0, meaning none.
        const bool pg = db->dialect() == Dialect::kPostgres;
        db.reset();
        return Database::Open(config.db, config.dbConnections,
                              pg ? config.dbTimeout : std::chrono::milliseconds(0));
    } catch (const SqlError& e) {
        *error = e.what();
        return nullptr;
    }
}

std::unique_ptr<Service> Service::Start(const ServiceConfig& config, LogFn log,
                                        std::string* error) {
    std::unique_ptr<Service> s(new Service());
    s->db_ = OpenDatabase(config, log, error, true);
    if (!s->db_) return nullptr;

    std::filesystem::path secretFile = config.secretFile;
    bool create = false;
    if (secretFile.empty()) {
        if (s->db_->dialect() != Dialect::kSqlite) {
            *error = "PostgreSQL needs --secret-file";
            return nullptr;
        }
        // Drops the 7 characters of "sqlite:", so "sqlite:pendrix-api.db" gives
        // "pendrix-api.db.secret". Only this derived path is loaded with create set; a file named
        // in the settings is not.
        secretFile = config.db.substr(7) + ".secret";
        create = true;
    }
    std::string secret = LoadSecret(secretFile, create, error);
    if (secret.empty()) return nullptr;

    s->store_ = std::make_unique<Store>(*s->db_);
    // A text with blanks, which no device identifier holds: its key is never an account's.
    const std::string checkKey = DeviceKeyer(secret).Key("pendrix-api secret check");
    // Checked before the core exists: under another secret the same device would get a different
    // key and its account would not be found, so a mismatch has to end the start.
    try {
        if (!s->store_->SecretMatches(checkKey)) {
            *error = "the secret in " + secretFile.string() +
                     " is not the one this database's accounts are keyed with (every instance "
                     "on one database needs the same secret file)";
            return nullptr;
        }
    } catch (const SqlError& e) {
        *error = std::string("cannot check the secret: ") + e.what();
        return nullptr;
    }
    s->core_ = std::make_unique<ApiCore>(*s->store_, DeviceKeyer(secret), config.core);
    if (s->db_->dialect() == Dialect::kPostgres) {
        // The callbacks run on the listener's thread with this bare pointer, so the listener must
        // be gone before the core is.
        ApiCore* core = s->core_.get();
        s->listener_ = std::make_unique<PgListener>(
            config.db, config.dbTimeout,
            [core](std::string_view text) { core->AccountsChangedElsewhere(text); },
            [core] { core->OthersMayHaveChanged(); }, log);
    }
    // The log function is moved away here; the listener above has already taken its copy, and
    // later code in Start must not use it.
    s->http_ = std::make_unique<HttpServer>(*s->core_, config.http, std::move(log));
    s->db_->SetTiming({s->metrics_.dbRead(), s->metrics_.dbWrite(), s->metrics_.dbFailures()});
    // The gauge calls the front whenever it is read, while metrics_ outlives the front, so the
    // registry must not be read once http_ is reset.
    HttpServer* http = s->http_.get();
    s->metrics_.registry().AddGaugeFn("pendrix_api_connections", "Open HTTP connections.",
                                      [http] { return static_cast<double>(http->connections()); });
    // Stays valid when the caller moves the returned unique_ptr, because the Service itself does
    // not move.
    Service* self = s.get();
    s->http_->SetOps({&s->metrics_, [self] { return self->Ready(); }});
    // Bound last, when the core, the metrics and the readiness check are already wired up.
    if (!s->http_->Bind(config.host, config.port, error)) return nullptr;
    return s;
}

std::string Service::Ready() {
    // Held during the query too, so callers arriving together wait for one answer and share it.
    std::lock_guard lock(readyMutex_);
    auto now = std::chrono::steady_clock::now();
    if (now - readyAt_ < std::chrono::seconds(1)) return readyWhy_;
    try {
        db_->Read([](SqlConnection& c) { c.Exec("SELECT 1"); });
        readyWhy_.clear();
    } catch (const SqlError& e) {
        // A failure is kept for a second just like a success.
        readyWhy_ = std::string("database: ") + e.what();
    }
    metrics_.SetDatabaseUp(readyWhy_.empty());
    // Taken anew, not from `now`: after a query that hung for 5 seconds, `now` would already be
    // stale and each waiting caller would query again in turn.
    readyAt_ = std::chrono::steady_clock::now();
    return readyWhy_;
}

// Spelled out because the members' own reverse order would destroy the listener before the HTTP
// front.
Service::~Service() {
    // The front goes first: no request may reach a closed store.
    http_.reset();
    // Before the core, which its callbacks call into.
    listener_.reset();
    core_.reset();
    store_.reset();
    db_.reset();
}

}  // namespace pendrix::api
