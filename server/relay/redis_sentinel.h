// Where the room directory's Redis is: one server (redis://HOST:PORT), or the primary that a set
// of Sentinels names (redis-sentinel://HOST:PORT[,HOST:PORT...]/MASTER-NAME), asked again after
// every lost connection so that a node follows a failover.
#pragma once

#include <sys/time.h>

#include <string>
#include <string_view>
#include <vector>

namespace pendrix::relay {

struct RedisAddress {
    std::string host;
    int port = 0;
    std::string text() const { return host + ":" + std::to_string(port); }
};

struct RedisLocation {
    RedisAddress server{"127.0.0.1", 6379};  // redis://: the one server
    std::vector<RedisAddress> sentinels;     // redis-sentinel://: whom to ask
    std::string masterName;
    bool sentinel() const { return !sentinels.empty(); }
};

// Sentinels named at most, and the longest master name taken.
constexpr size_t kMaxSentinels = 16;
constexpr size_t kMaxMasterNameBytes = 64;

// HOST:PORT or [V6]:PORT; false for anything else.
bool ParseRedisAddress(std::string_view text, RedisAddress& out);
// redis://HOST:PORT (the scheme may be left out) or redis-sentinel://...; false and `why` for
// anything else.
bool ParseRedisLocation(std::string_view url, RedisLocation& out, std::string& why);

// A hiredis timeout of `seconds`.
timeval RedisTimeout(double seconds);

// Asks the sentinels in turn, starting at `*next`, which server is the primary of `masterName`;
// `*next` is left at the one that answered, so the next question goes there first. Each question
// has `timeoutSeconds` to connect and to be answered.
bool AskSentinels(const std::vector<RedisAddress>& sentinels, const std::string& masterName,
                  double timeoutSeconds, size_t* next, RedisAddress& primary, std::string& why);

}  // namespace pendrix::relay
