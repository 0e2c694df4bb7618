// The relay core driven frame by frame: what each client receives, including what it must not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "server/relay/relay_core.h"

namespace pendrix::relay {
namespace {

using namespace protocol;

// A raw client of the core: sends encoded frames, collects what the core queued for it.
struct Peer {
    // Not owned. It points at the fixture's current core, which Reset destroys and replaces, so a
    // test that wants its own settings calls Reset first and connects its peers afterwards.
    RelayCore* core = nullptr;
    SessionId id = 0;
    // Set by Drain from the latest JoinedRoom and 0 until then. It keeps its value after the
    // player leaves or is closed, which lets a test compare it with the actor in a PlayerLeft that
    // others receive later.
    int32_t actor = 0;
    std::string userId;
    struct Got {
        // Kept beside the decoded frame because the frame's texts are views into the message's
        // bytes. Dropping the message while the frame is still read would leave those texts
        // dangling.
        MessagePtr message;
        AnyFrame frame;
    };
    std::vector<Got> got;

    template <class F>
    void Send(const F& frame, double now) {
        // The frame is encoded on the spot, so views inside it need to live only until this call
        // returns. Nothing is reported back here: a test learns the outcome from what it drains,
        // from the log or from TakeCloses.
        auto bytes = Encode(frame);
        core->Receive(id, bytes, now);
    }
    // For bytes that were altered after encoding, such as a field pushed past its allowed range.
    void SendRaw(std::vector<uint8_t> bytes, double now) { core->Receive(id, bytes, now); }
    // Moves what the core queued into `got`.
    void Drain() {
        // The core answers null for a session it no longer holds, for example one that moved to
        // another shard, and draining then leaves `got` as it was.
        SendQueue* q = core->queue(id);
        if (!q) return;
        while (auto m = q->PopFrame()) {
            Got g{m, {}};
            // Each drained frame has to decode as one meant for a client, so every test that
            // drains also checks that the core queues well-formed frames travelling in the right
            // direction.
            EXPECT_EQ(Decode(m->frame(), Direction::ToClient, g.frame), DecodeError::None);
            got.push_back(std::move(g));
            // Read from the stored element, since `g` has just been moved from. The user id is
            // copied into a string of its own and so survives Clear.
            if (auto* j = std::get_if<JoinedRoom>(&got.back().frame)) actor = j->actor;
            if (auto* w = std::get_if<Welcome>(&got.back().frame)) userId = w->user_id;
        }
    }
    template <class F>
    std::vector<const F*> All() const {
        // The pointers lead into `got`, in arrival order. A Clear, or a Drain that makes the
        // vector grow, invalidates them, so fetch them again after either.
        std::vector<const F*> out;
        for (auto& g : got)
            if (auto* f = std::get_if<F>(&g.frame)) out.push_back(f);
        return out;
    }
    template <class F>
    const F* Last() const {
        // Null when no frame of this kind has arrived since the last Clear, which is why tests use
        // the result as a yes-or-no check before they read through it.
        auto all = All<F>();
        return all.empty() ? nullptr : all.back();
    }
    // Names come from each message's first byte, the frame kind, in the order the core queued
    // them. Comparing the whole list therefore checks the order and also that nothing extra was
    // sent.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> out;
        for (auto& g : got)
            out.emplace_back(KindName(g.message->frame()[0]));
        return out;
    }
    // Forgets the frames but not `actor` or `userId`. Tests clear before a step so that a frame
    // left over from an earlier one cannot satisfy, or spoil, the next check.
    void Clear() { got.clear(); }
};

// Holds one relay core with a hand-moved clock and a captured log. Time reaches the core only as
// an argument, so nothing sleeps: a test sends frames at now_, moves now_ itself or through Run,
// and drains its peers to see the result.
class RelayCoreTest : public ::testing::Test {
  protected:
    RelayCoreTest() : directory_(100, 1) { Reset(RelaySettings{}); }
    // Taken by value, so a test may change settings_ in place and pass it back in. The directory,
    // the clock and the log carry over to the new core, which is why a test that searches the log
    // per case clears it itself.
    void Reset(RelaySettings settings) {
        settings_ = settings;
        core_ = std::make_unique<RelayCore>(settings_, directory_, 0,
                                            [this](std::string_view l) { log_.emplace_back(l); });
    }
    // Opens a session and completes the hello, so the peer comes back greeted and with nothing in
    // `got`. Tests of the hello itself have to build their Peer by hand, because a missing Welcome
    // counts as a failure here.
    Peer Connect(std::string nick) {
        Peer p;
        p.core = core_.get();
        p.id = core_->Open(now_, "test");
        p.Send(Hello{kProtocolVersion, "pendrix", "1.0", nick}, now_);
        p.Drain();
        EXPECT_TRUE(p.Last<Welcome>()) << nick;
        EXPECT_GT(p.userId.size(), 5u);
        p.Clear();
        return p;
    }
    // Does not check that the room came into being, because some tests expect the request to fail.
    // Of the three properties only "roomImg" and "Lang" are named for the lobby; "Secret" is there
    // to show that the rest stays out of the room list. The 0 means that a leaver's place is not
    // held as inactive.
    void Create(Peer& p, std::string name, uint8_t maxPlayers = 5) {
        static const auto props = EncodeProperties({{"roomImg", Value(int32_t(2))},
                                                    {"Lang", Value(std::string("FR"))},
                                                    {"Secret", Value(std::string("not listed"))}});
        p.Send(CreateRoom{name, maxPlayers, true, true, 0, props, {"roomImg", "Lang"}, {}}, now_);
        p.Drain();
    }
    void DrainAll(std::initializer_list<Peer*> peers) {
        for (auto* p : peers)
            p->Drain();
    }
    // The relay running for `seconds`, ticking as its loop does.
    void Run(double seconds) {
        // Steps by one tick interval until the end is reached, so it can overshoot by up to one
        // step. The small steps matter: a single large jump between two ticks is taken by the core
        // as time in which the relay did not run.
        for (double end = now_ + seconds; now_ < end;) {
            now_ += settings_.tickInterval;
            core_->Tick(now_);
        }
    }
    // Looks for a substring in any line since log_ was last cleared, so a text logged by an
    // earlier step also counts.
    bool Logged(std::string_view text) const {
        for (auto& l : log_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    // In seconds. It moves only when Run or a test moves it, so frames sent in a row arrive at the
    // same instant and the rate limits refill nothing between them.
    double now_ = 100;
    RelaySettings settings_;
    Directory directory_;
    // Declared after directory_, which is handed to it, so that the directory is built before the
    // core and destroyed after it.
    std::unique_ptr<RelayCore> core_;
    std::vector<std::string> log_;
};

TEST_F(RelayCoreTest, CreateJoinByNameJoinRandomAndLeave) {
    Peer a = Connect("Ann"), b = Connect("Bob"), c = Connect("Cid");
    Create(a, "Ann1234");
    const JoinedRoom* ja = a.Last<JoinedRoom>();
    ASSERT_TRUE(ja);
    EXPECT_TRUE(ja->created);
    EXPECT_EQ(ja->actor, 1);
    EXPECT_EQ(ja->master, 1);
    // View ids come in blocks of a thousand per actor: actor 1 starts at 1001 and actor 2 at 2001.
    // Later tests rely on this when they instantiate 1001 for the creator and 2001 for the second
    // player.
    EXPECT_EQ(ja->view_first, 1001u);
    auto props = DecodeProperties(ja->properties);
    ASSERT_TRUE(props);
    // A member receives all three properties, including the one that the lobby does not list.
    EXPECT_EQ(props->size(), 3u);

    b.Send(JoinRoom{"Ann1234"}, now_);
    // Ann's room is the only one there is, so the random join must land in it. Bob's request is
    // received first, which makes him actor 2 and Cid actor 3.
    c.Send(JoinRandom{}, now_);
    DrainAll({&a, &b, &c});
    const JoinedRoom* jb = b.Last<JoinedRoom>();
    ASSERT_TRUE(jb);
    EXPECT_FALSE(jb->created);
    EXPECT_EQ(jb->actor, 2);
    EXPECT_EQ(jb->master, 1);
    // Two, although Cid joined before Bob drained: the list was fixed when Bob joined, and Cid
    // reaches him afterwards as a PlayerEntered. The list includes the joiner itself, at index 1.
    ASSERT_EQ(jb->players.size(), 2u);
    EXPECT_EQ(jb->players[0].nickname, "Ann");
    EXPECT_EQ(jb->players[1].user_id, b.userId);
    EXPECT_EQ(jb->view_first, 2001u);
    ASSERT_TRUE(c.Last<JoinedRoom>());
    EXPECT_EQ(c.Last<JoinedRoom>()->actor, 3);
    ASSERT_EQ(a.All<PlayerEntered>().size(), 2u);
    EXPECT_EQ(a.All<PlayerEntered>()[1]->nickname, "Cid");
    EXPECT_EQ(b.All<PlayerEntered>().size(), 1u);

    a.Clear();
    c.Clear();
    b.Send(LeaveRoom{false}, now_);
    DrainAll({&a, &b, &c});
    EXPECT_TRUE(b.Last<LeftRoom>());
    ASSERT_TRUE(a.Last<PlayerLeft>());
    EXPECT_EQ(a.Last<PlayerLeft>()->actor, 2);
    EXPECT_FALSE(a.Last<PlayerLeft>()->inactive);
    EXPECT_TRUE(c.Last<PlayerLeft>());
    // Bob was not the master, so his leaving must not announce a new one.
    EXPECT_FALSE(a.Last<MasterSwitched>());
}

TEST_F(RelayCoreTest, RequestsThatFailSayWhy) {
    Peer a = Connect("Ann");
    Create(a, "full", 2);
    Peer b = Connect("Bob");
    b.Send(JoinRoom{"full"}, now_);
    Peer c = Connect("Cid");
    struct Case {
        const char* what;
        std::function<void()> request;
        uint8_t op;
        int32_t code;
    };
    // Cid stays outside every room throughout, so each refusal comes from the request and not from
    // his own state. The random case needs the full room to be the only one, so rooms that the
    // later checks create must not be moved up before this loop.
    std::vector<Case> cases = {
        {"name taken", [&] { Create(c, "full"); }, op_kind::kCreate, op_error::kNameTaken},
        {"room full", [&] { c.Send(JoinRoom{"full"}, now_); }, op_kind::kJoin, op_error::kRoomFull},
        {"missing room", [&] { c.Send(JoinRoom{"nowhere"}, now_); }, op_kind::kJoin,
         op_error::kNoSuchRoom},
        {"no random match", [&] { c.Send(JoinRandom{}, now_); }, op_kind::kJoinRandom,
         op_error::kNoRandomMatch},
    };
    for (auto& k : cases) {
        // Without this, a request that got no answer would pass on the OpFailed left from the case
        // before it.
        c.Clear();
        k.request();
        c.Drain();
        const OpFailed* f = c.Last<OpFailed>();
        ASSERT_TRUE(f) << k.what;
        EXPECT_EQ(f->op, k.op) << k.what;
        EXPECT_EQ(f->code, k.code) << k.what;
        EXPECT_FALSE(f->message.empty()) << k.what;
        EXPECT_FALSE(c.Last<JoinedRoom>()) << k.what;
    }

    // Closed by the master, then asked for by name.
    Peer d = Connect("Dan");
    Create(d, "closed");
    // The first flag is visibility and the second is openness, so this room stays listed as
    // visible but takes no joins.
    d.Send(SetRoomFlags{true, false}, now_);
    c.Clear();
    c.Send(JoinRoom{"closed"}, now_);
    c.Drain();
    ASSERT_TRUE(c.Last<OpFailed>());
    EXPECT_EQ(c.Last<OpFailed>()->code, op_error::kRoomClosed);

    // Whatever the request says, a room holds 5.
    Peer e = Connect("Eve");
    // Asking for 50 places is not refused: the room is created and its limit brought down to 5.
    Create(e, "big", 50);
    ASSERT_TRUE(e.Last<JoinedRoom>());
    EXPECT_EQ(e.Last<JoinedRoom>()->max_players, 5);
}

TEST_F(RelayCoreTest, MasterPassesToTheLowestActorAndNumbersAreNotReused) {
    Peer p1 = Connect("p1"), p2 = Connect("p2"), p3 = Connect("p3"), p4 = Connect("p4");
    Create(p1, "r");
    for (Peer* p : {&p2, &p3, &p4})
        p->Send(JoinRoom{"r"}, now_);
    // p2 leaves first; then the master leaves: p3 is the lowest remaining.
    p2.Send(LeaveRoom{false}, now_);
    // Everything up to here is drained and then cleared, so the MasterSwitched checked below can
    // only come from the departure of actor 1.
    DrainAll({&p1, &p2, &p3, &p4});
    p3.Clear();
    p4.Clear();
    p1.Send(LeaveRoom{false}, now_);
    DrainAll({&p3, &p4});
    for (Peer* p : {&p3, &p4}) {
        ASSERT_TRUE(p->Last<MasterSwitched>());
        EXPECT_EQ(p->Last<MasterSwitched>()->actor, 3);
    }
    // Only the master may change the room now.
    p4.Send(SetRoomFlags{false, true}, now_);
    p3.Drain();
    EXPECT_FALSE(p3.Last<RoomFlags>());

    Peer p5 = Connect("p5");
    p5.Send(JoinRoom{"r"}, now_);
    p5.Drain();
    ASSERT_TRUE(p5.Last<JoinedRoom>());
    // Actor 5, although 1 and 2 have left and only two players remain. Numbers go on rising for
    // the life of the room, so an actor number never points to two different players.
    EXPECT_EQ(p5.Last<JoinedRoom>()->actor, 5);
    EXPECT_EQ(p5.Last<JoinedRoom>()->master, 3);
}

TEST_F(RelayCoreTest, LobbyGetsTheFullListThenChangesWithRemovals) {
    Peer a = Connect("Ann");
    Create(a, "first");
    Peer lobby = Connect("Lou");
    lobby.Send(JoinLobby{}, now_);
    lobby.Drain();
    // The exact sequence: the confirmation first, then one full list. Later lists carry changes
    // only, so a client has to start from this one.
    EXPECT_EQ(lobby.Kinds(), (std::vector<std::string>{"LobbyJoined", "RoomList"}));
    const RoomList* full = lobby.Last<RoomList>();
    ASSERT_TRUE(full && full->full);
    ASSERT_EQ(full->rooms.size(), 1u);
    EXPECT_EQ(full->rooms[0].players, 1);
    auto listed = DecodeProperties(full->rooms[0].properties);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);  // "Secret" is not lobby-listed
    EXPECT_EQ((*listed)[1].first, "Lang");

    // Runs one step and returns the room entries it caused. List changes go out with a tick and
    // not with the request itself, hence the Tick before draining; every list after the first must
    // be marked as not full.
    auto changesAfter = [&](std::function<void()> step) {
        lobby.Clear();
        step();
        core_->Tick(now_);
        lobby.Drain();
        std::vector<RoomEntry> out;
        for (auto* l : lobby.All<RoomList>()) {
            EXPECT_FALSE(l->full);
            out.insert(out.end(), l->rooms.begin(), l->rooms.end());
        }
        return out;
    };
    Peer b = Connect("Bob");
    // Two places, so that one more player fills the room and takes it off the list, and one
    // departure brings it back.
    auto changes = changesAfter([&] { Create(b, "small", 2); });
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].name, "small");
    EXPECT_FALSE(changes[0].removed);

