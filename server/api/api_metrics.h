// The web service's figures for operators: requests and their time per call, the database's
// time and failures, open connections and whether the database answers. Rendered on
// /metrics; /readyz asks the database (at most once a second).
//
// Threads: every call may come from any request or loop thread at once.
#pragma once

#include <array>
#include <string_view>

#include "server/metrics/metrics.h"

namespace pendrix::api {

class ApiMetrics {
  public:
    ApiMetrics();
    metrics::Registry& registry() { return registry_; }
    const metrics::Registry& registry() const { return registry_; }

    // `call`: a call's name, "page" for the web pages, "ops" for these paths; any other name
    // counts as "other", so that a client cannot make series without end.
    void Request(std::string_view call, int status, double seconds);
    metrics::Histogram* dbRead() { return dbRead_; }
    metrics::Histogram* dbWrite() { return dbWrite_; }
    metrics::Counter* dbFailures() { return dbFailures_; }
    void SetDatabaseUp(bool up) { dbUp_->Set(up ? 1 : 0); }

  private:
    static constexpr std::array<std::string_view, 9> kCalls = {"GetUsername",
                                                               "SetUsername",
                                                               "CheckIfUsernameIsValid",
                                                               "SetScore",
                                                               "GetLeaderboard",
                                                               "GetRandomWords",
                                                               "page",
                                                               "ops",
                                                               "other"};
    static constexpr std::array<std::string_view, 4> kClasses = {"2xx", "4xx", "5xx", "other"};

    metrics::Registry registry_;
    std::array<metrics::Histogram*, kCalls.size()> time_{};
    std::array<std::array<metrics::Counter*, kClasses.size()>, kCalls.size()> requests_{};
    metrics::Histogram* dbRead_;
    metrics::Histogram* dbWrite_;
    metrics::Counter* dbFailures_;
    metrics::Gauge* dbUp_;
};

}  // namespace pendrix::api
