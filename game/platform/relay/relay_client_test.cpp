// The client core against the real relay core through in-memory links.
#include <gtest/gtest.h>

#include "platform/relay/relay_client.h"
#include "platform/relay/testing/memory_relay.h"
#include "platform/relay/voice_client.h"
#include "platform/relay/ws_client.h"
#include "protocol/codes.h"
#include "protocol/limits.h"

namespace pendrix::relay {
namespace {

// The clients of a test share one relay and one clock that is moved by hand. Time passes only in
// Step(), so a test decides exactly how long a silence or a wait lasts.
class RelayClientTest : public ::testing::Test {
  protected:
    struct Client {
        std::unique_ptr<RelayClient> client;
        // Update() appends and nothing here clears the list, so the counts in the tests are totals
        // since Make().
        std::vector<ClientEvent> events;
        template <class E>
        std::vector<E> All() const {
            return EventsOf<E>(events);
        }
    };
    // Only starts the connection: the client is not connected before a Step() has carried the
    // hello and its answer.
    std::unique_ptr<Client> Make(std::string nick, std::string version = "1.0") {
        auto c = std::make_unique<Client>();
        ClientSettings s;
        s.address = "memory";
        s.gameVersion = version;
        c->client = std::make_unique<RelayClient>(relay_.NewLink(), s);
        c->client->SetNickname(nick);
        c->client->Connect(now_);
        return c;
    }
    // A few frames: a request and its answer take two polls.
    void Step(std::initializer_list<Client*> clients) {
        for (int i = 0; i < 3; ++i) {
            // The clock moves first, so the relay's tick and the clients' polls of one round see
            // the same time. Three rounds make 0.06 s.
            now_ += 0.02;
            relay_.Tick();
            for (auto* c : clients)
                c->client->Update(now_, c->events);
        }
    }