    Peer c = Connect("Cid");
    changes = changesAfter([&] { c.Send(JoinRoom{"small"}, now_); });
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].removed) << "a full room leaves the list";

    changes = changesAfter([&] { c.Send(LeaveRoom{false}, now_); });
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].removed) << "back on the list with a free place";
    EXPECT_EQ(changes[0].players, 1);

    changes = changesAfter([&] { a.Send(SetRoomFlags{false, true}, now_); });
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].name, "first");
    EXPECT_TRUE(changes[0].removed) << "an invisible room leaves the list";

    // Cid has already left, so Bob is the last player and the room itself ends. Lobby clients see
    // the same removal entry for a room that filled up, became invisible or ceased to exist.
    changes = changesAfter([&] { b.Send(LeaveRoom{false}, now_); });
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].removed) << "a closed room leaves the list";

    changes = changesAfter([] {});
    EXPECT_TRUE(changes.empty());
}

TEST_F(RelayCoreTest, CallsReachTheirTargetsStampedWithTheRealSender) {
    Peer a = Connect("Ann"), b = Connect("Bob"), c = Connect("Cid");
    Create(a, "r");
    b.Send(JoinRoom{"r"}, now_);
    c.Send(JoinRoom{"r"}, now_);
    DrainAll({&a, &b, &c});
    auto args = EncodePayload({Value(std::string("cat"))});
    struct Case {
        uint8_t target;
        Peer* sender;
        std::vector<Peer*> receivers;
        // When this is not 0 the loop sends RpcTo with this actor number and `target` plays no
        // part.
        int32_t to = 0;  // RpcTo this actor instead
    };
    // Ann is actor 1 and master, Bob is 2 and Cid is 3. In the row with `to` 3, for example, Ann's
    // call goes out as RpcTo and only Cid may drain it. The row with 9 expects silence everywhere,
    // the sender included.
    std::vector<Case> cases = {
        {0, &b, {&a, &c}},  // all: the sender ran it already
        {1, &b, {&a, &c}},  // others
        {2, &c, {&a}},      // the master client
        {2, &a, {&a}},      // the master asking the master gets it back
        {0, &a, {&c}, 3},   // one player only, the others never see it
        {0, &c, {&b}, 2},   // from anyone, not only the master client
        {0, &a, {}, 9},     // nobody in the room has that number
    };
    for (auto& k : cases) {
        for (Peer* p : {&a, &b, &c})
            p->Clear();
        if (k.to)
            k.sender->Send(RpcTo{1, k.to, "RPCCheckIfWordCorrect", args}, now_);
        else
            k.sender->Send(Rpc{1, k.target, "RPCCheckIfWordCorrect", args}, now_);
        DrainAll({&a, &b, &c});
        for (Peer* p : {&a, &b, &c}) {
            bool expected = std::count(k.receivers.begin(), k.receivers.end(), p) > 0;
            auto calls = p->All<RpcCall>();
            // Exactly one or exactly none for each of the three peers, so a duplicate fails just
            // as a missing call or one sent to the wrong player does.
            ASSERT_EQ(calls.size(), expected ? 1u : 0u)
                << "target " << int(k.target) << " from actor " << k.sender->actor;
            if (!expected) continue;
            // Neither Rpc nor RpcTo has a field for the sender. The core fills it in from the
            // session the frame came in on, so receivers can rely on it.
            EXPECT_EQ(calls[0]->sender, k.sender->actor);
            EXPECT_EQ(calls[0]->method, "RPCCheckIfWordCorrect");
            // The arguments arrive as the sender encoded them.
            EXPECT_TRUE(
                std::equal(calls[0]->args.begin(), calls[0]->args.end(), args.begin(), args.end()));
        }
    }
}

