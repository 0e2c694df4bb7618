// Relay nodes sharing one room directory on a real Redis: real pendrix-relay programs on
// loopback, clients of the game's relay library in this process. Each case is its own ctest
// entry. Every wait is generous (a loaded 2-core machine); the times printed are what was seen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "platform/relay/relay_client.h"
#include "platform/relay/ws_client.h"
#include "protocol/codes.h"
#include "relay_program.h"
#include "server/relay/testing/redis_server.h"

namespace pendrix::e2e {
namespace {

using namespace relay;
using relay::testing::RedisServer;

constexpr int kLeaseSeconds = 2;
constexpr double kWait = 30;  // seconds any one step may take on a loaded machine

double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

struct Client {
    Client(const std::string& address, const std::string& nick) : nick(nick) { Connect(address); }
    void Connect(const std::string& address) { client = ConnectWsClient(address, nick, Now()); }
    template <class E>
    std::vector<E> All() const {
        return EventsOf<E>(events);
    }
    template <class E>
    size_t Count() const {
        size_t n = 0;
        for (auto& e : events)
            n += std::holds_alternative<E>(e);
        return n;
    }
    // The room list as this lobby client knows it now: every full list resets it, every update
    // changes or removes the rooms it names.
    std::map<std::string, ClientRoomInfo> Lobby() const {
        std::map<std::string, ClientRoomInfo> rooms;
        for (auto& e : events) {
            auto* list = std::get_if<event::RoomList>(&e);
            if (!list) continue;
            if (list->full) rooms.clear();
            for (const auto& r : list->rooms) {
                if (r.removed) {
                    rooms.erase(r.name);
                } else {
                    rooms[r.name] = r;
                }
            }
        }
        return rooms;
    }
    bool Lists(const std::string& room) const { return Lobby().count(room) > 0; }