    double now_ = 0;
    // The relay reads now_ through the lambda, so now_ is declared before it and outlives it. The
    // clients are locals of the test body and are gone before the relay that their links lead to.
    MemoryRelay relay_{[this] { return now_; }};
};

TEST_F(RelayClientTest, ConnectsJoinsAndKeepsThePlayerTableInJoinOrder) {
    auto a = Make("Ann"), b = Make("Bob");
    Step({a.get(), b.get()});
    ASSERT_EQ(a->All<event::Connected>().size(), 1u);
    EXPECT_TRUE(a->client->connected());
    EXPECT_GT(a->client->userId().size(), 5u);
    EXPECT_NE(a->client->userId(), b->client->userId());

    ClientRoomOptions options;
    options.properties = {{"Lang", protocol::Value(std::string("EN"))}};
    options.lobbyKeys = {"Lang"};
    ASSERT_TRUE(a->client->CreateRoom("room", options));
    // No Update() ran since the first request, so its answer cannot have been applied and the
    // client is still busy. The refusal comes from the client itself, without a round trip.
    EXPECT_FALSE(a->client->CreateRoom("second", options)) << "one request at a time";
    Step({a.get(), b.get()});
    ASSERT_TRUE(b->client->JoinRoom("room"));
    Step({a.get(), b.get()});
    ASSERT_TRUE(b->client->inRoom());
    // Points into the client's own state, so it may be used only while b stays in this room.
    const ClientRoom* room = b->client->room();
    ASSERT_EQ(room->players.size(), 2u);
    EXPECT_EQ(room->players[0].nickname, "Ann");
    EXPECT_EQ(room->players[1].actor, b->client->localActor());
    EXPECT_EQ(room->master, 1);
    EXPECT_EQ(std::get<std::string>(room->properties.at(0).second), "EN");
    // Ann hears of Bob only. Her own entry is reported as JoinedRoom, not as PlayerEntered.
    ASSERT_EQ(a->All<event::PlayerEntered>().size(), 1u);
    EXPECT_EQ(a->client->room()->players.size(), 2u);

    // View ids come from each client's own block.
    EXPECT_EQ(a->client->Instantiate("NetworkPlayer", 0, 0, 0, {}), 1001u);
    // Blocks are 1000 ids apart by actor: actor 1 starts at 1001, actor 2 at 2001. The id is
    // counted up locally, which is why the next call gives 2002 before the relay has seen the
    // first.
    EXPECT_EQ(b->client->Instantiate("NetworkPlayer", 0, 0, 0, {}), 2001u);
    EXPECT_EQ(b->client->Instantiate("NetworkPlayer", 0, 0, 0, {}), 2002u);
    Step({a.get(), b.get()});
    // Three objects exist, one of Ann's and two of Bob's. Each client gets events only for the
    // other's, since the creator already has its id from Instantiate().
    EXPECT_EQ(a->All<event::Instantiated>().size(), 2u);
    EXPECT_EQ(b->All<event::Instantiated>().size(), 1u);
}

// Four calls break one limit each and must return false at the sender. View and target are the
// same as in the accepted call, so only the name or the arguments can be the reason.
TEST_F(RelayClientTest, FramesTheRelayWouldRefuseAreNotSent) {
    auto a = Make("Ann"), b = Make("Bob");
    Step({a.get(), b.get()});
    a->client->CreateRoom("room", {});
    Step({a.get(), b.get()});
    b->client->JoinRoom("room");
    Step({a.get(), b.get()});
    protocol::Values tooMany(protocol::kMaxValuesPerPayload + 1, protocol::Value(int32_t(1)));
    EXPECT_FALSE(a->client->Rpc(1, 1, "RPCShowHint", tooMany));
    // The argument list is empty here, so the 65-byte method name alone causes the refusal.
    EXPECT_FALSE(a->client->Rpc(1, 1, std::string(65, 'm'), {}));
    // The bytes ff and fe occur nowhere in UTF-8, so this text is malformed although it is only
    // two bytes long.
    EXPECT_FALSE(
        a->client->Rpc(1, 1, "RPCUpdateDrawing", {protocol::Value(std::string("\xff\xfe"))}));
    // The string alone takes up kMaxMessageBytes, which leaves no room for the view, the target
    // and the method name.
    EXPECT_FALSE(a->client->Rpc(1, 1, "RPCUpdateDrawing",
                                {protocol::Value(std::string(protocol::kMaxMessageBytes, 'x'))}));
    // The limit for a picture's text is inclusive: exactly kMaxPictureTextBytes still goes
    // through.
    EXPECT_TRUE(
        a->client->Rpc(1, 1, "RPCUpdateDrawing",
                       {protocol::Value(std::string(protocol::kMaxPictureTextBytes, 'x'))}));
    Step({a.get(), b.get()});
    EXPECT_TRUE(a->client->connected());
    // One call in total: the four refused ones left no trace at the other client.
    ASSERT_EQ(b->All<event::Rpc>().size(), 1u);
    EXPECT_EQ(std::get<std::string>(b->All<event::Rpc>()[0].args[0]).size(),
              protocol::kMaxPictureTextBytes);
}

// Four endings in turn: refused at the hello, relay down, relay restarted under a room, and closed
// by the client. Each must give exactly one event, with a cause that tells them apart.
TEST_F(RelayClientTest, EveryLossOfTheLinkIsOneDisconnectedWithACause) {
    auto old = Make("Old", "0.9");
    Step({old.get()});
    auto lost = old->All<event::Disconnected>();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].cause, LinkCause::ClosedByRelay);
    EXPECT_EQ(lost[0].code, protocol::close_code::kVersionMismatch);
    EXPECT_NE(lost[0].reason.find("game version"), std::string::npos);
    // The refusal comes before the welcome, so a Disconnected may reach the game without a
    // Connected ahead of it.
    EXPECT_TRUE(old->All<event::Connected>().empty());

    // Must come before Make(), which already calls Connect().
    relay_.SetDown(true);
    auto early = Make("Early");
    Step({early.get()});
    ASSERT_EQ(early->All<event::Disconnected>().size(), 1u);
    EXPECT_EQ(early->All<event::Disconnected>()[0].cause, LinkCause::ConnectFailed);
    relay_.SetDown(false);

    auto a = Make("Ann");
    Step({a.get()});
    a->client->CreateRoom("room", {});
    Step({a.get()});
    relay_.Restart();
    Step({a.get()});
    ASSERT_EQ(a->All<event::Disconnected>().size(), 1u);
    EXPECT_EQ(a->All<event::Disconnected>()[0].cause, LinkCause::Lost);
    // A room belongs to the connection it was joined on, so the loss clears it, and the same
    // client object can then connect again.
    EXPECT_FALSE(a->client->inRoom());
    ASSERT_TRUE(a->client->Connect(now_));
    Step({a.get()});
    EXPECT_TRUE(a->client->connected());