TEST_F(RelayCoreTest, ForgedSendersAndForeignStreamWritesChangeNothing) {
    Peer a = Connect("Ann"), b = Connect("Bob"), c = Connect("Cid");
    Create(a, "r");
    b.Send(JoinRoom{"r"}, now_);
    c.Send(JoinRoom{"r"}, now_);
    auto values = EncodePayload({Value(int32_t(999))});
    a.Send(Instantiate{1001, "NetworkPlayer", 0, 0, 0, 0, EncodePayload({})}, now_);
    DrainAll({&a, &b, &c});
    for (Peer* p : {&a, &b, &c})
        p->Clear();

    // Each of these is well formed but not Bob's to send. They are dropped without closing him: he
    // is still in the room to send the next frame, and Ann sees him leave only after that one.
    b.Send(StreamWrite{1001, values}, now_);  // Ann's object
    b.Send(StreamWrite{5, values}, now_);     // a scene view, Bob is not master
    b.Send(LoadScene{"Game"}, now_);          // not master
    b.Send(Instantiate{1002, "NetworkPlayer", 0, 0, 0, 0, values}, now_);  // Ann's id block
    b.Send(DestroyObject{1001}, now_);                                     // not its own
    DrainAll({&a, &c});
    EXPECT_TRUE(a.got.empty()) << a.Kinds().size();
    EXPECT_TRUE(c.got.empty());
    EXPECT_TRUE(Logged("not its owner"));

    // A frame that only the relay may send, with a sender field claiming to be Ann.
    b.Send(RpcCall{1, 1001, "RPCAddUserScore", values}, now_);
    // A frame kind that clients may not send is treated as a bad frame and ends the connection,
    // unlike the refused writes above. The room is told of Bob's departure at once, without the
    // test reporting the link as lost.
    DrainAll({&a, &b, &c});
    EXPECT_TRUE(a.All<RpcCall>().empty());
    EXPECT_TRUE(c.All<RpcCall>().empty());
    ASSERT_TRUE(b.Last<Bye>());
    EXPECT_EQ(b.Last<Bye>()->code, close_code::kBadFrame);
    ASSERT_EQ(a.All<PlayerLeft>().size(), 1u);
    EXPECT_EQ(a.Last<PlayerLeft>()->actor, 2);

    // The owner's and the master's writes go through.
    a.Clear();
    c.Clear();
    // Two different views, so both values stay queued until Cid drains. Two writes to the same
    // view would replace each other and leave one.
    a.Send(StreamWrite{1001, values}, now_);
    a.Send(StreamWrite{5, values}, now_);
    c.Drain();
    ASSERT_EQ(c.All<StreamData>().size(), 2u);
    EXPECT_EQ(c.All<StreamData>()[0]->sender, 1);
}

