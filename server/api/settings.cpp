/*
 * Keeps the service's options as text, driven by one table. The constructor copies the defaults,
 * Parse overwrites them from the command line, and Get and GetInt look them up by name. values_
 * runs parallel to the table, so an index found in one is used in the other. Parse does not judge
 * values: a bad number is noticed only when GetInt reads it.
 */
#include "settings.h"

#include <charconv>

namespace pendrix::api {
namespace {

// A new row is at once accepted by Parse and printed by Help, in table order. The ranges in the
// texts are only prose; the limits that count are passed to GetInt in ConfigFromSettings, so
// change both together.
constexpr ApiSetting kSettings[] = {
    {"listen", "127.0.0.1:8093", "HOST:PORT to accept HTTP on; port 0 picks a free port"},
    {"db", "sqlite:pendrix-api.db",
     "sqlite:PATH (WAL, durable commits) or postgresql://USER@HOST:PORT/DB"},
    {"secret-file", "",
     "file with the secret (32+ bytes) that keys the stored device hashes; empty: PATH.secret "
     "beside an SQLite file, created on first start (required for PostgreSQL)"},
    {"threads", "32",
     "request threads: calls served at once, each of which may wait on the database, 1..4096"},
    {"io-threads", "0",
     "event loops that read and write the connections, 1..64; 0: one per core of the machine"},
    {"max-connections", "1024",
     "open connections at most; past it the longest idle one is closed, 1..1000000"},
    {"header-timeout", "5",
     "seconds a request's whole header may take from its first byte, 1..600"},
    {"tls-cert", "", "PEM certificate chain; with --tls-key the service speaks only HTTPS"},
    {"tls-key", "", "PEM private key of --tls-cert"},
    {"body-timeout", "5", "seconds a request's whole body may take after its header, 1..600"},
    {"db-connections", "8", "pooled database connections, 1..256"},
    {"db-timeout", "5000",
     "milliseconds a PostgreSQL connection or statement may take before the call fails (500) "
     "and what memory holds is served meanwhile, 100..600000"},
    {"account-burst", "10", "new accounts one client address may create at once, 1..1000000"},
    {"account-interval", "6",
     "seconds after which an address may create one more new account, 1..86400"},
    {"keep-alive", "5", "seconds an idle keep-alive connection stays open, 1..600"},
    {"leaderboard-max-age", "10",
     "seconds before the cached leaderboard is re-read even without a change heard of: the "
     "longest another instance's change may take to show, 1..86400"},
    {"words-max-age", "60", "seconds before the cached word lists are re-read, 1..86400"},
};

}  // namespace

// The span views a constant with static lifetime, so callers may keep it.
std::span<const ApiSetting> ApiSettingsTable() {
    return kSettings;
}

ApiSettings::ApiSettings() {
    for (const ApiSetting& s : kSettings)
        values_.emplace_back(s.defaultValue);
}

// An unknown name reads like a setting left empty, so a misspelt name gives no error here. The
// reference shows later changes made by Parse.
const std::string& ApiSettings::Get(std::string_view name) const {
    for (std::size_t i = 0; i < std::size(kSettings); ++i) {
        if (kSettings[i].name == name) return values_[i];
    }
    static const std::string empty;
    return empty;
}

// *out is written only on success.
bool ApiSettings::GetInt(std::string_view name, long min, long max, long* out,
                         std::string* error) const {
    const std::string& text = Get(name);
    long v = 0;
    // from_chars takes no blanks or '+', and the end test below refuses leftovers: "5s" stops at
    // the 's'.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min ||
        v > max) {
        *error = "--" + std::string(name) + " wants a whole number from " + std::to_string(min) +
                 " to " + std::to_string(max);
        return false;
    }
    *out = v;
    return true;
}

// Options are applied as they are met: a repeated one keeps its last value, and after a false
// return the earlier ones stay changed.
bool ApiSettings::Parse(const std::vector<std::string>& args, std::vector<std::string>* rest,
                        std::string* error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Matches only at position 0, so "-x" and "words" both go to rest.
        if (a.rfind("--", 0) != 0) {
            rest->push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::string value;
        bool inline_value = false;
        // Splits at the first '=', so a value may contain more of them: "--db=a=b" gives "a=b".
        // The value is copied out before resize cuts it off the name.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inline_value = true;
        }
        std::size_t k = 0;
        while (k < std::size(kSettings) && kSettings[k].name != name)
            ++k;
        if (k == std::size(kSettings)) {
            *error = "unknown option " + a;
            return false;
        }
        // Tests the flag, not an empty value, so "--tls-cert=" can set an empty text.
        if (!inline_value) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            // Advancing i consumes the value, so the loop does not take it for an argument of its
            // own.
            value = args[++i];
        }
        values_[k] = value;
    }
    return true;
}

std::string ApiSettings::Help() {
    std::string out =
        "usage: pendrix-api [--name value ...]            serve the game's web service\n"
        "       pendrix-api words import FILE [--db ...]  add the words of FILE\n\n";
    for (const ApiSetting& s : kSettings) {
        out += "  --" + std::string(s.name) + " (default \"" + std::string(s.defaultValue) +
               "\")\n      " + std::string(s.meaning) + "\n";
    }
    return out;
}

}  // namespace pendrix::api
