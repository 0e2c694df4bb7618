/*
 * Starts the service inside the test process and talks to it over real HTTP on loopback. The
 * constructor builds a configuration for the chosen backend, starts the service and serves it from
 * a separate thread; the destructor undoes this in reverse. A failed setup leaves a reason in
 * error_ and no service, so tests should check error() before sending anything. Post and Get open
 * their own client for each call and return a Reply whose status stays 0 when no answer came.
 */
#include "testing/api_client.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "testing/pg_cluster.h"

namespace pendrix::api::testing {

// Parses without exceptions: text that is not JSON, including an empty retMsg, gives a discarded
// value that the test can check with is_discarded().
nlohmann::json Reply::Doc() const {
    return nlohmann::json::parse(retMsg, nullptr, false);
}

PgCluster* SharedCluster(std::string* error) {
    // The static is initialised once, even when several threads arrive together, and lives until
    // the process exits. A cluster that failed to start is kept too, so later calls report the
    // same error instead of trying again.
    static std::unique_ptr<PgCluster> cluster = std::make_unique<PgCluster>();
    if (!cluster->error().empty()) {
        *error = cluster->error();
        return nullptr;
    }
    return cluster.get();
}

TestService::TestService(Backend backend, const std::function<void(ServiceConfig&)>& tune) {
    // The counter separates services within a process and the pid separates processes sharing a
    // cluster: the third service of process 4242 gets database t4242_2.
    static std::atomic<int> counter{0};
    int n = counter++;
    char tmpl[] = "/tmp/pendrix-api-test-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    config_.host = "127.0.0.1";
    // Port 0 lets the system pick a free port, so tests can run side by side; port() asks the
    // running service for the real one.
    config_.port = 0;
    config_.http.threads = 16;
    // Tests create accounts by the hundred from one address.
    config_.core.accountBurst = 1000000;
    config_.dbConnections = 8;
    if (backend == Backend::kSqlite) {
        config_.db = "sqlite:" + dir_ + "/api.db";
    } else {
        PgCluster* cluster = SharedCluster(&error_);
        if (!cluster) return;
        config_.db =
            cluster->CreateDatabase("t" + std::to_string(::getpid()) + "_" + std::to_string(n));
        if (config_.db.empty()) {
            error_ = "CREATE DATABASE failed";
            return;
        }
        config_.secretFile = dir_ + "/secret";
        std::ofstream(config_.secretFile) << "0123456789abcdef0123456789abcdef-test-secret\n";
    }
    // Runs after all defaults are set, so a test can override any of them, the database address
    // included.
    if (tune) tune(config_);
    service_ = Service::Start(
        config_,
        [this](const std::string& line) {
            // The service may log from its own threads while a test calls LogLines, hence the lock
            // on both sides.
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        },
        &error_);
    if (!service_) return;
    // Serve occupies its thread until the service is stopped. The constructor waits for running()
    // so that a test's first request finds a server.
    thread_ = std::thread([this] { service_->Serve(); });
    while (!service_->running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestService::~TestService() {
    // The order matters: Stop lets Serve return, join waits for that, and only then is the object
    // the thread uses destroyed. Without a service no thread was started, so there is nothing to
    // join.
    if (service_) {
        service_->Stop();
        thread_.join();
        service_.reset();
    }
    if (!dir_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

Reply TestService::Post(const std::string& call, const std::string& body,
                        const std::string& device) const {
    httplib::Client client("127.0.0.1", port());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_tcp_nodelay(true);
    httplib::Headers headers;
    if (!device.empty()) headers.emplace("X-Pendrix-Device", device);
    Reply out;
    auto res = client.Post(("/Pendrix/api/" + call).c_str(), headers, body,
                           "application/json; charset=utf-8");
    if (!res) return out;
    out.status = res->status;
    out.body = res->body;
    // A body that is not an envelope, such as an HTML page, is no error here: retMsg and withError
    // just stay empty while status and body are filled.
    auto env = nlohmann::json::parse(out.body, nullptr, false);
    if (env.is_object() && env.contains("RetMsg") && env["RetMsg"].is_string()) {
        out.retMsg = env["RetMsg"].get<std::string>();
        if (env.contains("WithError") && env["WithError"].is_string())
            out.withError = env["WithError"].get<std::string>();
    }
    return out;
}

Reply TestService::Get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    Reply out;
    if (auto res = client.Get(path.c_str())) {
        out.status = res->status;
        out.body = res->body;
    }
    return out;
}

std::vector<std::string> TestService::LogLines() const {
    std::lock_guard lock(logMutex_);
    return log_;
}

// Writes the text by hand so that field order and repeated keys survive, which a JSON object would
// not keep. The fields a=1 and b=2 give { "a" : "1", "b" : "2" }, and no fields give { }.
std::string Body(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "{ ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += nlohmann::json(fields[i].first).dump() + " : " +
               nlohmann::json(fields[i].second).dump();
    }
    out += fields.empty() ? "}" : " }";
    return out;
}

std::string NewDeviceId() {
    // The generator is shared by all callers and is not thread-safe, so the mutex guards each
    // whole identifier.
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(m);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i)
        id += kHex[rng() % 16];
    return id;
}

}  // namespace pendrix::api::testing