TEST_F(RelayCoreTest, LateJoinersGetObjectsAndSceneAndLeaversTakeTheirObjects) {
    Peer a = Connect("Ann"), b = Connect("Bob");
    Create(a, "r");
    a.Send(LoadScene{"RoomOptions"}, now_);
    // Sent before Bob joins, so he can learn of the object only from what the room remembers.
    a.Send(Instantiate{1001, "NetworkPlayer", 1, 2, 3, 0, EncodePayload({Value(true)})}, now_);
    b.Send(JoinRoom{"r"}, now_);
    b.Drain();
    // The order a late joiner depends on: the room first, its existing objects last. The scene
    // comes inside JoinedRoom, so no SceneChanged is sent for it.
    EXPECT_EQ(b.Kinds(), (std::vector<std::string>{"JoinedRoom", "VoiceTicket", "RejoinPass",
                                                   "Instantiated"}));
    EXPECT_EQ(b.Last<JoinedRoom>()->scene, "RoomOptions");
    EXPECT_EQ(b.Last<Instantiated>()->owner, 1);
    EXPECT_EQ(b.Last<Instantiated>()->template_name, "NetworkPlayer");
    EXPECT_EQ(b.Last<Instantiated>()->z, 3);
    // Bob's object uses his own id block and must outlive Ann's departure, so that Cid finds
    // exactly one object below.
    b.Send(Instantiate{2001, "NetworkPlayer", 0, 0, 0, 0, EncodePayload({})}, now_);

    a.Send(LoadScene{"Game"}, now_);
    b.Clear();
    b.Drain();
    ASSERT_TRUE(b.Last<SceneChanged>());
    EXPECT_EQ(b.Last<SceneChanged>()->name, "Game");

    b.Clear();
    a.Send(LeaveRoom{false}, now_);
    b.Drain();
    // The objects go before their owner is reported gone, and the new master is named last, when
    // the old one has already left.
    EXPECT_EQ(b.Kinds(),
              (std::vector<std::string>{"ActorObjectsDestroyed", "PlayerLeft", "MasterSwitched"}));

    Peer c = Connect("Cid");
    c.Send(JoinRoom{"r"}, now_);
    c.Drain();
    ASSERT_EQ(c.All<Instantiated>().size(), 1u) << "Ann's object went with her";
    EXPECT_EQ(c.Last<Instantiated>()->view, 2001u);
    // The scene belongs to the room: it stays at the last one loaded even though Ann, who loaded
    // it, is gone.
    EXPECT_EQ(c.Last<JoinedRoom>()->scene, "Game");
}

TEST_F(RelayCoreTest, InactivePlayersKeepTheirPlaceUntilTheirTimeRunsOut) {
    Peer a = Connect("Ann"), b = Connect("Bob");
    // The 2000 is how long an inactive player's place is held, in milliseconds. Moving the clock
    // on by 2.5 s below is past it.
    a.Send(CreateRoom{"r", 5, true, true, 2000, {}, {}, {}}, now_);
    b.Send(JoinRoom{"r"}, now_);
    a.Send(Instantiate{1001, "NetworkPlayer", 0, 0, 0, 0, EncodePayload({})}, now_);
    b.Drain();
    b.Clear();
    // True asks for the place to be kept. Bob is told that Ann is inactive and becomes master at
    // once, but her objects stay until her time runs out.
    a.Send(LeaveRoom{true}, now_);
    b.Drain();
    ASSERT_TRUE(b.Last<PlayerLeft>());
    EXPECT_TRUE(b.Last<PlayerLeft>()->inactive);
    EXPECT_EQ(b.Last<MasterSwitched>()->actor, 2);
    EXPECT_FALSE(b.Last<ActorObjectsDestroyed>());
    b.Clear();
    now_ += 2.5;
    core_->Tick(now_);
    b.Drain();
    // When the time is up the departure is announced a second time, now as final. No further
    // MasterSwitched follows, since the role already passed when Ann went inactive.
    EXPECT_EQ(b.Kinds(), (std::vector<std::string>{"ActorObjectsDestroyed", "PlayerLeft"}));
    EXPECT_FALSE(b.Last<PlayerLeft>()->inactive);
}

TEST_F(RelayCoreTest, OffendersAreClosedWithAReasonAndOthersCarryOn) {
    RelaySettings s;
    s.sendQueueBytes = 4096;
    // Ann stays inside this burst although the clock stands still: her hello, the room, one
    // object, 30 stream writes and 8 calls make 41 messages. Adding more sends from her could
    // close her and not the peer the test is about.
    s.messageBurst = 50;
    s.messageRate = 10;
    Reset(s);
    Peer a = Connect("Ann"), slow = Connect("Slow"), c = Connect("Cid");
    Create(a, "r");
    slow.Send(JoinRoom{"r"}, now_);
    c.Send(JoinRoom{"r"}, now_);
    DrainAll({&a, &slow, &c});

    // A receiver that never reads: stream values for one view replace each other...
    auto values = EncodePayload({Value(std::string(100, 'x'))});
    a.Send(Instantiate{1001, "NetworkPlayer", 0, 0, 0, 0, EncodePayload({})}, now_);
    for (int i = 0; i < 30; ++i) {
        a.Send(StreamWrite{1001, values}, now_);
        // Cid reads after every write, so his queue stays short. He receives the same traffic as
        // the slow peer and shows that reading alone makes the difference.
        c.Drain();
    }
    ASSERT_TRUE(core_->queue(slow.id));
    // Thirty values of over 100 bytes would come to more than 3000 bytes. Staying below 1024 shows
    // that older values of the view were dropped, and skipped() counts them.
    EXPECT_LT(core_->queue(slow.id)->bytes(), 1024u);
    EXPECT_GT(core_->queue(slow.id)->skipped(), 20u);
    // ...but calls pile up until the bound.
    auto big = EncodePayload({Value(std::string(1000, 'y'))});
    // Calls are never dropped in favour of newer ones. Eight of them with over 1000 bytes each
    // exceed the 4096 allowed, so the receiver is closed.
    for (int i = 0; i < 8; ++i) {
        a.Send(Rpc{1001, 1, "RPCUpdateDrawing", big}, now_);
        c.Drain();
    }
    slow.Drain();
    ASSERT_TRUE(slow.Last<Bye>());
    EXPECT_EQ(slow.Last<Bye>()->code, close_code::kSlowReceiver);
    // The core only asks for a close. Whoever owns the connection takes the requests from here,
    // ends the link and reports it back through Lost, as the test does next.
    auto closes = core_->TakeCloses();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].id, slow.id);
    core_->Lost(slow.id, "closed", now_);
    c.Drain();
    EXPECT_EQ(c.All<RpcCall>().size(), 8u);
    ASSERT_TRUE(c.Last<PlayerLeft>());
    EXPECT_EQ(c.Last<PlayerLeft>()->actor, slow.actor);

    // A sender past its message burst.
    c.Clear();
    // With his hello and his join Cid comes to 62 messages at one instant, past the burst of 50.
    for (int i = 0; i < 60; ++i)
        c.Send(Ping{uint32_t(i)}, now_);
    c.Drain();
    ASSERT_TRUE(c.Last<Bye>());
    EXPECT_EQ(c.Last<Bye>()->code, close_code::kRateLimit);
    a.Drain();
    EXPECT_EQ(a.Last<PlayerLeft>()->actor, c.actor);
}

