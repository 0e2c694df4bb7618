#pragma once
// Test helpers: pendrix-api running in-process on a free loopback port, on
// a fresh SQLite file or a fresh database of a test-owned PostgreSQL
// cluster, and a small HTTP client for it.

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "service.h"

namespace pendrix::api::testing {

enum class Backend { kSqlite, kPostgres };

struct Reply {
    int status = 0;  // 0: no HTTP reply at all
    std::string body;
    // The envelope's fields; empty when the body is not an envelope.
    std::string withError;
    std::string retMsg;
    // RetMsg parsed as JSON (discarded when it is not JSON).
    nlohmann::json Doc() const;
};

// The PostgreSQL cluster shared by the tests of one process, started on
// first use. Fails the calling test (with the reason) if it cannot run.
class PgCluster;
PgCluster* SharedCluster(std::string* error);

class TestService {
  public:
    // Starts the service on a new, empty database. error() says why not.
    // `tune` may change the configuration before the start.
    explicit TestService(Backend backend,
                         const std::function<void(ServiceConfig&)>& tune = nullptr);
    ~TestService();

    const std::string& error() const { return error_; }
    int port() const { return service_ ? service_->port() : 0; }
    Store& store() { return service_->store(); }
    const std::string& dbUrl() const { return config_.db; }

    Reply Post(const std::string& call, const std::string& body,
               const std::string& device = {}) const;
    // A web page (GET): its status and body.
    Reply Get(const std::string& path) const;

    // The log lines the service wrote so far.
    std::vector<std::string> LogLines() const;

  private:
    ServiceConfig config_;
    std::string dir_;
    std::string error_;
    std::unique_ptr<Service> service_;
    std::thread thread_;
    mutable std::mutex logMutex_;
    std::vector<std::string> log_;
};

// JSON text of a request body as the game writes it: { "k" : "v", ... }.
std::string Body(const std::vector<std::pair<std::string, std::string>>& fields);

// A device identifier as the game makes them: 32 hex digits.
std::string NewDeviceId();

}  // namespace pendrix::api::testing
