#pragma once
// pendrix-api assembled: database, migrations, store, core and HTTP front.
// main() runs one; tests run one in-process on a free port.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api_core.h"
#include "api_metrics.h"
#include "database.h"
#include "http_server.h"
#include "pg_listener.h"
#include "settings.h"
#include "store.h"

namespace pendrix::api {

struct ServiceConfig {
    std::string host = "127.0.0.1";
    int port = 8093;
    std::string db = "sqlite:pendrix-api.db";
    std::string secretFile;  // empty: beside an SQLite file
    int dbConnections = 8;
    std::chrono::milliseconds dbTimeout{5000};
    HttpOptions http;
    CoreOptions core;
};

bool ConfigFromSettings(const ApiSettings& settings, ServiceConfig* config, std::string* error);

// Opens the database (running pending migrations); false and *error if not. `serving`: with
// the time limits of dbTimeout, for the service's requests.
std::unique_ptr<Database> OpenDatabase(const ServiceConfig& config,
                                       const std::function<void(const std::string&)>& log,
                                       std::string* error, bool serving = false);

class Service {
  public:
    using LogFn = std::function<void(const std::string&)>;

    // Opens and migrates the database and binds the listening socket.
    static std::unique_ptr<Service> Start(const ServiceConfig& config, LogFn log,
                                          std::string* error);
    ~Service();

    int port() const { return http_->port(); }
    // Runs the accept loop until Stop().
    bool Serve() { return http_->Serve(); }
    bool running() const { return http_->running(); }
    void Stop() { http_->Stop(); }
    Store& store() { return *store_; }
    // "" when the database answers (asked at most once a second), else why not.
    std::string Ready();

  private:
    Service() = default;
    ApiMetrics metrics_;  // before the database, which reports into it
    std::mutex readyMutex_;
    std::chrono::steady_clock::time_point readyAt_{};
    std::string readyWhy_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<ApiCore> core_;
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<PgListener> listener_;  // on PostgreSQL: other instances' changes
};

}  // namespace pendrix::api