TEST_F(RelayCoreTest, HelloIsCheckedAndSilenceTimesOut) {
    struct Case {
        const char* what;
        Hello hello;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"old protocol", Hello{0, "pendrix", "1.0", "x"}, "protocol version 0"},
        {"other game", Hello{kProtocolVersion, "other", "1.0", "x"}, "application id"},
        {"old game", Hello{kProtocolVersion, "pendrix", "0.9", "x"}, "game version \"0.9\""},
    };
    for (auto& k : cases) {
        // Built by hand because Connect expects a Welcome, and these hellos must be answered with
        // a Bye whose reason names the part that did not match.
        Peer p;
        p.core = core_.get();
        p.id = core_->Open(now_, "test");
        p.Send(k.hello, now_);
        p.Drain();
        ASSERT_TRUE(p.Last<Bye>()) << k.what;
        EXPECT_EQ(p.Last<Bye>()->code, close_code::kVersionMismatch);
        EXPECT_NE(std::string(p.Last<Bye>()->reason).find(k.reason), std::string::npos)
            << p.Last<Bye>()->reason;
    }
    // Throws away the close requests of the three refused hellos, so that the list compared at the
    // end holds only the timeouts.
    core_->TakeCloses();

    // Three kinds of silence: `quiet` never says hello and falls to the handshake timeout, `idle`
    // says hello and nothing more and falls to the idle timeout, and `talking` pings often enough
    // to stay.
    Peer quiet;
    quiet.core = core_.get();
    quiet.id = core_->Open(now_, "test");
    Peer idle = Connect("idle");
    Peer talking = Connect("talking");
    core_->Tick(now_);
    Run(settings_.handshakeTimeout + 1);
    talking.Send(Ping{1}, now_);
    Run(settings_.idleTimeout - 1);
    talking.Send(Ping{2}, now_);
    // The last ping of `talking` is now about 1.5 s old, while `idle` has been silent for the
    // handshake timeout, the idle timeout and about 1.5 s more.
    Run(1.5);
    std::vector<SessionId> closed;
    for (auto& c : core_->TakeCloses())
        closed.push_back(c.id);
    EXPECT_EQ(closed, (std::vector<SessionId>{quiet.id, idle.id}));
}

TEST_F(RelayCoreTest, SilenceCountsOnlyWhileTheRelayRuns) {
    Peer a = Connect("a"), b = Connect("b");
    Create(a, "r");
    b.Send(JoinRoom{"r"}, now_);
    a.Send(LeaveRoom{true}, now_);  // no room ttl: a plain leave
    Run(1);
    // The relay process did not run for 20 s: nobody was heard because nobody was listened to.
    now_ += 20;
    core_->Tick(now_);
    // Neither player has sent anything for about 21 s, yet nobody is closed, because most of that
    // time passed between two ticks.
    EXPECT_TRUE(core_->TakeCloses().empty());
    EXPECT_TRUE(Logged("the relay did not run for 19 s"));
    // From then on the clock counts again: b talks, a stays silent and goes.
    for (int i = 0; i < 4; ++i) {
        // Four quarters add up to a full idle timeout and the last second goes past it. Bob breaks
        // his silence after each quarter, Ann does not.
        Run(settings_.idleTimeout / 4);
        b.Send(Ping{uint32_t(i)}, now_);
    }
    Run(1);
    auto closes = core_->TakeCloses();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].id, a.id);
    EXPECT_EQ(closes[0].code, close_code::kTimeout);
}

TEST_F(RelayCoreTest, WebSocketPingsCountAndQueueOnePong) {
    settings_.messageBurst = 50;
    Reset(settings_);
    Peer p = Connect("pinger");
    // The hello and the first 40 pings make 41 messages, inside the burst of 50. The 20 that
    // follow bring it to 61 at the same instant, which closes the connection.
    std::vector<uint8_t> payload(100, 7);
    // A client that never reads: one pong waits, not one per ping.
    for (int i = 0; i < 40; ++i)
        core_->ReceivePing(p.id, payload, now_);
    ASSERT_TRUE(core_->queue(p.id));
    // A single WebSocket pong: a two-byte header, enough for payloads up to 125 bytes, and the 100
    // bytes of the ping echoed, 102 in all. The Welcome does not count, as Connect has already
    // drained it.
    EXPECT_EQ(core_->queue(p.id)->bytes(), 2 + payload.size());
    EXPECT_TRUE(core_->TakeCloses().empty());
    // Pings are frames like any other: past the burst the connection goes.
    for (int i = 0; i < 20; ++i)
        core_->ReceivePing(p.id, payload, now_);
    auto closes = core_->TakeCloses();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].code, close_code::kRateLimit);
}

TEST_F(RelayCoreTest, BytesChargedAsTheyArriveCountAgainstTheRate) {
    settings_.byteBurst = 100000;
    settings_.byteRate = 1000;
    Reset(settings_);
    Peer p = Connect("uploader");
    // Parts of a message that is never finished.
    EXPECT_TRUE(core_->Charge(p.id, 60000, now_));
    // The first 60000 bytes fit into the burst of 100000, the second would make 120000. The clock
    // has not moved, so the byte rate has given nothing back. A false result goes together with a
    // close request.
    EXPECT_FALSE(core_->Charge(p.id, 60000, now_));
    auto closes = core_->TakeCloses();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].code, close_code::kRateLimit);
}

