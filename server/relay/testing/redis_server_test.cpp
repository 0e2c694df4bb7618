// The Redis fixture's outage modes are what the cluster tests rest on: a restart that kept data
// or a freeze that still answered would let a directory bug pass unseen.
#include "server/relay/testing/redis_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pendrix::relay::testing {
namespace {

using Kind = RedisReply::Kind;

TEST(RedisServer, StopAndStartComeBackEmptyOnTheSamePortUnlessPersistent) {
    struct Case {
        bool persistent;
        bool kill;
        Kind after;
    };
    // A kill with persistence is left out: the append-only file is synced once a second.
    for (Case c : {Case{false, false, Kind::Nil}, Case{false, true, Kind::Nil},
                   Case{true, false, Kind::String}}) {
        SCOPED_TRACE(std::string(c.persistent ? "persistent" : "memory only") +
                     (c.kill ? ", killed" : ", stopped"));
        // Each case gets a server and folder of its own, so no data carries over from the case
        // before.
        RedisServer redis(RedisServer::Options{.persistent = c.persistent});
        ASSERT_EQ(redis.error(), "");
        int port = redis.port();
        EXPECT_EQ(redis.url(), "redis://127.0.0.1:" + std::to_string(port));
        ASSERT_EQ(redis.Command({"SET", "room:a", "node-1"}).text, "OK");
        ASSERT_EQ(redis.Command({"GET", "room:a"}).text, "node-1");

        if (c.kill) {
            redis.Kill();
        } else {
            redis.Stop();
        }
        EXPECT_FALSE(redis.running());
        // Stop and Kill return only after the child is reaped, so nothing listens on the port by
        // now.
        EXPECT_EQ(redis.Command({"PING"}).kind, Kind::NoConnection);

        ASSERT_TRUE(redis.Start()) << redis.error();
        EXPECT_EQ(redis.port(), port);
        RedisReply back = redis.Command({"GET", "room:a"});
        // Nil, not NoConnection: the server answers again but the key is gone.
        EXPECT_EQ(back.kind, c.after);
        if (c.after == Kind::String) {
            EXPECT_EQ(back.text, "node-1");
        }
    }
}

TEST(RedisServer, AFrozenServerAcceptsButAnswersNothingUntilThawed) {
    RedisServer redis;
    ASSERT_EQ(redis.error(), "");
    redis.Freeze();
    auto start = std::chrono::steady_clock::now();
    RedisReply frozen = redis.Command({"PING"});
    EXPECT_FALSE(frozen.ok());
    // A refused connection would also fail ok(), but at once. Waiting at least one second of
    // Command's two-second timeout shows that the server was reached and stayed silent.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    redis.Thaw();
    EXPECT_EQ(redis.Command({"PING"}).text, "PONG");
}

TEST(RedisServer, KeysListsByPatternAndRepliesAreFlattened) {
    RedisServer redis;
    ASSERT_EQ(redis.error(), "");
    // More keys than the 1000 Keys asks for per SCAN call, so it has to follow the cursor through
    // several calls.
    for (int i = 0; i < 2500; ++i)
        redis.Command({"SET", "room:" + std::to_string(i), "x"});
    // A key outside the first pattern, so that a scan ignoring MATCH would count 2501.
    redis.Command({"SET", "node:n1", "x"});
    EXPECT_EQ(redis.Keys("room:*").size(), 2500u);
    EXPECT_EQ(redis.Keys("node:*"), std::vector<std::string>{"node:n1"});
    // A missing key counts from 0, so adding 7 gives 7.
    EXPECT_EQ(redis.Command({"INCRBY", "count", "7"}).integer, 7);
    redis.Command({"RPUSH", "list", "a", "b"});
    EXPECT_EQ(redis.Command({"LRANGE", "list", "0", "-1"}).items,
              (std::vector<std::string>{"a", "b"}));
    // The server's refusal must stay distinct from NoConnection, where no reply came.
    EXPECT_EQ(redis.Command({"NOSUCHCOMMAND"}).kind, Kind::Error);
}

}  // namespace
}  // namespace pendrix::relay::testing
