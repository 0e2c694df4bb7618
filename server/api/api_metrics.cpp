/*
 * Registers one time series per call name and one counter per call and status class at
 * construction, nine histograms and thirty-six counters, and keeps their pointers in arrays.
 * Request then only turns its arguments into indexes into those arrays, so no series is added
 * while the service runs.
 */
#include "api_metrics.h"

namespace pendrix::api {

ApiMetrics::ApiMetrics() {
    for (size_t i = 0; i < kCalls.size(); ++i) {
        std::string call = metrics::Label("call", kCalls[i]);
        time_[i] = &registry_.AddHistogram("pendrix_api_request_seconds",
                                           "Time from a request's first byte to its reply.",
                                           metrics::TimeBounds(), call);
        for (size_t k = 0; k < kClasses.size(); ++k)
            requests_[i][k] = &registry_.AddCounter(
                "pendrix_api_requests_total", "Requests answered, by call and status.",
                call + "," + metrics::Label("code", kClasses[k]));
    }
    dbRead_ = &registry_.AddHistogram("pendrix_api_database_seconds",
                                      "Time of a database read or write, waits included.",
                                      metrics::TimeBounds(), metrics::Label("op", "read"));
    // Same metric name as the read series, told apart by the op label; the help text stands there.
    dbWrite_ = &registry_.AddHistogram("pendrix_api_database_seconds", "", metrics::TimeBounds(),
                                       metrics::Label("op", "write"));
    dbFailures_ = &registry_.AddCounter("pendrix_api_database_failures_total",
                                        "Database reads and writes that failed.");
    dbUp_ = &registry_.AddGauge("pendrix_api_database_up",
                                "1 when the database answered the last readiness check.");
    // Reads as up until the first SetDatabaseUp call.
    dbUp_->Set(1);
}

void ApiMetrics::Request(std::string_view call, int status, double seconds) {
    // Starts at the last entry, "other", which stays when no name matches.
    size_t i = kCalls.size() - 1;
    for (size_t k = 0; k < kCalls.size(); ++k)
        if (kCalls[k] == call) i = k;
    // Indexes follow the order of kClasses: 204 gives 0, 404 gives 1, 503 gives 2, and a 302 or
    // 101 gives 3.
    size_t cls = status >= 200 && status < 300   ? 0
                 : status >= 400 && status < 500 ? 1
                 : status >= 500                 ? 2
                                                 : 3;
    time_[i]->Observe(seconds);
    requests_[i][cls]->Add();
}

}  // namespace pendrix::api