// The room filler's countdown: only a connection with the relay's service secret may announce
// bots, only for a visible open room it is not in, and only as a number of seconds; the players
// of the room, late joiners too, are told, and told again when it is withdrawn or goes.
TEST_F(RelayCoreTest, OnlyAServiceAnnouncesBotsAndThePlayersAreTold) {
    const std::string secret = "filler-secret-0123456789";
    settings_.serviceSecret = secret;
    Reset(settings_);
    Peer a = Connect("Ann"), b = Connect("Bob"), lobby = Connect("Lou");
    Create(a, "r");
    b.Send(JoinRoom{"r"}, now_);
    lobby.Send(JoinLobby{}, now_);
    Peer service = Connect("filler");
    service.Send(ServiceLogin{secret}, now_);
    Peer inRoom = Connect("filler2");  // a service that sits in a room of its own
    inRoom.Send(ServiceLogin{secret}, now_);
    Create(inRoom, "own");
    Peer closer = Connect("Cid");
    Create(closer, "closed");
    closer.Send(SetRoomFlags{true, false}, now_);
    core_->Tick(now_);
    DrainAll({&a, &b, &lobby, &service, &inRoom, &closer});
    // Returns the announced seconds that arrived since the last look and then empties the peer, so
    // each step sees only its own announcements.
    auto told = [&](Peer& p) {
        p.Drain();
        std::vector<int> out;
        for (auto* f : p.All<BotsAnnounced>())
            out.push_back(f->seconds);
        p.Clear();
        return out;
    };
    told(a);
    told(b);

    struct Refusal {
        const char* what;
        Peer* sender;
        std::string room;
        const char* logged;
    };
    // Each row names the log line that gives its reason. The room's own master is refused like any
    // other player: being master gives no right to announce.
    std::vector<Refusal> refusals = {
        {"a lobby client", &lobby, "r", "is not a service"},
        {"the room's master", &a, "r", "is not a service"},
        {"a member", &b, "r", "is not a service"},
        {"a service for its own room", &inRoom, "own", "which the service is in"},
        {"a service for a closed room", &service, "closed", "not visible and open"},
        {"a service for a missing room", &service, "nowhere", "does not exist"},
    };
    for (auto& k : refusals) {
        // Several rows expect the same text, so each has to find it in lines of its own.
        log_.clear();
        k.sender->Send(AnnounceBots{k.room, 20}, now_);
        core_->Tick(now_);
        EXPECT_TRUE(Logged(k.logged)) << k.what;
        EXPECT_TRUE(told(a).empty()) << k.what;
        EXPECT_TRUE(told(inRoom).empty()) << k.what;
        EXPECT_TRUE(told(closer).empty()) << k.what;
        EXPECT_FALSE(k.sender->Last<Bye>()) << k.what << ": refused, not closed";
    }

    // The service's announcement reaches every player, and a late joiner with the time left.
    service.Send(AnnounceBots{"r", 20}, now_);
    core_->Tick(now_);
    EXPECT_EQ(told(a), std::vector<int>{20});
    EXPECT_EQ(told(b), std::vector<int>{20});
    EXPECT_TRUE(told(lobby).empty());
    Run(5);
    Peer late = Connect("Dan");
    late.Send(JoinRoom{"r"}, now_);
    late.Drain();
    ASSERT_TRUE(late.Last<BotsAnnounced>());
    // 20 seconds were announced and 5 have run, so 15 are left. A late joiner is told the time
    // remaining and not the original number.
    EXPECT_EQ(late.Last<BotsAnnounced>()->seconds, 15);
    EXPECT_EQ(late.Kinds(), (std::vector<std::string>{"JoinedRoom", "VoiceTicket", "RejoinPass",
                                                      "BotsAnnounced"}));
    late.Clear();

    // Withdrawn by the service, then gone with the room's opening and with the service itself.
    auto everyone = [&](std::vector<int> expected, const char* step) {
        for (Peer* p : {&a, &b, &late})
            EXPECT_EQ(told(*p), expected) << step << ", " << p->userId;
    };
    // Zero seconds withdraws a countdown. The core sends the same 0 by itself when the room closes
    // or the announcing service is lost, so players need only one rule for the end of a countdown.
    service.Send(AnnounceBots{"r", 0}, now_);
    core_->Tick(now_);
    everyone({0}, "withdrawn");
    service.Send(AnnounceBots{"r", 30}, now_);
    core_->Tick(now_);
    everyone({30}, "announced again");
    a.Send(SetRoomFlags{true, false}, now_);
    core_->Tick(now_);
    everyone({0}, "room closed");
    // Reopening does not bring the old countdown back: the service has to announce again, and the
    // players hear only the new 30.
    a.Send(SetRoomFlags{true, true}, now_);
    service.Send(AnnounceBots{"r", 30}, now_);
    core_->Tick(now_);
    everyone({30}, "reopened and announced");
    core_->Lost(service.id, "closed", now_);
    core_->Tick(now_);
    everyone({0}, "service gone");

    // A player cannot forge the relay's word either: that frame only goes from the relay.
    b.Send(BotsAnnounced{5}, now_);
    core_->Tick(now_);
    b.Drain();
    ASSERT_TRUE(b.Last<Bye>());
    EXPECT_EQ(b.Last<Bye>()->code, close_code::kBadFrame);
    EXPECT_TRUE(told(a).empty());
    for (auto& line : log_)
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(RelayCoreTest, AServiceLoginNeedsTheRelaysSecretAndTheAnnouncementItsBounds) {
    const std::string secret = "filler-secret-0123456789";
    struct Case {
        const char* what;
        std::string relaySecret;
        std::string presented;
        const char* reason;
    };
    // The first two are near misses, one differing in its last character only and the other the
    // full secret with one more, so a comparison that stopped early or looked only at a prefix
    // would be caught.
    std::vector<Case> cases = {
        {"wrong secret", secret, "filler-secret-0123456780", "service secret refused"},
        {"longer secret", secret, secret + "x", "service secret refused"},
        {"relay without services", "", secret, "takes no services"},
    };
    for (auto& k : cases) {
        settings_.serviceSecret = k.relaySecret;
        Reset(settings_);
        log_.clear();
        Peer p = Connect("filler");
        p.Send(ServiceLogin{k.presented}, now_);
        p.Drain();
        ASSERT_TRUE(p.Last<Bye>()) << k.what;
        EXPECT_EQ(p.Last<Bye>()->code, close_code::kServiceRefused) << k.what;
        EXPECT_NE(std::string(p.Last<Bye>()->reason).find(k.reason), std::string::npos) << k.what;
        // The searched text begins every secret presented here, so a line that logged a wrong one
        // would fail as well as one that logged the right one.
        for (auto& line : log_)
            EXPECT_EQ(line.find("filler-secret"), std::string::npos) << line;
    }

    // A service that asks for more than the bound is closed by the decoder.
    settings_.serviceSecret = secret;
    Reset(settings_);
    Peer a = Connect("Ann");
    Create(a, "r");
    Peer service = Connect("filler");
    service.Send(ServiceLogin{secret}, now_);
    // Encodes the largest value allowed and then overwrites the seconds, which are the frame's
    // last two bytes, with one more. The rest of the frame stays valid, so only the bound can be
    // the reason for the Bye.
    auto frame = Encode(AnnounceBots{"r", kMaxBotsAnnouncedSeconds});
    uint16_t beyond = kMaxBotsAnnouncedSeconds + 1;
    std::memcpy(frame.data() + frame.size() - 2, &beyond, 2);
    service.SendRaw(frame, now_);
    service.Drain();
    ASSERT_TRUE(service.Last<Bye>());
    EXPECT_EQ(service.Last<Bye>()->code, close_code::kBadFrame);
    core_->Tick(now_);
    a.Drain();
    EXPECT_FALSE(a.Last<BotsAnnounced>());
}

// Two shards of one relay sharing a directory: a host greeted on the second shard who created
// room "r" there, and another connection greeted on the first.
struct TwoShards {
    explicit TwoShards(const RelaySettings& settings)
        : one(settings, directory, 0), two(settings, directory, 1) {
        auto hello = Encode(Hello{kProtocolVersion, "pendrix", "1.0", "n"});
        host = two.Open(0, "t");
        other = one.Open(0, "t");
        two.Receive(host, hello, 0);
        one.Receive(other, hello, 0);
        two.Receive(host, Encode(CreateRoom{"r", 5, true, true, 0, {}, {}, {}}), 0);
    }

    // The order of these members matters twice: the directory must exist before the cores built on
    // it, and the tests unpack the struct by position into names of their own.
    Directory directory{100, 2};
    RelayCore one, two;
    SessionId host = 0, other = 0;
};

TEST(RelayShards, AJoinMovesTheConnectionToTheRoomsShard) {
    TwoShards shards{RelaySettings{}};
    auto& [directory, one, two, host, guest] = shards;
    // The guest is greeted on shard 0 while the only room lives on shard 1. The shared directory
    // leads the random join there, and the first shard hands the session over instead of
    // answering.
    one.Receive(guest, Encode(JoinRandom{}), 0);
    auto moves = one.TakeMigrations();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].shard, 1);
    // The first shard has let go of the session entirely. From here until Adopt, the migration
    // record is its only holder.
    EXPECT_EQ(one.queue(guest), nullptr);
    two.Adopt(std::move(moves[0].session), moves[0].join, 0);
    std::vector<std::string> kinds;
    while (auto m = two.queue(guest)->PopFrame())
        kinds.emplace_back(KindName(m->frame()[0]));
    // The Welcome was queued on the first shard and not read there. It moved along with the
    // session and still comes out ahead of the frames that the second shard added for the join.
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"Welcome", "JoinedRoom", "VoiceTicket", "RejoinPass"}));
}

