// The multiplayer service as the game sees it: client runtimes and the real relay core in one
// process on a simulated clock.
#include <gtest/gtest.h>

#include "platform/relay/testing/relay_simulation.h"

namespace pendrix {
namespace {

// What one client heard, as short lines.
struct Notices : NetCallbacks {
    std::vector<std::string> lines;
    // Updates are appended and the list is not cleared in between, so one room appears once per
    // change; the lobby test reads it as a history by index.
    std::vector<NetRoomInfo> rooms;  // every room-list entry, in order
    void OnConnectedToMaster() override { lines.push_back("connected"); }
    void OnJoinedLobby() override { lines.push_back("lobby"); }
    void OnRoomListUpdate(const std::vector<NetRoomInfo>& changed) override {
        rooms.insert(rooms.end(), changed.begin(), changed.end());
    }
    void OnDisconnected(DisconnectCause, const std::string&) override {
        lines.push_back("disconnected");
    }
    void OnCreatedRoom() override { lines.push_back("created"); }
    void OnCreateRoomFailed(int code, const std::string&) override {
        lines.push_back("create failed " + std::to_string(code));
    }
    void OnJoinRoomFailed(int code, const std::string&) override {
        lines.push_back("join failed " + std::to_string(code));
    }
    void OnJoinRandomFailed(int code, const std::string&) override {
        lines.push_back("random failed " + std::to_string(code));
    }
    void OnJoinedRoom() override { lines.push_back("joined"); }
    void OnLeftRoom() override { lines.push_back("left"); }
    void OnPlayerEnteredRoom(const NetPlayer& p) override {
        lines.push_back("entered " + std::to_string(p.actorNumber));
    }
    void OnPlayerLeftRoom(const NetPlayer& p) override {
        lines.push_back("player left " + std::to_string(p.actorNumber));
    }
    void OnMasterClientSwitched(const NetPlayer& p) override {
        lines.push_back("master " + std::to_string(p.actorNumber));
    }
    // Compares whole lines at any position, so "master 2" does not match "master 21". Where order
    // matters, the tests compare lines itself.
    bool Heard(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Remote calls that reached a client: "method from sender: args".
using CallLog = std::vector<std::string>;
// Keyed by runtime because the clients share one process. Indexing a client that got no call yet
// creates an empty log, so the tests can ask for it before anything has arrived.
static std::map<const Runtime*, CallLog> g_calls;

// Arguments follow the colon, each after a space: a call with the int 2 from actor 1 gives
// "RPCPickAWord from 1: 2", and one without arguments ends at the colon.
void Record(Runtime& rt, const RpcCall& call) {
    std::string line = call.method + " from " + std::to_string(call.senderActor) + ":";
    for (const auto& a : call.args)
        line += " " + NetValueToString(a);
    g_calls[&rt].push_back(line);
}

// A networked player: seven values in its stream, like the game's player object.
struct PlayerState : Component, NetStreamObserver {
    std::string username;
    int score = 0;
    bool isMuted = true;
    // Uses the view unchecked, so the template has to add NetworkView before this component. Being
    // kept across loads is what lets players outlive the change from RoomOptions to Game.
    void Awake() override {
        runtime().DontDestroyOnLoad(gameObject());
        auto* view = GetComponent<NetworkView>();
        view->observed.push_back(this);
        view->RegisterRpc("RPCAnimateScore", [this](const RpcCall& c) { Record(runtime(), c); });
    }
    // Serves both directions: the owner writes and the copies read. Both branches must keep the
    // same count, types and order, because values are taken by position.
    void OnSerializeView(NetStream& s, int) override {
        if (s.isWriting()) {
            s.SendNext(username);
            s.SendNext(std::string("user"));
            s.SendNext(int32_t(score));
            s.SendNext(int32_t(1));
            s.SendNext(int32_t(2));
            s.SendNext(false);
            s.SendNext(isMuted);
        } else {
            username = s.ReceiveString();
            // Values without a field here still have to be read, or the next read would take the
            // wrong one: skipping this string would hand "user" to the score.
            s.ReceiveString();
            score = s.ReceiveInt();
            s.ReceiveInt();
            s.ReceiveInt();
            s.ReceiveBool();
            isMuted = s.ReceiveBool();
        }
    }
};

// A scene's controller with its fixed view: records every call sent to it.
struct SceneCalls : Component {
    void Awake() override {
        auto* view = GetComponent<NetworkView>();
        for (auto* m : {"RPCGetSettings", "RPCSendSettings", "RPCPickAWord"})
            view->RegisterRpc(m, [this](const RpcCall& c) { Record(runtime(), c); });
    }
};

void SetUpGame(Runtime& rt) {
    rt.RegisterScene("Menu", [](Runtime&) {});
    for (auto scene : {std::pair{"RoomOptions", 1}, std::pair{"Game", 2}}) {
        // A copy for the lambda, which runs at scene load, long after the loop variable is gone.
        int id = scene.second;
        rt.RegisterScene(scene.first, [id](Runtime& r) {
            auto& o = r.CreateObject("controller");
            // The same number on every client is what ties their separately built controllers
            // together: 1 in RoomOptions, 2 in Game. The view comes first because SceneCalls looks
            // it up in Awake.
            o.AddComponent<NetworkView>().sceneViewId = id;
            o.AddComponent<SceneCalls>();
        });
    }
    // Registered as networked, so a peer's Instantiate may build it here.
    rt.RegisterNetworkedTemplate("NetworkPlayer",
                                 [](Runtime& r, GameObject* parent) -> GameObject& {
                                     auto& o = r.CreateObject("player", parent);
                                     o.SetTag("Player");
                                     o.AddComponent<NetworkView>();
                                     o.AddComponent<PlayerState>();
                                     return o;
                                 });
    // A panel of this client's own: never made on a peer's word.
    rt.RegisterTemplate("MessageBox", [](Runtime& r, GameObject* parent) -> GameObject& {
        auto& o = r.CreateObject("MessageBox", parent);
        // With a view of its own, a box made by mistake would show up in the last test's count of
        // NetworkView objects.
        o.AddComponent<NetworkView>();
        return o;
    });
    // Comes after the registrations, since the scene must be known to be loaded. Menu builds
    // nothing, so a client still there has no scene view.
    rt.LoadScene("Menu");
}

class RelayNetworkTest : public ::testing::Test {
  protected:
    // The log outlives the fixture and its keys are addresses, which a runtime of the next test
    // could get again.
    ~RelayNetworkTest() override { g_calls.clear(); }
    // Nickname, scene sync and callbacks are in place before connecting, so the first "connected"
    // is already recorded.
    Runtime& Add(const std::string& name) {
        Runtime& rt = sim_.AddClient(name, SetUpGame);
        notices_[&rt] = std::make_unique<Notices>();
        Network::Of(rt).AddCallbackTarget(notices_[&rt].get());
        Network::Of(rt).SetNickName(name);
        Network::Of(rt).SetAutomaticallySyncScene(true);
        return rt;
    }
    // Uses EXPECT_TRUE because ASSERT_ macros return without a value and cannot stand in a
    // function that returns a reference. On return the client's log begins with "connected".
    Runtime& Connected(const std::string& name) {
        Runtime& rt = Add(name);
        Network::Of(rt).ConnectUsingSettings();
        EXPECT_TRUE(sim_.RunUntil([&] { return Network::Of(rt).IsConnected(); }));
        return rt;
    }
    // Only for clients made through Add; for another runtime the map would create an empty
    // pointer, which is dereferenced here.
    Notices& heard(Runtime& rt) { return *notices_[&rt]; }
    bool Until(const std::function<bool()>& f) { return sim_.RunUntil(f, 5); }
    NetRoomOptions Options(int max) {
        NetRoomOptions o;
        o.maxPlayers = max;
        o.customProperties = {{"Lang", NetValue(std::string("EN"))}, {"Score", int32_t(1000)}};
        // Names the properties the room list should carry; the lobby test reads "Lang" back from a
        // list entry.
        o.propertiesListedInLobby = {"Lang", "Score"};
        return o;
    }
    std::vector<PlayerState*> Players(Runtime& rt) { return rt.FindObjectsOfType<PlayerState>(); }

    RelaySimulation sim_;
    std::map<Runtime*, std::unique_ptr<Notices>> notices_;
};

// Ann, Bob and Cid fill a room of three and get the actor numbers 1, 2 and 3 by joining in turn.
// Dan stays outside to collect the failures, and Lou only watches the lobby.
TEST_F(RelayNetworkTest, RoomsLobbyAndMasterClientThroughTheGameInterface) {
    Runtime& a = Connected("Ann");
    Runtime& b = Connected("Bob");
    Runtime& c = Connected("Cid");
    Runtime& d = Connected("Dan");
    Runtime& l = Connected("Lou");
    // Lou is in the lobby before the room exists, so the first entry is the new room with one
    // player.
    Network::Of(l).JoinLobby();
    ASSERT_TRUE(Until([&] { return Network::Of(l).InLobby(); }));
    EXPECT_TRUE(heard(a).Heard("connected"));

    ASSERT_TRUE(Network::Of(a).CreateRoom("room", Options(3)));
    ASSERT_TRUE(Until([&] { return Network::Of(a).InRoom(); }));
    // Comparing the whole list also proves the order and that nothing else was reported.
    EXPECT_EQ(heard(a).lines, (std::vector<std::string>{"connected", "created", "joined"}));
    // The lobby hears of changes at the relay's tick; each step here waits for one.
    sim_.Advance(0.3);
    Network::Of(b).JoinRoom("room");
    // Waiting for Bob before Cid asks is what fixes their numbers as 2 and 3.
    ASSERT_TRUE(Until([&] { return Network::Of(b).InRoom(); }));
    // Only one room exists and it has one place left, so the random join can end nowhere else.
    Network::Of(c).JoinRandomRoom();
    ASSERT_TRUE(Until([&] { return Network::Of(c).InRoom(); }));
    ASSERT_TRUE(Until([&] { return heard(a).Heard("entered 3"); }));
    sim_.Advance(0.3);

    auto players = Network::Of(b).PlayerList();
    ASSERT_EQ(players.size(), 3u);
    EXPECT_EQ(players[0].nickName, "Ann");
    EXPECT_TRUE(players[0].isMasterClient);
    EXPECT_EQ(players[2].nickName, "Cid");
    EXPECT_EQ(Network::Of(b).LocalPlayer()->actorNumber, 2);
    EXPECT_TRUE(Network::Of(b).LocalPlayer()->isLocal);
    EXPECT_EQ(Network::Of(c).MasterClient()->nickName, "Ann");
    EXPECT_GT(Network::Of(c).LocalPlayer()->userId.size(), 5u);

    // Taken, full, and nothing to join at random: each fails with its code.
    Network::Of(d).CreateRoom("room", Options(3));
    // Waits by line count: "connected" is the first line and each refusal adds one. The next
    // request goes out only after the previous answer.
    ASSERT_TRUE(Until([&] { return heard(d).lines.size() == 2; }));
    Network::Of(d).JoinRoom("room");
    ASSERT_TRUE(Until([&] { return heard(d).lines.size() == 3; }));
    Network::Of(d).JoinRandomRoom();
    ASSERT_TRUE(Until([&] { return heard(d).lines.size() == 4; }));
    EXPECT_EQ(heard(d).lines,
              (std::vector<std::string>{
                  "connected", "create failed " + std::to_string(NetError::GameIdAlreadyExists),
                  "join failed " + std::to_string(NetError::GameFull),
                  "random failed " + std::to_string(NetError::NoRandomMatchFound)}));

    // The lobby saw the room come, fill up (removed), and come back when a place freed.
    Network::Of(a).LeaveRoom();
    ASSERT_TRUE(Until([&] { return heard(a).Heard("left"); }));
    EXPECT_EQ(heard(a).lines.back(), "connected") << "connected to master again after leaving";
    // Bob, actor 2, takes over from Ann. Both remaining clients must hear it, not just the new
    // master.
    ASSERT_TRUE(Until([&] { return heard(b).Heard("master 2") && heard(c).Heard("master 2"); }));
    EXPECT_TRUE(heard(c).Heard("player left 1"));
    EXPECT_TRUE(Network::Of(b).IsMasterClient());
    // Gives the lobby time to list the room with its free place before it is hidden; otherwise the
    // two changes could fall into one tick.
    sim_.Advance(0.3);

    Network::Of(b).SetRoomVisible(false);
    ASSERT_TRUE(Until([&] { return heard(l).rooms.size() >= 4; }));
    const auto& rooms = heard(l).rooms;
    // Exactly four entries: new with 1 of 3, removed when full, back with 2, removed when hidden.
    // An extra entry for Bob's join would shift the indices checked below.
    ASSERT_EQ(rooms.size(), 4u);
    EXPECT_FALSE(rooms[0].removedFromList);
    EXPECT_EQ(rooms[0].playerCount, 1);
    EXPECT_EQ(rooms[0].maxPlayers, 3);
    EXPECT_EQ(std::get<std::string>(rooms[0].customProperties.at("Lang")), "EN");
    EXPECT_TRUE(rooms[1].removedFromList) << "full";
    EXPECT_FALSE(rooms[2].removedFromList);
    EXPECT_EQ(rooms[2].playerCount, 2);
    EXPECT_TRUE(rooms[3].removedFromList) << "invisible";
}

// Each call is checked by log size as well as content, so one delivered twice or to the wrong
// target fails. Ann is actor 1 and master, Bob is 2 and Cid is 3.
TEST_F(RelayNetworkTest, ScenesObjectsStreamsAndCallsReachLateJoinersInOrder) {
    Runtime& a = Connected("Ann");
    Runtime& b = Connected("Bob");
    Network::Of(a).CreateRoom("room", Options(5));
    ASSERT_TRUE(Until([&] { return Network::Of(a).InRoom(); }));
    // Loaded before Bob joins, so his scene can only come from what the room tells a newcomer.
    Network::Of(a).LoadLevel("RoomOptions");
    Network::Of(b).JoinRoom("room");
    // Waits for the scene instead of the room, because the calls below need the controller that
    // the scene creates.
    ASSERT_TRUE(Until([&] { return b.activeScene() == "RoomOptions"; }));

    GameObject* mine = Network::Of(a).Instantiate("NetworkPlayer");
    ASSERT_TRUE(mine);
    // Set on the owner's object after creation, so Bob can learn these values only through the
    // stream.
    mine->GetComponent<PlayerState>()->username = "Ann";
    mine->GetComponent<PlayerState>()->score = 70;
    ASSERT_TRUE(Network::Of(b).Instantiate("NetworkPlayer"));
    ASSERT_TRUE(Until([&] {
        // Bob also has his own player with score 0, so the search goes by score and not by
        // position.
        for (auto* p : Players(b)) {
            if (p->score == 70) return true;
        }
        return false;
    })) << "Bob's copy of Ann's player reads her stream";
    for (auto* p : Players(b)) {
        auto* view = p->GetComponent<NetworkView>();
        EXPECT_EQ(view->IsMine(), view->ownerActor() == 2);
        if (!view->IsMine()) {
            EXPECT_EQ(p->username, "Ann");
        }
    }

    // Calls through the scene's view, each with the sender the relay stamped.
    auto* aView = a.FindObjectOfType<SceneCalls>()->GetComponent<NetworkView>();
    auto* bView = b.FindObjectOfType<SceneCalls>()->GetComponent<NetworkView>();
    // A scene's view counts as the master client's own: Ann's here, not Bob's.
    EXPECT_TRUE(aView->IsMine());
    EXPECT_FALSE(bView->IsMine());
    bView->RPC("RPCGetSettings", RpcTarget::MasterClient);
    ASSERT_TRUE(Until([&] { return !g_calls[&a].empty(); }));
    EXPECT_EQ(g_calls[&a], CallLog{"RPCGetSettings from 2:"});
    // Others leaves out the sender, so Ann's log does not grow here; All below runs on her too.
    aView->RPC("RPCSendSettings", RpcTarget::Others,
               {int32_t(1000), int32_t(60), std::string("EN")});
    aView->RPC("RPCPickAWord", RpcTarget::All, {int32_t(2)});
    // Checked without stepping the simulation, so the local run cannot have waited for the relay.
    EXPECT_EQ(g_calls[&a].back(), "RPCPickAWord from 1: 2") << "runs on the sender at once";
    ASSERT_TRUE(Until([&] { return g_calls[&b].size() == 2; }));
    EXPECT_EQ(g_calls[&b],
              (CallLog{"RPCSendSettings from 1: 1000 60 EN", "RPCPickAWord from 1: 2"}));
    aView->RPC("RPCGetSettings", RpcTarget::MasterClient);
    EXPECT_EQ(g_calls[&a].back(), "RPCGetSettings from 1:") << "the master calling itself";

    // Into the game; a late joiner gets the scene and both players, and the call the master
    // sends it on arrival reaches the new scene's controller after the load.
    Network::Of(a).LoadLevel("Game");
    ASSERT_TRUE(Until([&] { return b.activeScene() == "Game"; }));
    EXPECT_EQ(Players(b).size(), 2u) << "players survive the scene change";
    struct Greeter : NetCallbacks {
        Runtime* rt;
        // Looks the controller up at the time of the call, because loading Game replaced the one
        // aView belongs to. The call goes to Others, so Bob gets it as well as Cid.
        void OnPlayerEnteredRoom(const NetPlayer&) override {
            rt->FindObjectOfType<SceneCalls>()->GetComponent<NetworkView>()->RPC(
                "RPCPickAWord", RpcTarget::Others, {int32_t(3)});
        }
    } greeter;
    greeter.rt = &a;
    Network::Of(a).AddCallbackTarget(&greeter);
    Runtime& c = Connected("Cid");
    Network::Of(c).JoinRoom("room");
    ASSERT_TRUE(Until([&] { return !g_calls[&c].empty(); }));
    EXPECT_EQ(c.activeScene(), "Game");
    EXPECT_EQ(g_calls[&c], CallLog{"RPCPickAWord from 1: 3"});
    // Both players were created before Cid joined, so he must have received them on arrival.
    EXPECT_EQ(Players(c).size(), 2u);
    // The greeter is a local of this test, so it must not stay registered after the test ends.
    Network::Of(a).RemoveCallbackTarget(&greeter);

    // A call through a player object runs on every copy of it.
    mine->GetComponent<NetworkView>()->RPC("RPCAnimateScore", RpcTarget::All,
                                           {int32_t(25), int32_t(0)});
    // Bob's four are the settings, the two RPCPickAWord calls with 2 and 3, and this one; Cid's
    // two are the greeting and this one.
    ASSERT_TRUE(Until([&] { return g_calls[&c].size() == 2 && g_calls[&b].size() == 4; }));
    EXPECT_EQ(g_calls[&c].back(), "RPCAnimateScore from 1: 25 0");

    // Bob leaves: his player goes everywhere else.
    Network::Of(b).LeaveRoom();
    ASSERT_TRUE(Until([&] { return Players(a).size() == 1 && Players(c).size() == 1; }));
    // This includes the player Bob owned himself, even though it is marked to survive scene loads.
    EXPECT_TRUE(Players(b).empty()) << "a client that leaves drops every networked copy";
}

// Ann owns the player and Bob holds the copy that must not change. The third client joins as a
// bare RelayClient, without a runtime or game objects.
TEST_F(RelayNetworkTest, AForeignStreamWriteAndAForgedSenderChangeNothing) {
    Runtime& a = Connected("Ann");
    Runtime& b = Connected("Bob");
    Network::Of(a).CreateRoom("room", Options(5));
    ASSERT_TRUE(Until([&] { return Network::Of(a).InRoom(); }));
    Network::Of(b).JoinRoom("room");
    ASSERT_TRUE(Until([&] { return Network::Of(b).InRoom(); }));
    GameObject* mine = Network::Of(a).Instantiate("NetworkPlayer");
    mine->GetComponent<PlayerState>()->score = 5;
    ASSERT_TRUE(Until([&] { return Players(b).size() == 1 && Players(b)[0]->score == 5; }));
    // The id names the object on every client, so the third client can address Ann's player with
    // it.
    int view = mine->GetComponent<NetworkView>()->viewId();

    // A third client that speaks the protocol directly, as a cheat would.
    relay::ClientSettings settings;
    settings.address = "memory";
    relay::RelayClient cheat(sim_.relay().NewLink(), settings);
    std::vector<relay::ClientEvent> events;
    // The simulation does not know this client, so it has to be updated by hand after each step or
    // its link would never be polled.
    auto pump = [&](double seconds) {
        double end = sim_.now() + seconds;
        while (sim_.now() < end) {
            sim_.Step();
            cheat.Update(sim_.now(), events);
        }
    };
    cheat.Connect(sim_.now());
    pump(0.2);
    cheat.JoinRoom("room");
    pump(0.2);
    ASSERT_TRUE(cheat.inRoom());
    // Seven values of the types PlayerState reads, in its order, so a write that got through would
    // show as score 99999 and not as a malformed stream.
    for (int i = 0; i < 20; ++i)
        cheat.StreamWrite(static_cast<uint32_t>(view),
                          {std::string("Mallory"), std::string("x"), int32_t(99999), int32_t(1),
                           int32_t(1), true, false});
    // View 2 belongs to the Game scene's controller, but both clients are still in Menu, where no
    // scene view exists.
    cheat.Rpc(2, 0, "RPCPickAWord", {int32_t(3)});
    pump(1);
    EXPECT_EQ(Players(b)[0]->score, 5) << "only the owner writes its stream";
    EXPECT_TRUE(g_calls[&a].empty()) << "no scene view 2 here: dropped with a log line";
    EXPECT_TRUE(a.log().Contains("RPC RPCPickAWord for view 2 dropped: no such object here"));
    // Other lines may follow the refusal, so the whole relay log is searched when the last line is
    // not the one.
    EXPECT_TRUE(sim_.relay().log().back().find("not its owner") != std::string::npos ||
                std::any_of(sim_.relay().log().begin(), sim_.relay().log().end(),
                            [](auto& l) { return l.find("not its owner") != std::string::npos; }));
}

// After the restart both clients must drop the room and its objects, and the same runtime must be
// able to connect again.
TEST_F(RelayNetworkTest, ARelayRestartReachesEveryClientAsADisconnection) {
    Runtime& a = Connected("Ann");
    Runtime& b = Connected("Bob");
    Network::Of(a).CreateRoom("room", Options(5));
    ASSERT_TRUE(Until([&] { return Network::Of(a).InRoom(); }));
    Network::Of(b).JoinRoom("room");
    ASSERT_TRUE(Until([&] { return Network::Of(b).InRoom(); }));
    Network::Of(a).Instantiate("NetworkPlayer");
    // Makes sure a copy exists on Bob's side first; otherwise finding none after the restart would
    // prove nothing.
    ASSERT_TRUE(Until([&] { return Players(b).size() == 1; }));

    sim_.relay().Restart();
    ASSERT_TRUE(
        Until([&] { return heard(a).Heard("disconnected") && heard(b).Heard("disconnected"); }));
    EXPECT_FALSE(Network::Of(a).InRoom());
    EXPECT_TRUE(Players(a).empty());
    EXPECT_TRUE(Players(b).empty());
    Network::Of(a).ConnectUsingSettings();
    ASSERT_TRUE(Until([&] { return Network::Of(a).IsConnected(); }));
    EXPECT_EQ(heard(a).lines.back(), "connected");
}

TEST_F(RelayNetworkTest, APeerCreatesOnlyNetworkedTemplatesOnOthers) {
    Runtime& a = Connected("Ann");
    Network::Of(a).CreateRoom("room", Options(5));
    ASSERT_TRUE(Until([&] { return Network::Of(a).InRoom(); }));
    // The client's own Instantiate already refuses a template that is not networked, which is why
    // the rest of the test needs a client without that check.
    EXPECT_FALSE(Network::Of(a).Instantiate("MessageBox"));

    // A peer of its own making, speaking the protocol straight to the relay.
    relay::ClientSettings settings;
    settings.address = "memory";
    relay::RelayClient hostile(sim_.relay().NewLink(), settings);
    std::vector<relay::ClientEvent> events;
    hostile.Connect(sim_.now());
    // Updates the bare client inside the condition, so it moves on each time the simulation tests
    // whether it is done.
    auto pump = [&](const std::function<bool()>& done) {
        return Until([&] {
            hostile.Update(sim_.now(), events);
            return done();
        });
    };
    ASSERT_TRUE(pump([&] { return hostile.connected(); }));
    hostile.JoinRoom("room");
    ASSERT_TRUE(pump([&] { return hostile.inRoom(); }));
    // Both requests get an id, so neither is refused on the sending side. The box goes first: once
    // the player has appeared, the request for the box has had its turn.
    for (const char* name : {"MessageBox", "NetworkPlayer"})
        EXPECT_NE(hostile.Instantiate(name, 0, 0, 0, {}), 0u) << name;
    ASSERT_TRUE(pump([&] { return Players(a).size() == 1; }));
    sim_.Advance(0.5);
    EXPECT_EQ(a.Find("MessageBox"), nullptr);
    // Both templates carry a view and Menu has none, so a count of one leaves room for the player
    // only.
    EXPECT_EQ(a.FindObjectsOfType<NetworkView>(true).size(), 1u) << "the peer's player alone";
}

}  // namespace
}  // namespace pendrix
