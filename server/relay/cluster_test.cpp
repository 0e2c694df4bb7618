// Relay nodes of one cluster on a real redis-server that the test starts: the shared lobby,
// joins handed from node to node, the name and seat races, Redis going away and coming back,
// and what a dead node leaves behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/relay/relay_client.h"
#include "platform/relay/ws_client.h"
#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/websocket.h"
#include "server/relay/testing/redis_server.h"
#include "server/relay/ws_server.h"

namespace pendrix::relay {
namespace {

using namespace protocol;
using testing::RedisServer;

// Seconds on a monotonic clock counted from the first call. Clients and deadlines share it, so a
// change of the system time does not disturb a wait.
double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// Polls about every 5 ms. The condition is asked once more after the deadline, so one that came
// true during the last sleep still counts.
bool WaitFor(const std::function<bool()>& done, double seconds = 20) {
    for (double end = Now() + seconds; Now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A relay node in this process, on a free loopback port.
class Node {
  public:
    // Returns once the node has logged its registration, so that a test can rely on it being in
    // the directory. The checks are EXPECT because a fatal ASSERT returns from its function, which
    // a constructor does not allow.
    Node(const RedisServer& redis, const std::string& name, double lease = 2) {
        RelaySettings s;
        // Port 0 lets the system pick a free port, so several nodes run side by side; address()
        // gives the one chosen.
        s.listen = "127.0.0.1:0";
        s.shards = 2;
        s.directory = redis.url();
        s.nodeName = name;
        s.leaseSeconds = lease;
        // The same on each node, as nodes of one cluster share it.
        s.ticketSecret = "the cluster's shared ticket secret";
        // The server may log from its own threads while the test searches the lines, so both sides
        // take mutex_.
        server_ = std::make_unique<WsServer>(s, [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            log_.emplace_back(line);
        });
        std::string error;
        EXPECT_TRUE(server_->Start(&error)) << error;
        thread_ = std::thread([this] { server_->Run(); });
        EXPECT_TRUE(WaitLogged("Directory: node " + name + " registered at " + address()));
    }
    // Stop comes first because join waits for Run to return; destroying a thread that was not
    // joined would end the program.
    ~Node() {
        server_->Stop();
        thread_.join();
    }
    std::string address() const { return "ws://" + server_->endpoint(); }
    // Searches the whole log since the node started, so a line logged before the call also counts.
    // Wait for a text that an earlier step cannot have produced.
    bool Logged(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (auto& l : log_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    bool WaitLogged(const std::string& text) {
        return WaitFor([&] { return Logged(text); });
    }

  private:
    std::unique_ptr<WsServer> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// One game client with the events it has received. They pile up over the player's life, so All
// returns old ones too; a test that waits for a new failure after an earlier one clears events
// first.
struct Player {
    Player(const std::string& address, const std::string& nick) {
        client = ConnectWsClient(address, nick, Now());
    }
    template <class E>
    std::vector<E> All() const {
        return EventsOf<E>(events);
    }
    // The lobby's list as the events so far make it.
    std::map<std::string, ClientRoomInfo> Lobby() const {
        std::map<std::string, ClientRoomInfo> rooms;
        for (auto& list : All<event::RoomList>()) {
            // A full list replaces what was known, while the others are changes applied on top.
            // Events must therefore be replayed in order, and clearing them loses the lobby's
            // state.
            if (list.full) rooms.clear();
            for (auto& r : list.rooms)
                if (r.removed)
                    rooms.erase(r.name);
                else
                    rooms[r.name] = r;
        }
        return rooms;
    }
    std::unique_ptr<RelayClient> client;
    std::vector<ClientEvent> events;
};

using Players = std::vector<std::unique_ptr<Player>>;

// Drives the clients from the test's thread: each round updates every listed player, then asks the
// condition. A player left out is not updated, so list everyone whose progress the condition
// depends on.
bool Pump(const std::vector<Player*>& players, const std::function<bool()>& done,
          double seconds = 20) {
    return WaitFor(
        [&] {
            for (auto* p : players)
                p->client->Update(Now(), p->events);
            return done();
        },
        seconds);
}

// The pointers are borrowed. They stay valid while the Players vector keeps its elements, even if
// it grows, since the players live on the heap.
std::vector<Player*> Raw(const Players& players) {
    std::vector<Player*> out;
    for (auto& p : players)
        out.push_back(p.get());
    return out;
}

bool Connected(const std::vector<Player*>& players) {
    return Pump(players, [&] {
        for (auto* p : players)
            if (!p->client->connected()) return false;
        return true;
    });
}

bool InRooms(const std::vector<Player*>& players) {
    return Pump(players, [&] {
        for (auto* p : players)
            if (!p->client->inRoom()) return false;
        return true;
    });
}

// `count` players, every other one on `b` and the rest on `a`.
Players OnBoth(const Node& a, const Node& b, int count, const std::string& nick) {
    Players players;
    for (int i = 0; i < count; ++i)
        players.push_back(std::make_unique<Player>((i % 2 ? a : b).address(), nick));
    return players;
}

// The joiners connect and each asks for a random seat; true once every ask was answered. The
// hosts are pumped meanwhile, as their rooms take the joiners in.
bool JoinRandomly(const std::vector<Player*>& hosts, const std::vector<Player*>& joiners) {
    if (!Connected(joiners)) return false;
    for (auto* p : joiners)
        if (!p->client->JoinRandom()) return false;
    auto everyone = hosts;
    everyone.insert(everyone.end(), joiners.begin(), joiners.end());
    return Pump(everyone, [&] {
        for (auto* p : joiners)
            if (p->client->busy()) return false;
        return true;
    });
}

// Each test gets its own fixture and so its own Redis, with no keys left from another test. The
// nodes are locals of the test body and are gone before redis_ is.
class ClusterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(redis_.error().empty()) << redis_.error(); }
    RedisServer redis_;
};

// Follows one room through its life as seen from the other node: listed, joined by name, its count
// changed, and removed. Cid stays in node b's lobby throughout as the observer.
TEST_F(ClusterTest, ARoomOfOneNodeIsListedOnAnotherAndJoinedThereByName) {
    Node a(redis_, "a"), b(redis_, "b");
    Player ann(a.address(), "Ann"), bob(b.address(), "Bob"), cid(b.address(), "Cid");
    ASSERT_TRUE(Connected({&ann, &bob, &cid}));
    ASSERT_TRUE(cid.client->JoinLobby());
    ClientRoomOptions options;
    // Two properties are set but only Lang is named for the lobby, so the listing must carry one
    // and leave Secret out.
    options.properties = {{"Lang", Value(std::string("EN"))}, {"Secret", Value(int32_t(7))}};
    options.lobbyKeys = {"Lang"};
    ASSERT_TRUE(ann.client->CreateRoom("north", options));
    ASSERT_TRUE(Pump({&ann, &cid}, [&] { return cid.Lobby().count("north") == 1; }));
    const ClientRoomInfo info = cid.Lobby().at("north");
    EXPECT_EQ(info.players, 1);
    // The options set no limit, so 5 is the default.
    EXPECT_EQ(info.maxPlayers, 5);
    ASSERT_EQ(info.properties.size(), 1u);
    EXPECT_EQ(info.properties.begin()->first, "Lang");

    // Bob, on node b, joins by name and lands on node a without the game seeing a new link.
    ASSERT_TRUE(bob.client->JoinRoom("north"));
    ASSERT_TRUE(Pump({&ann, &bob, &cid}, [&] { return bob.client->inRoom(); }));
    // The client's address has changed from node b to node a, yet the event counts below show one
    // Connected and no Disconnected: the move happens inside the client.
    EXPECT_EQ(bob.client->address(), a.address());
    EXPECT_EQ(bob.client->room()->players.size(), 2u);
    EXPECT_EQ(bob.All<event::Connected>().size(), 1u);
    EXPECT_TRUE(bob.All<event::Disconnected>().empty());
    EXPECT_TRUE(bob.All<event::OpFailed>().empty());
    ASSERT_TRUE(Pump({&ann, &bob}, [&] { return !ann.All<event::PlayerEntered>().empty(); }));
    // The two talk through node a.
    ASSERT_TRUE(bob.client->Rpc(1, 1, "Hello", {}));
    ASSERT_TRUE(Pump({&ann, &bob}, [&] { return !ann.All<event::Rpc>().empty(); }));
    // Node b's lobby follows the count, then the room's end.
    ASSERT_TRUE(Pump({&ann, &bob, &cid}, [&] { return cid.Lobby().at("north").players == 2; }));
    ann.client->LeaveRoom(false);
    bob.client->LeaveRoom(false);
    // With both players gone the room ends, and its removal has to reach the other node's lobby.
    ASSERT_TRUE(Pump({&ann, &bob, &cid}, [&] { return cid.Lobby().count("north") == 0; }));
    // A name nobody holds anywhere.
    ASSERT_TRUE(Pump({&bob}, [&] { return !bob.client->busy() && !bob.client->inRoom(); }));
    bob.events.clear();
    ASSERT_TRUE(bob.client->JoinRoom("nowhere"));
    ASSERT_TRUE(Pump({&bob}, [&] { return !bob.All<event::OpFailed>().empty(); }));
    EXPECT_EQ(bob.All<event::OpFailed>()[0].code, op_error::kNoSuchRoom);
}

// Eight players, four on each node, ask for the same name. Exactly one may get the room, and the
// other seven must be told that the name is taken. Three rounds with fresh names give the race
// several chances to go wrong.
TEST_F(ClusterTest, OneNameCreatedOnTwoNodesAtOnceHasOneWinner) {
    Node a(redis_, "a"), b(redis_, "b");
    for (const char* name : {"race-1", "race-2", "race-3"}) {
        Players players;
        for (int i = 0; i < 8; ++i)
            players.push_back(std::make_unique<Player>((i % 2 ? a : b).address(), "P"));
        auto all = Raw(players);
        ASSERT_TRUE(Connected(all));
        // All requests are issued before the first Pump, so they are under way together.
        for (auto* p : all)
            ASSERT_TRUE(p->client->CreateRoom(name, {}));
        ASSERT_TRUE(Pump(all, [&] {
            for (auto* p : all)
                if (p->client->busy()) return false;
            return true;
        }));
        int created = 0, taken = 0;
        for (auto* p : all) {
            // The bool adds 0 or 1; the comparison below is counted the same way.
            created += p->client->inRoom();
            for (auto& f : p->All<event::OpFailed>())
                taken += f.code == op_error::kNameTaken;
        }
        EXPECT_EQ(created, 1) << name;
        EXPECT_EQ(taken, 7) << name;
    }
}

TEST_F(ClusterTest, RandomJoinsRacingForTheLastSeatsFillEveryRoomAndNoneOverfills) {
    Node a(redis_, "a"), b(redis_, "b");
    // Five rooms of five over both nodes, one player in each: twenty free seats.
    Players hosts = OnBoth(a, b, 5, "Host");
    auto hostList = Raw(hosts);
    ASSERT_TRUE(Connected(hostList));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(hosts[i]->client->CreateRoom("room-" + std::to_string(i), {}));
    ASSERT_TRUE(InRooms(hostList));
    Players joiners = OnBoth(a, b, 30, "J");
    auto joinerList = Raw(joiners);
    ASSERT_TRUE(JoinRandomly(hostList, joinerList));
    int joined = 0, noMatch = 0;
    std::map<std::string, int> seated;
    for (auto* p : joinerList) {
        if (p->client->inRoom()) {
            ++joined;
            ++seated[p->client->room()->name];
        }
        for (auto& f : p->All<event::OpFailed>())
            noMatch += f.code == op_error::kNoRandomMatch;
    }
    // Every seat found its joiner (no joiner was sent to a seat that another took), and the
    // others were told that nothing is open.
    EXPECT_EQ(joined, 20);
    EXPECT_EQ(noMatch, 10);
    for (auto& [room, n] : seated)
        EXPECT_LE(n, 4) << room;
    auto everyone = hostList;
    everyone.insert(everyone.end(), joinerList.begin(), joinerList.end());
    ASSERT_TRUE(Pump(everyone, [&] {
        for (auto* h : hostList)
            if (h->client->room()->players.size() != 5) return false;
        return true;
    }));
}

// A connection that speaks the protocol by hand: it asks for random joins and never follows
// the redirects it gets.
class Hoarder {
  public:
    explicit Hoarder(const std::string& address) {
        int port = std::stoi(address.substr(address.rfind(':') + 1));
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        std::string key;
        std::string request = BuildWsUpgradeRequest("127.0.0.1", "/", &key);
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        std::string head;
        char c;
        for (double end = Now() + 5; head.find("\r\n\r\n") == std::string::npos && Now() < end;)
            if (::read(fd_, &c, 1) == 1) head += c;
        Send(Hello{kProtocolVersion, "pendrix", "1.0", "hoarder"});
    }
    ~Hoarder() { ::close(fd_); }
    template <class F>
    void Send(const F& frame) {
        auto bytes = BuildWsFrame(WsOpcode::Binary, Encode(frame), 0x01020304u);
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // A random join and its answer: true for a redirect, false for anything else.
    bool AskForASeat() {
        Send(JoinRandom{});
        WsParser parser(WsParser::Role::Client, kMaxMessageBytes);
        WsParser::Handler h;
        int answer = 0;
        h.onMessage = [&](Bytes m) {
            AnyFrame f;
            if (answer || Decode(m, Direction::ToClient, f) != DecodeError::None) return;
            if (std::holds_alternative<Redirect>(f)) answer = 1;
            if (std::holds_alternative<OpFailed>(f)) answer = 2;
        };
        char chunk[4096];
        for (double end = Now() + 5; !answer && Now() < end;) {
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n == 0) break;
            if (n < 0) continue;
            buffer_.insert(buffer_.end(), chunk, chunk + n);
            size_t used = parser.Feed(buffer_.data(), buffer_.size(), h);
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(used));
        }
        return answer == 1;
    }

  private:
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
};

// One connection asks for a dozen random joins and follows none of the redirects: it holds one
// seat at most, so honest random joiners on either node still find the free seats.
TEST_F(ClusterTest, RandomJoinsThatAreNeverFollowedHoldOneSeatAtMost) {
    Node a(redis_, "a"), b(redis_, "b");
    // Two rooms of five on b, one player in each: eight free seats.
    Players hosts;
    for (int i = 0; i < 2; ++i)
        hosts.push_back(std::make_unique<Player>(b.address(), "Host"));
    auto hostList = Raw(hosts);
    ASSERT_TRUE(Connected(hostList));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(hosts[i]->client->CreateRoom("seats-" + std::to_string(i), {}));
    ASSERT_TRUE(InRooms(hostList));
    Hoarder hoarder(a.address());
    int redirects = 0;
    for (int i = 0; i < 12; ++i)
        redirects += hoarder.AskForASeat();
    EXPECT_EQ(redirects, 12) << "every ask finds a seat: the hoarder's earlier ones come back";

    Players joiners = OnBoth(a, b, 7, "J");
    auto joinerList = Raw(joiners);
    ASSERT_TRUE(JoinRandomly(hostList, joinerList));
    int joined = 0;
    for (auto* p : joinerList)
        joined += p->client->inRoom();
    EXPECT_EQ(joined, 7) << "seven of the eight free seats went to honest joiners";
}

// Takes Redis away while a room is in use. Ann and Bob play in it on node a, Cid is on the same
// node without a room, and Dan is on node b, so local and directory-bound requests can be told
// apart.
TEST_F(ClusterTest, WithoutRedisNodesKeepTheirRoomsAndRegisterThemAgainWhenItIsBack) {
    Node a(redis_, "a"), b(redis_, "b");
    Player ann(a.address(), "Ann"), bob(a.address(), "Bob"), cid(a.address(), "Cid"),
        dan(b.address(), "Dan");
    std::vector<Player*> all = {&ann, &bob, &cid, &dan};
    ASSERT_TRUE(Connected(all));
    ASSERT_TRUE(ann.client->CreateRoom("keep", {}));
    ASSERT_TRUE(Pump(all, [&] { return ann.client->inRoom(); }));
    ASSERT_TRUE(bob.client->JoinRoom("keep"));
    ASSERT_TRUE(Pump(all, [&] { return bob.client->inRoom(); }));

    redis_.Kill();
    // The nodes notice at their next lease renewal at the latest.
    ASSERT_TRUE(a.WaitLogged("Directory: lost ("));
    ASSERT_TRUE(b.WaitLogged("Directory: lost ("));
    EXPECT_TRUE(a.Logged("; serving local rooms only"));
    // The room goes on.
    ASSERT_TRUE(bob.client->Rpc(1, 1, "StillHere", {}));
    ASSERT_TRUE(Pump(all, [&] { return !ann.All<event::Rpc>().empty(); }));
    // What needs the directory is refused with the reason.
    ASSERT_TRUE(cid.client->CreateRoom("new", {}));
    ASSERT_TRUE(dan.client->JoinRoom("keep"));
    ASSERT_TRUE(Pump(all, [&] {
        return !cid.All<event::OpFailed>().empty() && !dan.All<event::OpFailed>().empty();
    }));
    for (auto* p : {&cid, &dan}) {
        EXPECT_EQ(p->All<event::OpFailed>()[0].code, op_error::kDirectoryUnavailable);
        EXPECT_EQ(p->All<event::OpFailed>()[0].message, "Room directory unavailable");
    }
    // A random join still finds this node's own rooms.
    ASSERT_TRUE(cid.client->JoinRandom());
    ASSERT_TRUE(Pump(all, [&] { return cid.client->inRoom(); }));

    ASSERT_TRUE(redis_.Start()) << redis_.error();
    // Node a writes back keep, its one room, and node b has none, hence the counts 1 and 0. Until
    // node a has done so, Dan could not find the room from node b.
    ASSERT_TRUE(a.WaitLogged("Directory: back; re-registered 1 rooms"));
    ASSERT_TRUE(b.WaitLogged("Directory: back; re-registered 0 rooms"));
    // Drops the refusal received during the outage.
    dan.events.clear();
    ASSERT_TRUE(Pump(all, [&] { return !dan.client->busy(); }));
    ASSERT_TRUE(dan.client->JoinRoom("keep"));
    ASSERT_TRUE(Pump(all, [&] { return dan.client->inRoom(); }));
    // Ann, Bob, Cid and now Dan: the room kept its players through the outage and took in one from
    // the other node.
    EXPECT_EQ(dan.client->room()->players.size(), 4u);
    EXPECT_EQ(ann.All<event::Disconnected>().size(), 0u);
    EXPECT_EQ(bob.All<event::Disconnected>().size(), 0u);
}

// Writes the directory keys of a made-up node by hand, to see how node b treats entries it cannot
// use and how it cleans up after a node that stopped renewing.
TEST_F(ClusterTest, ADeadNodesRoomsLeaveWithItsLeaseAndBadEntriesAreSkipped) {
    Node b(redis_, "b");
    Player cid(b.address(), "Cid");
    ASSERT_TRUE(Connected({&cid}));
    ASSERT_TRUE(cid.client->JoinLobby());
    // A node that registered and then died: its lease runs out and nothing renews it. Among
    // its entries, some that no node writes.
    redis_.Command({"SET", "pendrix:node:ghost", "ws://127.0.0.1:1", "PX", "3000"});
    redis_.Command({"SADD", "pendrix:nodes", "ghost"});
    struct Entry {
        const char* name;
        const char* players;
        const char* max;
        const char* props;
        bool listed;
    };
    // Built with an explicit length because the encoded bytes may contain a zero, where a C string
    // would end.
    std::string goodProps(reinterpret_cast<const char*>(EncodeProperties({}).data()),
                          EncodeProperties({}).size());
    // One plausible room and four broken ones: 99 players in a room of 5, a limit of 500,
    // properties that do not decode, and a negative count.
    const Entry entries[] = {
        {"haunted", "2", "5", goodProps.c_str(), true},
        {"crowded", "99", "5", goodProps.c_str(), false},
        {"huge", "1", "500", goodProps.c_str(), false},
        {"garbled", "1", "5", "\xff\xff\xff", false},
        {"negative", "-1", "5", goodProps.c_str(), false},
    };
    for (const auto& e : entries) {
        std::string name = e.name;
        // The pointer comparison picks out the entries with good properties and sends the full
        // goodProps with its length; the garbled bytes hold no zero and can go through a C string.
        redis_.Command({"HSET", "pendrix:room:" + name, "node", "ghost", "players", e.players,
                        "max", e.max, "open", "1", "visible", "1", "props",
                        e.props == goodProps.c_str() ? goodProps : std::string(e.props), "seq",
                        "1"});
        redis_.Command({"SADD", "pendrix:rooms:ghost", name});
    }
    // Raised after all five rooms are written, so that a node reading the list on the new version
    // finds them together.
    redis_.Command({"INCR", "pendrix:ver:ghost"});
    ASSERT_TRUE(Pump({&cid}, [&] { return cid.Lobby().count("haunted") == 1; }));
    // Once haunted is listed, the broken ones must be absent: one bad entry neither shows up nor
    // keeps a good one from showing.
    for (const auto& e : entries)
        EXPECT_EQ(cid.Lobby().count(e.name), e.listed ? 1u : 0u) << e.name;
    // A node entry that does not say where a client could connect sends nobody anywhere.
    redis_.Command({"SET", "pendrix:node:evil", "http://evil.example/", "PX", "60000"});
    redis_.Command({"HSET", "pendrix:room:trap", "node", "evil", "players", "1", "max", "5", "open",
                    "1", "visible", "1", "props", goodProps, "seq", "2"});
    ASSERT_TRUE(cid.client->JoinRoom("trap"));
    ASSERT_TRUE(Pump({&cid}, [&] { return !cid.All<event::OpFailed>().empty(); }));
    EXPECT_EQ(cid.All<event::OpFailed>()[0].code, op_error::kDirectoryUnavailable);
    // The client stays connected to node b; a refused join must not cost it its link.
    EXPECT_EQ(cid.client->address(), b.address());
    EXPECT_TRUE(cid.All<event::Disconnected>().empty());
    // Gone from the lobby within the lease, and from Redis at the next sweep.
    double listedUntil = Now();
    // The wait may take 20 seconds, but the check after it allows just 15.
    ASSERT_TRUE(Pump({&cid}, [&] { return cid.Lobby().count("haunted") == 0; }));
    EXPECT_LT(Now() - listedUntil, 15.0);
    // Asks Redis alone, so no client needs to be pumped.
    ASSERT_TRUE(WaitFor([&] {
        return redis_.Command({"EXISTS", "pendrix:room:haunted"}).integer == 0;
    }));
    // Checked once without waiting: the node must have left the set by the time its room's key is
    // gone.
    EXPECT_EQ(redis_.Command({"SISMEMBER", "pendrix:nodes", "ghost"}).integer, 0);
    // Its name is free again.
    ASSERT_TRUE(cid.client->CreateRoom("haunted", {}));
    ASSERT_TRUE(Pump({&cid}, [&] { return cid.client->inRoom(); }));
}

// A node that stood still past its lease (here: its lease and rooms swept away under it) while
// Redis stayed writes its rooms again at its next renewal.
TEST_F(ClusterTest, ANodeWhoseLeaseRanOutRegistersItsRoomsAgain) {
    Node a(redis_, "a"), b(redis_, "b");
    Player ann(a.address(), "Ann"), bob(b.address(), "Bob");
    ASSERT_TRUE(Connected({&ann, &bob}));
    ASSERT_TRUE(ann.client->CreateRoom("north", {}));
    ASSERT_TRUE(Pump({&ann}, [&] { return ann.client->inRoom(); }));
    // Removes the lease, the room and the node's room list while node a keeps running with Ann in
    // her room. What it writes back can come only from its own memory.
    redis_.Command({"DEL", "pendrix:node:a", "pendrix:room:north", "pendrix:rooms:a"});
    redis_.Command({"ZREM", "pendrix:joinable", "north"});
    // A different line from the one after an outage: here Redis stayed up and the node found its
    // own lease missing.
    ASSERT_TRUE(a.WaitLogged("Directory: the lease had run out; re-registered 1 rooms"));
    // Bob asks node b, which can learn of north only from the directory, so his arrival on node a
    // proves that the entry was restored.
    ASSERT_TRUE(bob.client->JoinRoom("north"));
    ASSERT_TRUE(Pump({&ann, &bob}, [&] { return bob.client->inRoom(); }));
    EXPECT_EQ(bob.client->address(), a.address());
}

}  // namespace
}  // namespace pendrix::relay