TEST(RelaySettingsFiles, AServiceSecretFileHolds16To256BytesAndLosesItsLineEnd) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("relay-secret-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* what;
        std::optional<std::string> content;  // nullopt: no such file
        std::optional<std::string> secret;   // nullopt: refused
    };
    // The length is measured after the line end is removed: 256 characters and a CRLF, 258 bytes
    // in the file, are accepted, while 257 characters without a line end are not.
    std::vector<Case> cases = {
        {"with a line end", "0123456789abcdef\n", "0123456789abcdef"},
        {"with a CRLF", std::string(256, 'k') + "\r\n", std::string(256, 'k')},
        {"too short", "short-secret\n", std::nullopt},
        {"too long", std::string(257, 'k'), std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (auto& k : cases) {
        std::filesystem::path file = dir / "service.secret";
        // The cases share one path, so the previous file has to go or the missing-file case would
        // read it.
        std::filesystem::remove(file);
        // Binary mode keeps the CRLF as written. The temporary stream is closed at the end of this
        // statement, so the content is complete before it is loaded.
        if (k.content) std::ofstream(file, std::ios::binary) << *k.content;
        RelaySettings settings;
        settings.serviceSecretFile = file.string();
        std::string error;
        bool ok = LoadServiceSecret(settings, &error);
        EXPECT_EQ(ok, k.secret.has_value()) << k.what;
        if (k.secret) {
            EXPECT_EQ(settings.serviceSecret, *k.secret) << k.what;
        }
        if (!ok) {
            EXPECT_NE(error.find("service secret file"), std::string::npos) << k.what;
            EXPECT_TRUE(settings.serviceSecret.empty()) << k.what;
        }
    }
    std::filesystem::remove_all(dir);
}

// The service's connection and the room may live on different shards: the room's shard tells
// its players.
TEST(RelayShards, BotsAnnouncedOnOneShardReachAnotherShardsRoom) {
    RelaySettings settings;
    settings.serviceSecret = "filler-secret-0123456789";
    TwoShards shards(settings);
    auto& [directory, one, two, host, service] = shards;
    one.Receive(service, Encode(ServiceLogin{settings.serviceSecret}), 0);
    one.Receive(service, Encode(AnnounceBots{"r", 12}), 0);
    // The service's shard ticks before the room's shard, so the announcement can pass from one to
    // the other within this single round.
    one.Tick(0.1);
    two.Tick(0.1);
    std::vector<int> told;
    // The host has read nothing yet, so its greeting and the frames of its own join come out
    // first; only the announcements are kept.
    while (auto m = two.queue(host)->PopFrame()) {
        AnyFrame f;
        ASSERT_EQ(Decode(m->frame(), Direction::ToClient, f), DecodeError::None);
        if (auto* b = std::get_if<BotsAnnounced>(&f)) told.push_back(b->seconds);
    }
    EXPECT_EQ(told, std::vector<int>{12});
}

}  // namespace
}  // namespace pendrix::relay

namespace pendrix::relay {
namespace {

// A node of a cluster admits a join handed over by another node only with a ticket that the
// shared secret signed, for this room and not run out.
TEST_F(RelayCoreTest, JoinTicketsAreCheckedByTheRoomsNode) {
    RelaySettings s;
    s.ticketSecret = "a secret the nodes share";
    Reset(s);
    Peer host = Connect("Ann");
    Create(host, "north");
    ASSERT_TRUE(host.Last<JoinedRoom>());
    // The frame's texts are views: each case keeps its own.
    struct Ticket {
        JoinTicketData data;
        std::string mac;
    };
    // The expiry is a whole second on the relay's clock: with now_ at 100, 10 gives 110 and -1
    // gives 99. Only a random join carries a reservation.
    auto ticket = [&](std::string room, bool random, double expiresIn) {
        JoinTicketData t{room, random, random ? "seat1" : "",
                         static_cast<uint32_t>(now_ + expiresIn)};
        return Ticket{t, SignJoinTicket(s.ticketSecret, t)};
    };
    Ticket forged = ticket("north", false, 10);
    // The signature covers the random flag too, so changing it afterwards spoils a ticket that is
    // otherwise in date and for the right room.
    forged.data.random = true;  // signed for a join by name
    Ticket otherSecret = ticket("north", false, 10);
    otherSecret.mac = SignJoinTicket("another node's secret", otherSecret.data);
    struct Case {
        const char* what;
        Ticket ticket;
        int32_t code;  // 0: admitted
    };
    // The ticket for "south" is properly signed and in date, so it gets the code for a missing
    // room and not the one for a bad ticket. The two good ones bring "north" to three players,
    // within its limit of five.
    const Case cases[] = {
        {"run out", ticket("north", false, -1), op_error::kNotAdmitted},
        {"too far ahead", ticket("north", false, kMaxTicketSeconds + 60), op_error::kNotAdmitted},
        {"changed after signing", forged, op_error::kNotAdmitted},
        {"signed with another secret", otherSecret, op_error::kNotAdmitted},
        {"for a room not here", ticket("south", false, 10), op_error::kNoSuchRoom},
        {"good, by name", ticket("north", false, 10), 0},
        {"good, random with a seat", ticket("north", true, 10), 0},
    };
    for (const auto& c : cases) {
        Peer p = Connect(c.what);
        const JoinTicketData& t = c.ticket.data;
        p.Send(JoinTicket{t.room, t.random, t.reservation, t.expires, c.ticket.mac}, now_);
        p.Drain();
        if (c.code == 0) {
            EXPECT_TRUE(p.Last<JoinedRoom>()) << c.what;
        } else {
            ASSERT_TRUE(p.Last<OpFailed>()) << c.what;
            EXPECT_EQ(p.Last<OpFailed>()->code, c.code) << c.what;
            EXPECT_FALSE(p.Last<JoinedRoom>()) << c.what;
        }
    }
}

// A relay of its own knows no tickets: nothing is admitted by one.
TEST_F(RelayCoreTest, ANodeWithoutTicketSecretRefusesTickets) {
    Peer host = Connect("Ann");
    Create(host, "north");
    Peer p = Connect("Bob");
    // In date and for a room that is here, so neither of those can be the cause of the refusal.
    JoinTicketData t{"north", false, "", static_cast<uint32_t>(now_ + 10)};
    std::string mac = SignJoinTicket("", t);
    p.Send(JoinTicket{t.room, t.random, t.reservation, t.expires, mac}, now_);
    p.Drain();
    ASSERT_TRUE(p.Last<OpFailed>());
    EXPECT_EQ(p.Last<OpFailed>()->code, op_error::kNotAdmitted);
}

}  // namespace
}  // namespace pendrix::relay

