// A room directory that survives losing its Redis: a primary, a replica and three sentinels that
// the test starts, two real pendrix-relay nodes that find the primary through the sentinels,
// rooms on both nodes and pendrix-bot playing a game while the primary is killed. The times
// printed are what was seen; every wait is generous (a loaded 2-core machine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "api_program.h"
#include "bot_results.h"
#include "ops_scrape.h"
#include "platform/relay/relay_client.h"
#include "platform/relay/ws_client.h"
#include "relay_program.h"
#include "server/relay/testing/redis_server.h"
#include "text_files.h"

namespace pendrix::e2e {
namespace {

using namespace relay;
using relay::testing::RedisReply;
using relay::testing::RedisServer;

constexpr double kWait = 60;
constexpr int kDownAfterMs = 1000;

double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

bool WaitFor(const std::function<bool()>& done, double seconds = kWait) {
    for (double end = Now() + seconds; Now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

struct Client {
    Client(const std::string& address, const std::string& nick)
        : nick(nick), client(ConnectWsClient(address, nick, Now())) {}
    template <class E>
    size_t Count() const {
        return EventsOf<E>(events).size();
    }
    std::string nick;
    std::unique_ptr<RelayClient> client;
    std::vector<ClientEvent> events;
};

// Polls every client until `done` or `seconds` pass.
bool Pump(const std::vector<Client*>& clients, const std::function<bool()>& done,
          double seconds = kWait) {
    for (double end = Now() + seconds; Now() < end;) {
        for (auto* c : clients)
            c->client->Update(Now(), c->events);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// "field value field value ..." of SENTINEL MASTER, as a map.
std::map<std::string, std::string> Fields(const RedisReply& r) {
    std::map<std::string, std::string> out;
    for (size_t i = 0; i + 1 < r.items.size(); i += 2)
        out[r.items[i]] = r.items[i + 1];
    return out;
}

ClientRoomOptions Lobbied() {
    ClientRoomOptions o;
    o.maxPlayers = 5;
    o.properties = {{"Lang", protocol::Value(std::string("EN"))}};
    o.lobbyKeys = {"Lang"};
    return o;
}

TEST(SentinelFailover, APrimaryKilledDuringABotGameIsReplacedAndNoRoomIsLostOrListedTwice) {
    RedisServer primary;
    ASSERT_EQ(primary.error(), "");
    RedisServer replica(RedisServer::Options{.replicaOf = primary.port()});
    ASSERT_EQ(replica.error(), "");
    std::vector<std::unique_ptr<RedisServer>> sentinels;
    std::string url = "redis-sentinel://";
    for (int i = 0; i < 3; ++i) {
        sentinels.push_back(std::make_unique<RedisServer>(
            RedisServer::Options{.sentinelOf = primary.port(), .downAfterMs = kDownAfterMs}));
        ASSERT_EQ(sentinels.back()->error(), "");
        url += (i ? ",127.0.0.1:" : "127.0.0.1:") + std::to_string(sentinels.back()->port());
    }
    url += "/pendrix";
    // A failover needs the replica in sync and the sentinels aware of it and of each other.
    ASSERT_TRUE(WaitFor([&] {
        return replica.Command({"INFO", "replication"}).text.find("master_link_status:up") !=
               std::string::npos;
    }));
    for (auto& s : sentinels)
        ASSERT_TRUE(WaitFor([&] {
            auto f = Fields(s->Command({"SENTINEL", "MASTER", "pendrix"}));
            return f["num-slaves"] == "1" && f["num-other-sentinels"] == "2";
        })) << s->LogText();

    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    std::string secret = api.dir() + "/ticket.secret";
    std::ofstream(secret) << std::string(64, 's') << "\n";
    RelayProgram nodes[2];
    for (int i = 0; i < 2; ++i) {
        std::string name = "node-" + std::to_string(i + 1);
        ASSERT_TRUE(
            nodes[i].Start(0, {"--directory", url, "--node-name", name, "--lease-seconds", "2",
                               "--ticket-secret-file", secret, "--metrics-listen", "127.0.0.1:0"}))
            << nodes[i].error();
        ASSERT_TRUE(WaitFor([&] {
            return nodes[i].StderrText().find("Directory: node " + name + " registered") !=
                   std::string::npos;
        })) << nodes[i].StderrText();
        EXPECT_NE(nodes[i].StderrText().find("Directory: primary pendrix at 127.0.0.1:" +
                                             std::to_string(primary.port())),
                  std::string::npos);
    }

    // Three listed rooms on each node, their hosts kept in them throughout.
    std::vector<std::unique_ptr<Client>> hosts;
    std::vector<Client*> all;
    std::set<std::string> rooms;
    for (int r = 0; r < 6; ++r) {
        std::string room = "Room" + std::to_string(r);
        hosts.push_back(std::make_unique<Client>(nodes[r % 2].address(), "H" + std::to_string(r)));
        Client* h = hosts.back().get();
        all.push_back(h);
        ASSERT_TRUE(Pump({h}, [&] { return h->client->connected(); }));
        h->client->CreateRoom(room, Lobbied());
        ASSERT_TRUE(Pump({h}, [&] { return h->client->inRoom(); })) << room;
        rooms.insert(room);
    }

    // A bot game under way on node 1.
    ChildProcess bot;
    ASSERT_TRUE(bot.Start(PENDRIX_BOT_PROGRAM,
                          {"--relay", nodes[0].address(), "--api", api.BaseUrl(), "--players", "3",
                           "--games", "1", "--score", "500", "--time", "40", "--seed", "9",
                           "--guess-rate", "1", "--logs", api.dir() + "/bot-logs"},
                          api.dir() + "/bot.stderr"));
    int ops = MetricsPort(nodes[0]);
    ASSERT_GT(ops, 0);
    ASSERT_TRUE(WaitFor([&] {
        return Sum(Get(ops, "/metrics").body, "pendrix_relay_games_running") >= 1;
    })) << Get(ops, "/metrics").body;

    primary.Kill();
    const double killedAt = Now();

    // Each node tries a new room every 100 ms until one is made: the time without new rooms.
    std::vector<std::unique_ptr<Client>> makers;
    for (int i = 0; i < 2; ++i) {
        makers.push_back(std::make_unique<Client>(nodes[i].address(), "New" + std::to_string(i)));
        all.push_back(makers.back().get());
    }
    double without[2] = {-1, -1};
    double nextTry[2] = {0, 0};
    int tries[2] = {0, 0};
    ASSERT_TRUE(Pump(
        all,
        [&] {
            for (int i = 0; i < 2; ++i) {
                RelayClient& c = *makers[i]->client;
                if (without[i] >= 0) continue;
                if (c.inRoom()) {
                    without[i] = Now() - killedAt;
                    rooms.insert(c.room()->name);
                    continue;
                }
                if (!c.connected() || c.busy() || Now() < nextTry[i]) continue;
                nextTry[i] = Now() + 0.1;
                c.CreateRoom("After" + std::to_string(i) + "-" + std::to_string(tries[i]++),
                             Lobbied());
            }
            return without[0] >= 0 && without[1] >= 0;
        },
        kWait))
        << nodes[0].StderrText() << nodes[1].StderrText();
    std::cout << "no new rooms for " << without[0] << " s on node-1 and " << without[1]
              << " s on node-2 after the primary was killed (" << tries[0] << " and " << tries[1]
              << " tries; sentinels deem it down after " << kDownAfterMs << " ms)\n";
    for (int i = 0; i < 2; ++i) {
        // Within a failover: the sentinels' verdict, and a second election should the first
        // one split (it waits twice the failover timeout, five times the verdict's).
        EXPECT_LT(without[i], kDownAfterMs * 11 / 1000.0);
        EXPECT_NE(nodes[i].StderrText().find("Directory: primary pendrix at 127.0.0.1:" +
                                             std::to_string(replica.port())),
                  std::string::npos)
            << nodes[i].StderrText();
    }

    // Every room once in the new primary and in each node's lobby, none lost. (The bots' room is
    // not among them: its game hides it.)
    auto ours = [](const std::string& name) {
        return name.rfind("Room", 0) == 0 || name.rfind("After", 0) == 0;
    };
    std::multiset<std::string> listed;
    for (auto& name : replica.Command({"ZRANGE", "pendrix:joinable", "0", "-1"}).items)
        if (ours(name)) listed.insert(name);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), rooms);
    EXPECT_EQ(listed.size(), rooms.size());
    for (int i = 0; i < 2; ++i) {
        Client watcher(nodes[i].address(), "Watch" + std::to_string(i));
        std::vector<Client*> w{&watcher};
        ASSERT_TRUE(Pump(w, [&] { return watcher.client->connected(); }));
        watcher.client->JoinLobby();
        std::set<std::string> lobby;
        bool twice = false;
        ASSERT_TRUE(Pump(w,
                         [&] {
                             lobby.clear();
                             for (auto& list : EventsOf<event::RoomList>(watcher.events)) {
                                 if (list.full) {
                                     lobby.clear();
                                     std::set<std::string> once;
                                     for (auto& r : list.rooms)
                                         twice = twice || !once.insert(r.name).second;
                                 }
                                 for (auto& r : list.rooms) {
                                     if (r.removed) {
                                         lobby.erase(r.name);
                                     } else if (ours(r.name)) {
                                         lobby.insert(r.name);
                                     }
                                 }
                             }
                             return lobby == rooms;
                         }))
            << "node-" << i + 1 << " lists " << lobby.size() << " of " << rooms.size();
        EXPECT_FALSE(twice) << "node-" << i + 1 << " listed a room twice";
    }
    std::cout << "rooms lost: "
              << rooms.size() - std::set<std::string>(listed.begin(), listed.end()).size() << " of "
              << rooms.size() << "\n";

    // The game played on to its end, and no host was disturbed.
    EXPECT_EQ(ReadResults(bot, 3, 240), 3) << ReadFile(api.dir() + "/bot.stderr");
    EXPECT_EQ(bot.Wait(30), 0);
    Pump(
        all, [] { return false; }, 0.2);
    for (auto& h : hosts) {
        EXPECT_EQ(h->Count<event::Disconnected>(), 0u) << h->nick;
        EXPECT_TRUE(h->client->inRoom()) << h->nick;
    }
}

}  // namespace
}  // namespace pendrix::e2e
