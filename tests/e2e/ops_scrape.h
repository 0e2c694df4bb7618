// Reading the operators' endpoints from a test: one GET on loopback, and sums of the series of
// a Prometheus text page.
#pragma once

#include <map>
#include <string>

namespace pendrix::e2e {

class RelayProgram;

struct Got {
    int status = 0;  // 0: no answer
    std::string body;
};

Got Get(int port, const std::string& path,
        const std::multimap<std::string, std::string>& headers = {});

// The sum of every series of `name` whose labels contain `having` (all of them when empty).
double Sum(const std::string& text, const std::string& name, const std::string& having = {});

// The port of "metrics on 127.0.0.1:PORT" in the relay's log (it comes before "listening on");
// 0 when there is none.
int MetricsPort(const RelayProgram& relay);

}  // namespace pendrix::e2e