namespace pendrix::relay {
namespace {

// Taking a place back with the relay's token, and the master client taking a player out.
class RelayRejoinTest : public RelayCoreTest {
  protected:
    // Leaves Ann as actor 1 and master, Bob as 2 and Cid as 3, with nothing waiting. The tests use
    // these numbers directly, so the join order must stay.
    void SetUp() override {
        a_ = Connect("Ann");
        b_ = Connect("Bob");
        c_ = Connect("Cid");
        Create(a_, "room");
        b_.Send(JoinRoom{"room"}, now_);
        c_.Send(JoinRoom{"room"}, now_);
        DrainAll({&a_, &b_, &c_});
        ASSERT_TRUE(b_.Last<RejoinPass>());
        // Copied into a string because the frame's token is a view and the Clear below drops the
        // message behind it.
        bobPass_ = std::string(b_.Last<RejoinPass>()->token);
        ASSERT_EQ(bobPass_.size(), kRejoinTokenChars);
        ASSERT_TRUE(a_.Last<RejoinPass>()) << "the creator gets one too";
        EXPECT_NE(std::string(a_.Last<RejoinPass>()->token), bobPass_);
        cidPass_ = std::string(c_.Last<RejoinPass>()->token);
        EXPECT_NE(cidPass_, bobPass_);
        for (Peer* p : {&a_, &b_, &c_})
            p->Clear();
    }
    // A fresh connection that asks for the room with `token`.
    Peer Return(const std::string& token, const char* nick = "Bob") {
        Peer p = Connect(nick);
        p.Send(RejoinRoom{"room", token}, now_);
        DrainAll({&p, &a_, &c_});
        return p;
    }
    // The relay running while the players in the room keep their links alive.
    void Wait(double seconds) {
        // Pings after every second, so that a wait longer than the idle timeout does not close the
        // very players who are to witness the return. What they receive is added to `got`, so
        // tests clear it before checking what follows.
        for (double end = now_ + seconds; now_ < end;) {
            Run(1);
            for (Peer* p : {&a_, &c_})
                p->Send(Ping{1}, now_);
        }
        DrainAll({&a_, &c_});
    }
    Peer a_, b_, c_;
    std::string bobPass_, cidPass_;
};

TEST_F(RelayRejoinTest, APlayerWhoseLinkEndedTakesItsPlaceBackOnce) {
    core_->Lost(b_.id, "network", now_);
    DrainAll({&a_, &c_});
    ASSERT_TRUE(a_.Last<PlayerLeft>());
    Wait(30);
    a_.Clear();
    c_.Clear();
    Peer back = Return(bobPass_);
    ASSERT_TRUE(back.Last<JoinedRoom>())
        << (back.Last<OpFailed>() ? std::string(back.Last<OpFailed>()->message) : "");
    // A returning player gets a new number, 4, and not the 2 it had. PlayerReturned ties the two
    // together, so clients can carry over what they kept for the former actor.
    EXPECT_EQ(back.actor, 4);
    // Everyone, the returning player too, hears from the relay whose place it took back.
    for (Peer* p : {&back, &a_, &c_}) {
        const PlayerReturned* r = p->Last<PlayerReturned>();
        ASSERT_TRUE(r) << testing::PrintToString(p->Kinds());
        EXPECT_EQ(r->actor, 4);
        EXPECT_EQ(r->former, 2);
    }
    ASSERT_TRUE(back.Last<RejoinPass>());
    std::string fresh(back.Last<RejoinPass>()->token);
    EXPECT_NE(fresh, bobPass_);

    // The old token is spent: a second return with it is refused and joins nobody.
    Peer again = Return(bobPass_);
    ASSERT_TRUE(again.Last<OpFailed>());
    EXPECT_EQ(again.Last<OpFailed>()->code, op_error::kNotAdmitted);
    EXPECT_FALSE(again.Last<JoinedRoom>());
    EXPECT_FALSE(a_.Last<PlayerEntered>() && a_.Last<PlayerEntered>()->actor == 5);

    // A voluntary leave keeps a place as well, with the token of the last join.
    back.Send(LeaveRoom{false}, now_);
    // Uses the pass from the second join. Each join hands out a new token and the place is found
    // under the latest, so the former actor is now 4.
    Peer third = Return(fresh);
    ASSERT_TRUE(third.Last<PlayerReturned>());
    EXPECT_EQ(third.Last<PlayerReturned>()->former, 4);
}

TEST_F(RelayRejoinTest, NobodyTakesAPlaceWithoutItsToken) {
    core_->Lost(b_.id, "network", now_);
    std::string forged = bobPass_;
    // Changes one character and keeps the length, so the decoder accepts the token and it is the
    // room that has to refuse it.
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string token;
    } cases[] = {
        {"one character changed", forged},
        {"the token of a member still in the room", cidPass_},
        {"all zeros", std::string(kRejoinTokenChars, '0')},
    };
    for (auto& k : cases) {
        a_.Clear();
        Peer p = Return(k.token, "Eve");
        ASSERT_TRUE(p.Last<OpFailed>()) << k.what;
        EXPECT_EQ(p.Last<OpFailed>()->code, op_error::kNotAdmitted) << k.what;
        EXPECT_FALSE(p.Last<JoinedRoom>()) << k.what;
        EXPECT_FALSE(a_.Last<PlayerReturned>()) << k.what;
    }
    // A token of the wrong length never gets past the decoder.
    Peer p = Connect("Eve");
    p.Send(RejoinRoom{"room", "short"}, now_);
    p.Drain();
    EXPECT_FALSE(p.Last<JoinedRoom>());
    // The place runs out after its time.
    Wait(kRejoinSeconds + 1);
    // The right token, which would have worked earlier, is now refused because its time is over.
    Peer late = Return(bobPass_);
    ASSERT_TRUE(late.Last<OpFailed>());
    EXPECT_FALSE(late.Last<JoinedRoom>());
    // A member in a room cannot rejoin on top of it.
    a_.Clear();
    a_.Send(RejoinRoom{"room", bobPass_}, now_);
    a_.Drain();
    ASSERT_TRUE(a_.Last<OpFailed>());
    // The token has run out by now, yet the answer is not the one for a refused token: being in a
    // room already is what decides here.
    EXPECT_EQ(a_.Last<OpFailed>()->code, op_error::kInvalidOperation);
}

TEST_F(RelayRejoinTest, OnlyTheMasterClientTakesAPlayerOutAndItStaysOut) {
    // Not the master client, itself, nobody in the room: refused, nothing changes.
    b_.Send(RemovePlayer{3}, now_);
    a_.Send(RemovePlayer{1}, now_);
    a_.Send(RemovePlayer{9}, now_);
    DrainAll({&a_, &b_, &c_});
    EXPECT_FALSE(c_.Last<Removed>());
    EXPECT_FALSE(a_.Last<PlayerLeft>());
    EXPECT_TRUE(Logged("who is not the master client"));

    a_.Send(RemovePlayer{3}, now_);
    DrainAll({&a_, &b_, &c_});
    ASSERT_TRUE(c_.Last<Removed>());
    // The removed player gets both frames: Removed says what happened, and LeftRoom ends its stay
    // as any departure does. The others see an ordinary PlayerLeft.
    EXPECT_TRUE(c_.Last<LeftRoom>());
    ASSERT_TRUE(a_.Last<PlayerLeft>());
    EXPECT_EQ(a_.Last<PlayerLeft>()->actor, 3);
    EXPECT_TRUE(b_.Last<PlayerLeft>());

    // Out for good: by name from the same connection, and with its token.
    c_.Clear();
    c_.Send(JoinRoom{"room"}, now_);
    c_.Drain();
    ASSERT_TRUE(c_.Last<OpFailed>());
    // The room has free places and is open, so the refusal can only come from the room remembering
    // the removal.
    EXPECT_EQ(c_.Last<OpFailed>()->code, op_error::kNotAdmitted);
    EXPECT_FALSE(c_.Last<JoinedRoom>());
    // Its frames no longer reach the room.
    a_.Clear();
    c_.Send(Rpc{1, 0, "RPCChat", {}}, now_);
    a_.Drain();
    EXPECT_FALSE(a_.Last<RpcCall>());
}

}  // namespace
}  // namespace pendrix::relay
