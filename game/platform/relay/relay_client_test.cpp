// The client core against the real relay core through in-memory links.
#include <gtest/gtest.h>

#include "platform/relay/memory_relay.h"
#include "platform/relay/relay_client.h"
#include "protocol/codes.h"
#include "protocol/limits.h"

namespace pendrix::relay {
namespace {

class RelayClientTest : public ::testing::Test {
  protected:
    struct Client {
        std::unique_ptr<RelayClient> client;
        std::vector<ClientEvent> events;
        template <class E>
        std::vector<E> All() const {
            std::vector<E> out;
            for (auto& e : events)
                if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
            return out;
        }
    };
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
            now_ += 0.02;
            relay_.Tick();
            for (auto* c : clients)
                c->client->Update(now_, c->events);
        }
    }

    double now_ = 0;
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
    EXPECT_FALSE(a->client->CreateRoom("second", options)) << "one request at a time";
    Step({a.get(), b.get()});
    ASSERT_TRUE(b->client->JoinRoom("room"));
    Step({a.get(), b.get()});
    ASSERT_TRUE(b->client->inRoom());
    const ClientRoom* room = b->client->room();
    ASSERT_EQ(room->players.size(), 2u);
    EXPECT_EQ(room->players[0].nickname, "Ann");
    EXPECT_EQ(room->players[1].actor, b->client->localActor());
    EXPECT_EQ(room->master, 1);
    EXPECT_EQ(std::get<std::string>(room->properties.at(0).second), "EN");
    ASSERT_EQ(a->All<event::PlayerEntered>().size(), 1u);
    EXPECT_EQ(a->client->room()->players.size(), 2u);

    // View ids come from each client's own block.
    EXPECT_EQ(a->client->Instantiate("NetworkPlayer", 0, 0, 0, {}), 1001u);
    EXPECT_EQ(b->client->Instantiate("NetworkPlayer", 0, 0, 0, {}), 2001u);
    EXPECT_EQ(b->client->Instantiate("NetworkPlayer", 0, 0, 0, {}), 2002u);
    Step({a.get(), b.get()});
    EXPECT_EQ(a->All<event::Instantiated>().size(), 2u);
    EXPECT_EQ(b->All<event::Instantiated>().size(), 1u);
}

TEST_F(RelayClientTest, FramesTheRelayWouldRefuseAreNotSent) {
    auto a = Make("Ann"), b = Make("Bob");
    Step({a.get(), b.get()});
    a->client->CreateRoom("room", {});
    Step({a.get(), b.get()});
    b->client->JoinRoom("room");
    Step({a.get(), b.get()});
    protocol::Values tooMany(protocol::kMaxValuesPerPayload + 1, protocol::Value(int32_t(1)));
    EXPECT_FALSE(a->client->Rpc(1, 1, "RPCShowHint", tooMany));
    EXPECT_FALSE(a->client->Rpc(1, 1, std::string(65, 'm'), {}));
    EXPECT_FALSE(
        a->client->Rpc(1, 1, "RPCUpdateDrawing", {protocol::Value(std::string("\xff\xfe"))}));
    EXPECT_FALSE(a->client->Rpc(1, 1, "RPCUpdateDrawing",
                                {protocol::Value(std::string(protocol::kMaxMessageBytes, 'x'))}));
    EXPECT_TRUE(
        a->client->Rpc(1, 1, "RPCUpdateDrawing",
                       {protocol::Value(std::string(protocol::kMaxPictureTextBytes, 'x'))}));
    Step({a.get(), b.get()});
    EXPECT_TRUE(a->client->connected());
    ASSERT_EQ(b->All<event::Rpc>().size(), 1u);
    EXPECT_EQ(std::get<std::string>(b->All<event::Rpc>()[0].args[0]).size(),
              protocol::kMaxPictureTextBytes);
}

TEST_F(RelayClientTest, EveryLossOfTheLinkIsOneDisconnectedWithACause) {
    auto old = Make("Old", "0.9");
    Step({old.get()});
    auto lost = old->All<event::Disconnected>();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].cause, LinkCause::ClosedByRelay);
    EXPECT_EQ(lost[0].code, protocol::close_code::kVersionMismatch);
    EXPECT_NE(lost[0].reason.find("game version"), std::string::npos);
    EXPECT_TRUE(old->All<event::Connected>().empty());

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
    EXPECT_FALSE(a->client->inRoom());
    ASSERT_TRUE(a->client->Connect(now_));
    Step({a.get()});
    EXPECT_TRUE(a->client->connected());

    a->client->Disconnect();
    Step({a.get()});
    ASSERT_EQ(a->All<event::Disconnected>().size(), 2u);
    EXPECT_EQ(a->All<event::Disconnected>()[1].cause, LinkCause::ClosedByClient);
    EXPECT_EQ(relay_.connections(), 0u);
}

}  // namespace
}  // namespace pendrix::relay
