/*
 * Turns the directory's URL into one server or a list of sentinels, and asks those sentinels which
 * server is the primary. ParseRedisLocation strips the scheme and gives each HOST:PORT to
 * ParseRedisAddress, which leaves the digits to ParsePort. AskSentinels walks the list and has
 * AskOne open a connection for one question and free it again. Nothing is remembered here between
 * calls: the caller keeps the index of the sentinel to ask first. A failure comes back as false,
 * with the reason in `why` where there is one.
 */
#include "server/relay/redis_sentinel.h"

#include <hiredis/hiredis.h>

#include <charconv>

namespace pendrix::relay {

namespace {

// Bounds the hosts of the URL and the host a sentinel answers with alike.
constexpr size_t kMaxHostBytes = 255;

// The whole text has to be the number: from_chars stops at the first other character, so "6379x"
// leaves `end` before the text's end and is refused, as are "" and a number too large for an int.
// `port` is written on success only.
bool ParsePort(std::string_view text, int& port) {
    int p = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), p);
    if (ec != std::errc() || end != text.data() + text.size() || p <= 0 || p > 65535) return false;
    port = p;
    return true;
}

// As '/' is not among the allowed characters, a name such as "x/y" fails here, and
// ParseRedisLocation needs no test of its own for a second slash.
bool ValidMasterName(std::string_view name) {
    if (name.empty() || name.size() > kMaxMasterNameBytes) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// One sentinel's answer: {host, port} of the primary, or nil when it monitors no such name.
bool AskOne(const RedisAddress& sentinel, const std::string& masterName, double timeoutSeconds,
            RedisAddress& primary, std::string& why) {
    redisContext* c =
        redisConnectWithTimeout(sentinel.host.c_str(), sentinel.port, RedisTimeout(timeoutSeconds));
    // hiredis reports a failed connect by a context with `err` set, or by null when it could not
    // allocate one. The error text lives in the context, so it is copied into `why` before the
    // context is freed.
    if (!c || c->err) {
        why = "sentinel " + sentinel.text() + ": " + (c ? c->errstr : "cannot connect");
        if (c) redisFree(c);
        return false;
    }
    // The timeout above covers connecting only; without this one a sentinel that accepts and then
    // stays silent would block the calling thread.
    redisSetTimeout(c, RedisTimeout(timeoutSeconds));
    const char* argv[] = {"SENTINEL", "get-master-addr-by-name", masterName.c_str()};
    size_t lengths[] = {8, 23, masterName.size()};
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, 3, argv, lengths));
    bool ok = false;
    if (!r) {
        why = "sentinel " + sentinel.text() + ": " + (c->errstr[0] ? c->errstr : "no reply");
    } else if (r->type == REDIS_REPLY_NIL) {
        why = "sentinel " + sentinel.text() + " knows no primary named " + masterName;
    } else if (r->type != REDIS_REPLY_ARRAY || r->elements != 2 ||
               r->element[0]->type != REDIS_REPLY_STRING ||
               r->element[1]->type != REDIS_REPLY_STRING || r->element[0]->len == 0 ||
               r->element[0]->len > kMaxHostBytes ||
               !ParsePort({r->element[1]->str, r->element[1]->len}, primary.port)) {
        // An error reply lands here too, since it is not an array. The tests run left to right, so
        // the elements are read only once there are known to be two.
        why = "sentinel " + sentinel.text() + " answered something else than HOST, PORT";
    } else {
        primary.host.assign(r->element[0]->str, r->element[0]->len);
        ok = true;
    }
    if (r) freeReplyObject(r);
    redisFree(c);
    return ok;
}

}  // namespace

// Splits whole and fractional seconds: 1.5 becomes 1 s and 500000 us. `seconds` must not be
// negative.
timeval RedisTimeout(double seconds) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

bool ParseRedisAddress(std::string_view text, RedisAddress& out) {
    // The last colon separates the port, as an IPv6 host has colons itself: "[::1]:7000" splits
    // into "[::1]" and "7000", and the brackets come off below.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view h = text.substr(0, colon);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    // A bracket still here had no partner, and '@' would be user information, which is not taken.
    if (h.empty() || h.size() > kMaxHostBytes ||
        h.find_first_of("/@?#, []") != std::string_view::npos)
        return false;
    int port = 0;
    if (!ParsePort(text.substr(colon + 1), port)) return false;
    out.host = std::string(h);
    out.port = port;
    return true;
}

// `out` is reset first and filled while the list is read, so after a failure it may hold the
// sentinels before the bad one.
bool ParseRedisLocation(std::string_view url, RedisLocation& out, std::string& why) {
    constexpr std::string_view kSentinel = "redis-sentinel://";
    out = {};
    if (url.substr(0, kSentinel.size()) != kSentinel) {
        // Any other scheme stays in the text, and its slashes make ParseRedisAddress refuse the
        // host.
        if (url.substr(0, 8) == "redis://") url.remove_prefix(8);
        if (!url.empty() && url.back() == '/') url.remove_suffix(1);
        if (ParseRedisAddress(url, out.server)) return true;
        why = "wants redis://HOST:PORT or redis-sentinel://HOST:PORT[,HOST:PORT...]/MASTER-NAME";
        return false;
    }
    url.remove_prefix(kSentinel.size());
    auto slash = url.find('/');
    if (slash == std::string_view::npos || !ValidMasterName(url.substr(slash + 1))) {
        why = "redis-sentinel:// wants /MASTER-NAME after the sentinels (letters, digits, - _ .)";
        return false;
    }
    out.masterName = std::string(url.substr(slash + 1));
    std::string_view list = url.substr(0, slash);
    // The body runs at least once, so an empty list fails on its empty first address, and a
    // trailing comma fails on the empty piece behind it.
    while (true) {
        auto comma = list.find(',');
        RedisAddress a;
        if (!ParseRedisAddress(list.substr(0, comma), a)) {
            why = "redis-sentinel:// wants HOST:PORT for each sentinel";
            return false;
        }
        if (out.sentinels.size() == kMaxSentinels) {
            why = "redis-sentinel:// takes at most " + std::to_string(kMaxSentinels) + " sentinels";
            return false;
        }
        out.sentinels.push_back(std::move(a));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return true;
}

bool AskSentinels(const std::vector<RedisAddress>& sentinels, const std::string& masterName,
                  double timeoutSeconds, size_t* next, RedisAddress& primary, std::string& why) {
    std::string reasons;
    // With three sentinels and `*next` at 2 the order is 2, 0, 1. An empty list skips the loop,
    // and with it the modulo by zero. When all fail, `*next` stays as it was.
    for (size_t i = 0; i < sentinels.size(); ++i) {
        size_t k = (*next + i) % sentinels.size();
        std::string one;
        if (AskOne(sentinels[k], masterName, timeoutSeconds, primary, one)) {
            *next = k;
            return true;
        }
        if (!reasons.empty()) reasons += "; ";
        reasons += one;
    }
    why = "no sentinel named the primary (" + reasons + ")";
    return false;
}

}  // namespace pendrix::relay
