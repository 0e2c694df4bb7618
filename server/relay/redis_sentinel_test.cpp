// What --directory takes: one Redis, or the sentinels that name its primary.
#include "server/relay/redis_sentinel.h"

#include <gtest/gtest.h>

namespace pendrix::relay {
namespace {

// Each URL goes through ParseRedisLocation, and what comes out is written back as one text, so
// that a single comparison covers hosts, ports, order and name.
TEST(RedisLocation, ParsesOneServerOrSentinelsAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool ok;
        const char* expect;  // the server, or the sentinels and the name, as text
    };
    // The refused rows break one rule each, such as a missing port, port 0, a port above 65535, an
    // empty list entry or a second slash.
    const Case cases[] = {
        {"redis://127.0.0.1:6379", true, "127.0.0.1:6379"},
        {"redis://[::1]:7000/", true, "::1:7000"},
        {"localhost:6380", true, "localhost:6380"},
        {"redis-sentinel://10.0.0.1:26379,10.0.0.2:26379,h3:26380/pendrix", true,
         "10.0.0.1:26379 10.0.0.2:26379 h3:26380 /pendrix"},
        {"redis-sentinel://127.0.0.1:26379/main-1.a_b", true, "127.0.0.1:26379 /main-1.a_b"},
        {"redis://127.0.0.1", false, ""},
        {"redis://127.0.0.1:0", false, ""},
        {"redis://user@host:6379", false, ""},
        {"redis-sentinel://127.0.0.1:26379", false, ""},
        {"redis-sentinel://127.0.0.1:26379/", false, ""},
        {"redis-sentinel:///pendrix", false, ""},
        {"redis-sentinel://a:1,,b:2/pendrix", false, ""},
        {"redis-sentinel://a:1,/pendrix", false, ""},
        {"redis-sentinel://a:70000/pendrix", false, ""},
        {"redis-sentinel://a:1/bad name", false, ""},
        {"redis-sentinel://a:1/x/y", false, ""},
    };
    for (const Case& c : cases) {
        RedisLocation where;
        std::string why;
        // ASSERT rather than EXPECT: after a wrong verdict the comparisons below would look at a
        // meaningless result.
        ASSERT_EQ(ParseRedisLocation(c.url, where, why), c.ok) << c.url << ": " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.url;
            continue;
        }
        std::string got;
        if (where.sentinel()) {
            for (auto& s : where.sentinels)
                got += s.text() + " ";
            got += "/" + where.masterName;
        } else {
            got = where.server.text();
        }
        EXPECT_EQ(got, c.expect) << c.url;
    }
    // The loop includes kMaxSentinels itself, which makes 17 entries for a limit of 16. Their
    // ports, 26379 to 26395, are all valid, so only the count can cause the refusal.
    std::string many = "redis-sentinel://";
    for (size_t i = 0; i <= kMaxSentinels; ++i)
        many += (i ? ",h:" : "h:") + std::to_string(26379 + i);
    RedisLocation where;
    std::string why;
    EXPECT_FALSE(ParseRedisLocation(many + "/pendrix", where, why));
}

}  // namespace
}  // namespace pendrix::relay