    std::string nick;
    std::unique_ptr<RelayClient> client;
    std::vector<ClientEvent> events;
};

using Clients = std::vector<Client*>;

// Polls every client until `done` or `seconds` pass; `tick` runs once a turn (traffic).
bool Pump(const Clients& clients, const std::function<bool()>& done, double seconds = kWait,
          const std::function<void()>& tick = nullptr) {
    double end = Now() + seconds;
    while (Now() < end) {
        for (auto* c : clients)
            c->client->Update(Now(), c->events);
        if (tick) tick();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::unique_ptr<Client> Connected(const std::string& address, const std::string& nick) {
    auto c = std::make_unique<Client>(address, nick);
    Pump({c.get()}, [&] { return c->client->connected(); });
    return c;
}

// How Redis goes away: stopped and restarted empty, killed and restarted empty, or frozen (the
// port open, nothing answering) and thawed with its data.
enum class Outage { Stop, Kill, Freeze };

// The cluster of a test: one Redis, nodes started on demand, one ticket secret for all.
class Cluster : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(redis_.error(), "");
        secret_ = redis_.dir() + "/ticket.secret";
        std::ofstream(secret_) << std::string(64, 'e') << "\n";
    }

    RelayProgram& Node(int i) { return *nodes_.at(static_cast<size_t>(i)); }
    std::string Address(int i) { return Node(i).address(); }

    // Starts node "node-N" and waits until it says it registered with the directory.
    void StartNodes(int count) {
        for (int i = 0; i < count; ++i) {
            auto node = std::make_unique<RelayProgram>();
            std::string name = "node-" + std::to_string(nodes_.size() + 1);
            ASSERT_TRUE(
                node->Start(0, {"--directory", redis_.url(), "--node-name", name, "--lease-seconds",
                                std::to_string(kLeaseSeconds), "--ticket-secret-file", secret_}))
                << node->error();
            RelayProgram* raw = node.get();
            nodes_.push_back(std::move(node));
            ASSERT_TRUE(WaitForLog(*raw, "Directory: node " + name + " registered at "))
                << raw->StderrText();
        }
    }

    static bool WaitForLog(const RelayProgram& node, const std::string& text,
                           double seconds = kWait) {
        double end = Now() + seconds;
        while (Now() < end) {
            if (node.StderrText().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static ClientRoomOptions Options(const std::string& lang = "EN") {
        ClientRoomOptions o;
        o.maxPlayers = 5;
        o.properties = {{"Lang", protocol::Value(lang)}};
        o.lobbyKeys = {"Lang"};
        return o;
    }

    // A client on `address` that created `room` and is in it.
    std::unique_ptr<Client> Host(const std::string& address, const std::string& room,
                                 const std::string& nick) {
        auto c = Connected(address, nick);
        EXPECT_TRUE(c->client->connected()) << nick;
        c->client->CreateRoom(room, Options());
        EXPECT_TRUE(Pump({c.get()}, [&] { return c->client->inRoom(); }))
            << nick << " could not create " << room;
        return c;
    }

    std::unique_ptr<Client> LobbyWatcher(const std::string& address, const std::string& nick) {
        auto c = Connected(address, nick);
        c->client->JoinLobby();
        EXPECT_TRUE(Pump({c.get()}, [&] { return c->client->inLobby(); }));
        return c;
    }

    // Rooms under traffic while Redis goes away and comes back (defined below).
    void OutageUnderLoad(Outage outage);

    RedisServer redis_;
    std::string secret_;
    std::vector<std::unique_ptr<RelayProgram>> nodes_;
};

TEST_F(Cluster, ARoomCreatedOnOneNodeIsListedOnAnotherAndJoinableByNameThere) {
    StartNodes(2);
    auto watcher = LobbyWatcher(Address(1), "Lou");
    auto host = Host(Address(0), "Harbour", "Ann");
    ASSERT_TRUE(Pump({watcher.get(), host.get()}, [&] { return watcher->Lists("Harbour"); }));
    {
        ClientRoomInfo seen = watcher->Lobby()["Harbour"];
        EXPECT_EQ(seen.players, 1);
        EXPECT_EQ(seen.maxPlayers, 5);
        EXPECT_TRUE(seen.open);
        ASSERT_EQ(seen.properties.size(), 1u);
        EXPECT_EQ(seen.properties[0].first, "Lang");
        EXPECT_EQ(std::get<std::string>(seen.properties[0].second), "EN");
    }

    // A player connected to the other node joins by name: the library follows the hand-over.
    auto guest = Connected(Address(1), "Bea");
    guest->client->JoinRoom("Harbour");
    Clients all{watcher.get(), host.get(), guest.get()};
    ASSERT_TRUE(Pump(all, [&] {
        return guest->client->inRoom() && host->Count<event::PlayerEntered>() == 1;
    })) << Node(1).StderrText();
    ASSERT_EQ(guest->client->room()->players.size(), 2u);
    EXPECT_EQ(guest->client->room()->players[0].nickname, "Ann");
    EXPECT_EQ(host->All<event::PlayerEntered>()[0].player.nickname, "Bea");
    EXPECT_EQ(guest->Count<event::OpFailed>(), 0u);

    // They play together on the room's node: the master's stream reaches the guest.
    host->client->StreamWrite(1, {int32_t(42)});
    ASSERT_TRUE(Pump(all, [&] { return guest->Count<event::Stream>() > 0; }));
    EXPECT_EQ(std::get<int32_t>(guest->All<event::Stream>()[0].values[0]), 42);

    // The other node's lobby follows the change, then the room's end.
    ASSERT_TRUE(Pump(all, [&] { return watcher->Lobby()["Harbour"].players == 2; }));
    guest->client->LeaveRoom(false);
    host->client->LeaveRoom(false);
    ASSERT_TRUE(Pump(all, [&] { return !watcher->Lists("Harbour"); }));

    // A name nobody holds is refused as before, whichever node is asked.
    guest->client->JoinRoom("Nowhere");
    ASSERT_TRUE(Pump(all, [&] { return guest->Count<event::OpFailed>() == 1; }));
    EXPECT_FALSE(guest->client->inRoom());
}

TEST_F(Cluster, TwoCreationsOfOneNameOnTwoNodesHaveOneWinner) {
    StartNodes(2);
    auto a = Connected(Address(0), "Ann");
    auto b = Connected(Address(1), "Bea");
    Clients both{a.get(), b.get()};
    // Several rounds, each a fresh name asked on both nodes in the same turn.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string name = "Twin" + std::to_string(round);
        const size_t failedA = a->Count<event::OpFailed>(), failedB = b->Count<event::OpFailed>();
        ASSERT_TRUE(a->client->CreateRoom(name, Options()));
        ASSERT_TRUE(b->client->CreateRoom(name, Options()));
        auto answered = [](const Client& c, size_t failed) {
            return !c.client->busy() && (c.client->inRoom() || c.Count<event::OpFailed>() > failed);
        };
        ASSERT_TRUE(Pump(both, [&] { return answered(*a, failedA) && answered(*b, failedB); }));
        EXPECT_EQ(a->client->inRoom() + b->client->inRoom(), 1);
        EXPECT_EQ(a->Count<event::OpFailed>() - failedA + b->Count<event::OpFailed>() - failedB,
                  1u);
        for (Client* c : both) {
            if (!c->client->inRoom()) continue;
            c->client->LeaveRoom(false);
            ASSERT_TRUE(Pump(both, [&] { return !c->client->inRoom() && !c->client->busy(); }));
        }
        // Released with the room: the name can be created again, on either node. The release
        // reaches the directory a moment after the room ends, so the other node may still
        // refuse the name, or a busy machine may leave the directory's answer late: such a
        // refusal is asked again, anything else fails.
        Client* again = round % 2 ? a.get() : b.get();
        size_t refused = again->Count<event::OpFailed>();
        again->client->CreateRoom(name, Options());
        ASSERT_TRUE(Pump(both, [&] {
            if (again->client->inRoom()) return true;
            auto failed = again->All<event::OpFailed>();
            if (failed.size() > refused && !again->client->busy()) {
                refused = failed.size();
                const auto& why = failed.back();
                EXPECT_TRUE(why.code == protocol::op_error::kNameTaken ||
                            why.code == protocol::op_error::kDirectoryUnavailable)
                    << why.message;
                again->client->CreateRoom(name, Options());
            }
            return false;
        }));
        again->client->LeaveRoom(false);
        ASSERT_TRUE(Pump(both, [&] { return !again->client->inRoom() && !again->client->busy(); }));
    }
}

TEST_F(Cluster, FiftyRandomJoinsRacingForTheLastSeatsOfFiveRoomsNeverOverfillOne) {
    StartNodes(3);
    // Five rooms over the three nodes, three players in each: ten seats left in all.
    std::vector<std::unique_ptr<Client>> seated;
    Clients all;
    for (int r = 0; r < 5; ++r) {
        const std::string room = "Seat" + std::to_string(r);
        auto host = Host(Address(r % 3), room, "H" + std::to_string(r));
        for (int p = 0; p < 2; ++p) {
            auto c = Connected(Address(r % 3), "P" + std::to_string(r) + std::to_string(p));
            c->client->JoinRoom(room);
            ASSERT_TRUE(Pump({c.get(), host.get()}, [&] { return c->client->inRoom(); }));
            seated.push_back(std::move(c));
        }
        seated.push_back(std::move(host));
    }
    for (auto& c : seated)
        all.push_back(c.get());

    std::vector<std::unique_ptr<Client>> joiners;
    for (int i = 0; i < 50; ++i)
        joiners.push_back(std::make_unique<Client>(Address(i % 3), "J" + std::to_string(i)));
    Clients everyone = all;
    for (auto& j : joiners)
        everyone.push_back(j.get());
    ASSERT_TRUE(Pump(everyone, [&] {
        for (auto& j : joiners)
            if (!j->client->connected()) return false;
        return true;
    }));
    // All fifty ask in the same turn.
    for (auto& j : joiners)
        ASSERT_TRUE(j->client->JoinRandom());
    ASSERT_TRUE(Pump(everyone, [&] {
        for (auto& j : joiners)
            if (!j->client->inRoom() && j->Count<event::OpFailed>() == 0) return false;
        return true;
    })) << Node(0).StderrText();

    std::map<std::string, int> joinedPerRoom;
    int joined = 0;
    for (auto& j : joiners) {
        if (!j->client->inRoom()) continue;
        ++joined;
        ++joinedPerRoom[j->client->room()->name];
        EXPECT_LE(j->client->room()->players.size(), 5u) << j->client->room()->name;
    }
    EXPECT_EQ(joined, 10);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(joinedPerRoom["Seat" + std::to_string(r)], 2) << r;
    // What the rooms' own members see, after every entry has reached them.
    ASSERT_TRUE(Pump(everyone, [&] {
        for (auto& c : seated)
            if (c->client->room()->players.size() != 5) return false;
        return true;
    }));
    for (auto& c : seated)
        EXPECT_EQ(c->client->room()->players.size(), 5u);
}

TEST_F(Cluster, AKilledNodesRoomsLeaveTheOtherNodesListsWithinTheLeaseAndItsPlayersComeBack) {
    StartNodes(3);
    auto watchA = LobbyWatcher(Address(0), "Lou");
    auto watchB = LobbyWatcher(Address(1), "Mia");
    auto survivor = Host(Address(0), "Stays", "Sam");
    std::vector<std::unique_ptr<Client>> doomed;
    for (int r = 0; r < 3; ++r)
        doomed.push_back(Host(Address(2), "Doomed" + std::to_string(r), "D" + std::to_string(r)));
    Clients all{watchA.get(), watchB.get(), survivor.get()};
    for (auto& d : doomed)
        all.push_back(d.get());
    auto listsAllDoomed = [&](const Client& w) {
        for (int r = 0; r < 3; ++r)
            if (!w.Lists("Doomed" + std::to_string(r))) return false;
        return true;
    };
    ASSERT_TRUE(Pump(all, [&] { return listsAllDoomed(*watchA) && listsAllDoomed(*watchB); }));

    const double killedAt = Now();
    Node(2).Signal(SIGKILL);
    auto noneDoomed = [&](const Client& w) {
        for (int r = 0; r < 3; ++r)
            if (w.Lists("Doomed" + std::to_string(r))) return false;
        return true;
    };
    ASSERT_TRUE(Pump(all, [&] { return noneDoomed(*watchA) && noneDoomed(*watchB); }));
    const double gone = Now() - killedAt;
    std::cout << "a killed node's rooms left both other lobbies after " << gone << " s (lease "
              << kLeaseSeconds << " s)\n";
    // Within the lease and a sweep, with room for a loaded machine's scheduling.
    EXPECT_LT(gone, 3.0 * kLeaseSeconds + 5.0);
    EXPECT_TRUE(watchA->Lists("Stays"));
    EXPECT_TRUE(survivor->client->inRoom());

    // Its players saw the link break, reconnect to a node that lives and take their rooms' names
    // again: the dead node's claims went with its lease.
    ASSERT_TRUE(Pump(all, [&] {
        for (auto& d : doomed)
            if (d->Count<event::Disconnected>() == 0) return false;
        return true;
    }));
    for (int r = 0; r < 3; ++r) {
        Client& d = *doomed[static_cast<size_t>(r)];
        d.events.clear();
        d.Connect(Address(r % 2));
        ASSERT_TRUE(Pump(all, [&] { return d.client->connected(); }));
        d.client->CreateRoom("Doomed" + std::to_string(r), Options());
        ASSERT_TRUE(Pump(all, [&] { return d.client->inRoom(); })) << r;
    }
    ASSERT_TRUE(Pump(all, [&] { return listsAllDoomed(*watchA) && listsAllDoomed(*watchB); }));
}

// A node that stood still past its lease while its room's name was taken on another node: one
// name, one room. The stalled node's room plays on for its players, unlisted, and joins by the
// name on either node land in the other node's room.
TEST_F(Cluster, ANodeThatStoodStillPastItsLeaseGivesUpTheNameTakenMeanwhile) {
    StartNodes(2);
    auto host = Host(Address(0), "Twice", "Ann");
    auto mate = Connected(Address(0), "Dan");
    mate->client->JoinRoom("Twice");
    ASSERT_TRUE(Pump({host.get(), mate.get()}, [&] { return mate->client->inRoom(); }));
    auto watchA = LobbyWatcher(Address(0), "Lou");
    auto watchB = LobbyWatcher(Address(1), "Mia");
    Clients all{host.get(), mate.get(), watchA.get(), watchB.get()};
    ASSERT_TRUE(Pump(all, [&] { return watchB->Lists("Twice"); }));

    // Stalled until the other node has swept its lease and a player there took the name; short
    // of the clients' link timeout, so that nobody of the stalled room is cut off.
    Node(0).Signal(SIGSTOP);
    Clients live{watchB.get()};
    ASSERT_TRUE(Pump(live, [&] { return !watchB->Lists("Twice"); }));
    auto rival = Connected(Address(1), "Bea");
    live.push_back(rival.get());
    double nextTry = 0;
    ASSERT_TRUE(Pump(live, [&] {
        if (rival->client->inRoom()) return true;
        if (!rival->client->busy() && Now() >= nextTry) {
            nextTry = Now() + 0.2;
            rival->client->CreateRoom("Twice", Options("FR"));
        }
        return false;
    }));
    Node(0).Signal(SIGCONT);
    ASSERT_TRUE(WaitForLog(Node(0), "Directory: room \"Twice\" is held by node \"node-2\""))
        << Node(0).StderrText();
    all.push_back(rival.get());

    // Both lobbies list the one room of the name, the other node's.
    auto listsRival = [&](const Client& w) {
        auto lobby = w.Lobby();
        auto it = lobby.find("Twice");
        return it != lobby.end() && it->second.properties.size() == 1 &&
               std::get<std::string>(it->second.properties[0].second) == "FR";
    };
    ASSERT_TRUE(Pump(all, [&] { return listsRival(*watchA) && listsRival(*watchB); }));

    // A join by name on either node follows the directory to the rival's room.
    std::vector<std::unique_ptr<Client>> joiners;
    for (int i = 0; i < 2; ++i) {
        joiners.push_back(Connected(Address(i), "J" + std::to_string(i)));
        Client& j = *joiners.back();
        all.push_back(&j);
        j.client->JoinRoom("Twice");
        ASSERT_TRUE(Pump(all, [&] { return j.client->inRoom() || j.Count<event::OpFailed>(); }));
        ASSERT_TRUE(j.client->inRoom()) << i;
        EXPECT_EQ(j.client->room()->players[0].nickname, "Bea") << i;
    }

    // The stalled room's players play on.
    host->client->StreamWrite(1, {int32_t(7)});
    ASSERT_TRUE(Pump(all, [&] { return mate->Count<event::Stream>() > 0; }));
    EXPECT_TRUE(host->client->inRoom());
    EXPECT_EQ(host->Count<event::Disconnected>() + mate->Count<event::Disconnected>(), 0u);
}

void Cluster::OutageUnderLoad(Outage outage) {
    StartNodes(2);
    // Two rooms on each node, a master streaming to two players in each.
    std::vector<std::unique_ptr<Client>> players;
    std::vector<Client*> masters;
    for (int r = 0; r < 4; ++r) {
        const std::string room = "Busy" + std::to_string(r);
        auto host = Host(Address(r % 2), room, "M" + std::to_string(r));
        masters.push_back(host.get());
        for (int p = 0; p < 2; ++p) {
            auto c = Connected(Address(r % 2), "P" + std::to_string(r) + std::to_string(p));
            c->client->JoinRoom(room);
            ASSERT_TRUE(Pump({c.get(), host.get()}, [&] { return c->client->inRoom(); }));
            players.push_back(std::move(c));
        }
        players.push_back(std::move(host));
    }
    auto watcher = LobbyWatcher(Address(1), "Lou");
    Clients all{watcher.get()};
    for (auto& p : players)
        all.push_back(p.get());
    int32_t tick = 0;
    double nextSend = 0;
    auto traffic = [&] {
        if (Now() < nextSend) return;
        nextSend = Now() + 0.02;
        ++tick;
        for (Client* m : masters)
            m->client->StreamWrite(1, {tick});
    };
    auto listsAll = [&] {
        for (int r = 0; r < 4; ++r)
            if (watcher->Lobby()["Busy" + std::to_string(r)].players != 3) return false;
        return true;
    };
    ASSERT_TRUE(Pump(all, listsAll, kWait, traffic));
    auto streamsNow = [&] {
        std::vector<size_t> n;
        for (auto& p : players)
            n.push_back(p->Count<event::Stream>());
        return n;
    };

    switch (outage) {
        case Outage::Stop:
            redis_.Stop();
            break;
        case Outage::Kill:
            redis_.Kill();
            break;
        case Outage::Freeze:
            redis_.Freeze();
            break;
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(WaitForLog(Node(i), "Directory: lost (")) << Node(i).StderrText();

    // During the outage: the rooms play on, what needs the directory is refused with a reason.
    std::vector<size_t> before = streamsNow();
    Pump(
        all, [] { return false; }, 1.5, traffic);
    std::vector<size_t> during = streamsNow();
    for (size_t i = 0; i < players.size(); ++i) {
        bool master = std::find(masters.begin(), masters.end(), players[i].get()) != masters.end();
        if (!master) {
            EXPECT_GT(during[i], before[i]) << players[i]->nick;
        }
    }
    auto late = Connected(Address(0), "Late");
    all.push_back(late.get());
    late->client->CreateRoom("Outage", Options());
    ASSERT_TRUE(Pump(
        all, [&] { return late->Count<event::OpFailed>() == 1; }, kWait, traffic));
    EXPECT_EQ(late->All<event::OpFailed>()[0].message, "Room directory unavailable");
    late->client->JoinRoom("Busy1");  // held by the other node
    ASSERT_TRUE(Pump(
        all, [&] { return late->Count<event::OpFailed>() == 2; }, kWait, traffic));
    EXPECT_EQ(late->All<event::OpFailed>()[1].message, "Room directory unavailable");

    // Back, empty: every node registers what it holds again.
    if (outage == Outage::Freeze) {
        redis_.Thaw();
    } else {
        ASSERT_TRUE(redis_.Start()) << redis_.error();
    }
    const double backAt = Now();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(WaitForLog(Node(i), "Directory: back; re-registered 2 rooms"))
            << Node(i).StderrText();
    // Whole again: the other node's lobby lists every room, and a room held by the other node
    // is found by name.
    auto crosser = Connected(Address(0), "Cross");
    all.push_back(crosser.get());
    double nextTry = 0;
    ASSERT_TRUE(Pump(
        all,
        [&] {
            if (!listsAll() || crosser->client->busy()) return false;
            if (crosser->client->inRoom()) return true;
            if (Now() >= nextTry) {
                nextTry = Now() + 0.2;
                crosser->client->JoinRoom("Busy1");
            }
            return false;
        },
        kWait, traffic));
    std::cout << "directory whole again " << Now() - backAt << " s after Redis came back\n";
    EXPECT_EQ(crosser->client->room()->name, "Busy1");

    // The names are claimed again: the same name elsewhere is refused, a new one is fine.
    late->client->CreateRoom("Busy0", Options());
    ASSERT_TRUE(Pump(
        all, [&] { return late->Count<event::OpFailed>() == 3; }, kWait, traffic));
    late->client->CreateRoom("AfterOutage", Options());
    ASSERT_TRUE(Pump(
        all, [&] { return late->client->inRoom(); }, kWait, traffic));

    // Nobody in a room was disturbed at any time.
    for (auto& p : players) {
        EXPECT_EQ(p->Count<event::Disconnected>(), 0u) << p->nick;
        EXPECT_EQ(p->Count<event::LeftRoom>(), 0u) << p->nick;
        EXPECT_TRUE(p->client->inRoom()) << p->nick;
    }
}

TEST_F(Cluster, RedisStoppedAndRestartedUnderLoadDisturbsNoRoomAndTheDirectoryIsWholeAgain) {
    OutageUnderLoad(Outage::Stop);
}

TEST_F(Cluster, RedisKilledAndRestartedUnderLoadDisturbsNoRoomAndTheDirectoryIsWholeAgain) {
    OutageUnderLoad(Outage::Kill);
}

TEST_F(Cluster, RedisFrozenUnderLoadDisturbsNoRoomAndTheDirectoryIsWholeAfterItThaws) {
    OutageUnderLoad(Outage::Freeze);
}

}  // namespace
}  // namespace pendrix::e2e
