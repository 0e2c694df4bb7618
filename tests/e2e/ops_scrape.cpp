/*
 * Fetches pages over loopback HTTP and reads them as text: MetricsPort finds the relay's port in
 * its log, Get asks there, and Sum adds up figures from the body.
 */
#include "ops_scrape.h"

#include <httplib.h>

#include <regex>
#include <sstream>

#include "relay_program.h"

namespace pendrix::e2e {

Got Get(int port, const std::string& path, const std::multimap<std::string, std::string>& headers) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Headers h(headers.begin(), headers.end());
    auto r = client.Get(path, h);
    if (!r) return {};
    return {r->status, r->body};
}

double Sum(const std::string& text, const std::string& name, const std::string& having) {
    double total = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name, 0) != 0) continue;
        char next = line.size() > name.size() ? line[name.size()] : '\0';
        // The name must end here: pendrix_relay_turn_seconds does not take in
        // pendrix_relay_turn_seconds_count, where an underscore follows.
        if (next != ' ' && next != '{') continue;
        if (!having.empty() && line.find(having) == std::string::npos) continue;
        // The value is whatever follows the last space, so a line must not end in a timestamp.
        total += std::stod(line.substr(line.rfind(' ') + 1));
    }
    // Also 0 when no line matched: an absent series looks like one at zero.
    return total;
}

int MetricsPort(const RelayProgram& relay) {
    std::smatch m;
    std::string log = relay.StderrText();
    static const std::regex line("metrics on 127\\.0\\.0\\.1:(\\d+)");
    return std::regex_search(log, m, line) ? std::stoi(m[1]) : 0;
}

}  // namespace pendrix::e2e