    a->client->Disconnect();
    Step({a.get()});
    // Disconnect() takes no event list, so its event comes out of a later Update(). The total is
    // two because the loss after the restart is still in the list.
    ASSERT_EQ(a->All<event::Disconnected>().size(), 2u);
    EXPECT_EQ(a->All<event::Disconnected>()[1].cause, LinkCause::ClosedByClient);
    EXPECT_EQ(relay_.connections(), 0u);
}

// A relay that says what the test tells it to: what a relay node may send about another node
// is followed only as far as it is sound.
class ScriptedLink : public RelayLink {
  public:
    // Shared between the test and the link. The client owns the link, so this is how the test
    // still feeds it and reads what was sent.
    struct Log {
        std::vector<std::string> opened;
        std::vector<protocol::AnyFrame> sent;
        // Growing the outer vector moves the inner ones, and a moved vector keeps its heap buffer,
        // so what a decoded frame refers to stays in place.
        std::vector<std::vector<uint8_t>> bytes;  // the frames' storage
        std::vector<Event> inbox;
    };
    explicit ScriptedLink(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void Open(const std::string& address) override {
        log_->opened.push_back(address);
        // What the former connection left unread must not reach the new one. Opened is queued
        // rather than reported at once, so the client learns of it at its next poll.
        log_->inbox.clear();
        log_->inbox.push_back({Event::Kind::Opened, {}, {}});
    }
    void Send(std::vector<uint8_t> frame) override {
        log_->bytes.push_back(std::move(frame));
        protocol::AnyFrame f;
        // Decodes from the stored copy, because the parameter has been moved from and the decoded
        // frame may point into the bytes.
        protocol::Decode(log_->bytes.back(), protocol::Direction::ToRelay, f);
        log_->sent.push_back(f);
    }
    // Queues no Closed event: the client has to account for a close of its own by itself.
    void Close() override { log_->inbox.clear(); }
    void Poll(std::vector<Event>& out) override {
        for (auto& e : log_->inbox)
            out.push_back(std::move(e));
        log_->inbox.clear();
    }

  private:
    std::shared_ptr<Log> log_;
};

TEST(RelayClientRedirectTest, AJoinHandedToAnotherNodeIsFollowedOnceAndOnlyWhenSound) {
    using namespace protocol;
    struct Case {
        const char* what;
        const char* home;
        const char* to;
        bool asked;     // a join is on its way
        bool followed;  // a new connection to `to`, then the ticket
    };
    // A handover needs a join on its way and a ws or wss address, and it may go from plain to
    // secure but not from secure to plain.
    const Case cases[] = {
        {"a join asked for", "ws://a:1", "ws://b:2", true, true},
        {"to a secure node", "ws://a:1", "wss://b:2", true, true},
        {"secure to secure", "wss://a:1", "wss://b:2", true, true},
        {"from a secure link to a plain one", "wss://a:1", "ws://b:2", true, false},
        {"to something else", "ws://a:1", "http://b:2", true, false},
        {"that nobody asked for", "ws://a:1", "ws://b:2", false, false},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<ScriptedLink::Log>();
        ClientSettings settings;
        settings.address = c.home;
        RelayClient client(std::make_unique<ScriptedLink>(log), settings);
        std::vector<ClientEvent> events;
        double now = 0;
        // Queues one frame and runs one Update() 0.01 s later, so the client has reacted to the
        // frame when this returns.
        auto say = [&](const auto& frame) {
            log->inbox.push_back({RelayLink::Event::Kind::Frame, Encode(frame), {}});
            client.Update(now += 0.01, events);
        };
        client.Connect(now);
        // Delivers the Opened that Connect() queued, so that the welcome below answers an open
        // link.
        client.Update(now += 0.01, events);
        say(Welcome{"user-a", "eu", 1 << 20});
        ASSERT_TRUE(client.connected()) << c.what;
        if (c.asked) {
            ASSERT_TRUE(client.JoinRoom("north")) << c.what;
        }
        std::string mac(kVoiceMacChars, 'f');
        say(Redirect{op_kind::kJoin, c.to, "north", "", 123, mac});
        size_t failed = 0;
        for (auto& e : events)
            failed += std::holds_alternative<event::OpFailed>(e);
        if (!c.followed) {
            EXPECT_EQ(log->opened.size(), 1u) << c.what;
            // A refused handover ends the join with one OpFailed. When no join was asked for,
            // there is nothing to fail and the frame passes without an event.
            EXPECT_EQ(failed, c.asked ? 1u : 0u) << c.what;
            EXPECT_TRUE(client.connected()) << c.what;
            continue;
        }
        ASSERT_EQ(log->opened.size(), 2u) << c.what;
        EXPECT_EQ(log->opened[1], c.to) << c.what;
        client.Update(now += 0.01, events);  // the new link opens: hello
        say(Welcome{"user-b", "eu", 1 << 20});
        // The client sends the ticket by itself in the Update() that handles the welcome. The
        // pointer leads into the log's vector, which the next sent frame may reallocate, so it is
        // read before the next say().
        const auto* ticket = std::get_if<JoinTicket>(&log->sent.back());
        ASSERT_TRUE(ticket) << c.what;
        EXPECT_EQ(ticket->room, "north");
        EXPECT_EQ(ticket->mac, mac);
        EXPECT_EQ(client.address(), c.to);
        // A second hand-over of the same join is a loop: refused, the link stays.
        say(Redirect{op_kind::kJoin, "ws://c:3", "north", "", 123, mac});
        EXPECT_EQ(log->opened.size(), 2u) << c.what;
        size_t connected = 0, lost = 0;
        for (auto& e : events) {
            connected += std::holds_alternative<event::Connected>(e);
            lost += std::holds_alternative<event::Disconnected>(e);
            failed += std::holds_alternative<event::OpFailed>(e);
        }
        // Two welcomes arrived, but the game sees one connection: neither leaving the first node
        // nor reaching the second is reported.
        EXPECT_EQ(connected, 1u) << c.what;
        EXPECT_EQ(lost, 0u) << c.what;
        // This loop counts from the first event again, on top of the count taken after the first
        // redirect. A total of 1 therefore means that the first redirect raised no failure and the
        // second exactly one.
        EXPECT_EQ(failed, 1u) << c.what;
        EXPECT_TRUE(client.connected()) << c.what;
    }
}

// The node a join was handed to cannot be reached: the game lost a link it had (and reconnects
// as after any loss), it did not fail to connect.
TEST(RelayClientRedirectTest, AHandOverThatCannotConnectIsALostLink) {
    using namespace protocol;
    auto log = std::make_shared<ScriptedLink::Log>();
    ClientSettings settings;
    settings.address = "ws://a:1";
    RelayClient client(std::make_unique<ScriptedLink>(log), settings);
    std::vector<ClientEvent> events;
    client.Connect(0);
    client.Update(0.01, events);
    log->inbox.push_back({RelayLink::Event::Kind::Frame, Encode(Welcome{"u", "eu", 1 << 20}), {}});
    client.Update(0.02, events);
    ASSERT_TRUE(client.JoinRoom("north"));
    log->inbox.push_back({RelayLink::Event::Kind::Frame,
                          Encode(Redirect{op_kind::kJoin, "ws://b:2", "north", "", 123,
                                          std::string(kVoiceMacChars, 'f')}),
                          {}});
    client.Update(0.03, events);
    ASSERT_EQ(log->opened.size(), 2u);
    // The scripted link queues Opened on each Open(). It is replaced by Closed here, so the second
    // connection ends without ever having opened.
    log->inbox.clear();
    log->inbox.push_back({RelayLink::Event::Kind::Closed, {}, "connection refused"});
    client.Update(0.04, events);
    std::vector<event::Disconnected> lost;
    for (auto& e : events)
        if (auto* d = std::get_if<event::Disconnected>(&e)) lost.push_back(*d);
    ASSERT_EQ(lost.size(), 1u);
    // ConnectFailed is for a client that had no connection yet. This one was connected to the
    // first node, so the cause is Lost.
    EXPECT_EQ(lost[0].cause, LinkCause::Lost);
    // The join is given up with the link, so the game can send a new request once it is connected
    // again.
    EXPECT_FALSE(client.busy());
}

// The game's and the voice link's clients share one session: the same hello, keep-alive and
// silence rules.
class LinkSessionTest : public ::testing::Test {
  protected:
    // A memory link that says it keeps itself alive, as a WebSocket link does on the wall clock.
    struct SelfKeptLink : RelayLink {
        std::unique_ptr<RelayLink> inner;
        explicit SelfKeptLink(std::unique_ptr<RelayLink> l) : inner(std::move(l)) {}
        void Open(const std::string& address) override { inner->Open(address); }
        void Send(std::vector<uint8_t> frame) override { inner->Send(std::move(frame)); }
        void Close() override { inner->Close(); }
        void Poll(std::vector<Event>& out) override { inner->Poll(out); }
        // The only answer that differs from the wrapped link; the rest is passed on, so a
        // difference between the test's runs comes from this alone.
        bool keepsAlive() const override { return true; }
    };
    std::unique_ptr<RelayLink> Link(bool selfKept) {
        auto link = relay_.NewLink();
        if (selfKept) return std::make_unique<SelfKeptLink>(std::move(link));
        return link;
    }
    // Longer than the hello's fields: the clients cut them to the relay's rather than be
    // refused.
    static ClientSettings Settings() {
        ClientSettings s;
        s.address = "memory";
        // One repeated character, so that any cut leaves a prefix of the same text and only the
        // length decides whether it matches Served().
        s.appId = std::string(100, 'a');
        s.gameVersion = std::string(100, '9');
        return s;
    }
    // Ids of exactly the longest permitted length. A client that cut its fields shorter or not at
    // all would present different ones.
    static RelaySettings Served() {
        RelaySettings s;
        s.appId = std::string(protocol::kMaxAppIdBytes, 'a');
        s.gameVersion = std::string(protocol::kMaxVersionBytes, '9');
        return s;
    }
    // Runs both clients a few frames, then once more after `gap` seconds of a stalled frame.
    // True when each saw a timeout.
    std::pair<bool, bool> TimedOutAfter(bool selfKept, double gap) {
        RelayClient game(Link(selfKept), Settings());
        VoiceClient voice(Link(selfKept), Settings());
        std::vector<ClientEvent> gameEvents;
        std::vector<VoiceEvent> voiceEvents;
        game.Connect(now_);
        voice.Connect(now_);
        // Five rounds of 0.02 s, enough for the hello and its answer.
        for (int i = 0; i < 5; ++i) {
            now_ += 0.02;
            relay_.Tick();
            game.Update(now_, gameEvents);
            voice.Update(now_, voiceEvents);
        }
        EXPECT_TRUE(game.connected());
        EXPECT_TRUE(voice.connected());
        // The whole gap passes in one jump, without a tick of the relay, as when the game's own
        // frame hangs.
        now_ += gap;
        game.Update(now_, gameEvents);
        voice.Update(now_, voiceEvents);
        bool gameTimedOut = false, voiceTimedOut = false;
        for (const auto& d : EventsOf<event::Disconnected>(gameEvents))
            gameTimedOut |= d.cause == LinkCause::Timeout;
        for (const auto& e : voiceEvents)
            if (auto* d = std::get_if<voice_event::Disconnected>(&e))
                voiceTimedOut |= d->cause == LinkCause::Timeout;
        return {gameTimedOut, voiceTimedOut};
    }

    double now_ = 0;
    MemoryRelay relay_{[this] { return now_; }, Served()};
};

TEST_F(LinkSessionTest, SilenceIsTheLinksOwnWhenItKeepsItselfAlive) {
    // A stalled frame of 30 s: the caller's clock says silence, the link's own says otherwise.
    EXPECT_EQ(TimedOutAfter(false, 30), std::make_pair(true, true));
    // The same 30 s as above, so only keepsAlive() makes the difference. The 5 s case shows that a
    // short stall is tolerated even without it, which puts the limit between 5 and 30 s.
    EXPECT_EQ(TimedOutAfter(true, 30), std::make_pair(false, false));
    EXPECT_EQ(TimedOutAfter(false, 5), std::make_pair(false, false));
}

}  // namespace
}  // namespace pendrix::relay
