// The connection owner: connecting after start, the reconnecting box, one new attempt per
// disconnection, back to the menu from a room, and the single instance across menu loads.
#include <gtest/gtest.h>

#include "platform/relay/testing/relay_simulation.h"
#include "rooms/message_box_script.h"
#include "rooms/network_controller.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/round_test_scenes.h"
#include "words/pick_a_word_script.h"

namespace pendrix {
namespace {

// Each test gets its own simulated relay and clock, and its clients share only that relay. The
// helpers take the client's Runtime because the singletons are kept per runtime, so one process
// can hold Ann's and Ben's objects side by side.
class Lobby : public testing::Test {
  protected:
    Runtime& Add(const std::string& name) {
        return sim_.AddClient(name, [](Runtime& rt) {
            RegisterRoundTestScenes(rt);
            rt.LoadScene("Menu");
        });
    }
    static NetworkLobby& LobbyOf(Runtime& rt) {
        // NetworkLobby::lobby resolves against the runtime whose scope is open, so without this
        // line the lookup could not tell which client is meant.
        Runtime::Scope scope(rt);
        return *NetworkLobby::lobby->get();
    }
    static std::vector<MessageBoxScript*> Boxes(Runtime& rt) {
        std::vector<MessageBoxScript*> out;
        // A box can still be among the children after its destruction was requested. Skipping it
        // keeps a closed box from being counted beside the one that replaces it.
        for (GameObject* child : LobbyOf(rt).infoMessageParent->children())
            if (auto* box = child->GetComponent<MessageBoxScript>();
                box && !child->destroyRequested())
                out.push_back(box);
        return out;
    }
    // Counts lines equal to the whole text, so a repeated event shows up, which a plain Contains
    // check would miss.
    static size_t Count(Runtime& rt, const std::string& line) {
        size_t n = 0;
        for (const auto& l : rt.log().lines())
            n += l == line;
        return n;
    }

    RelaySimulation sim_;
};

// The relay is down before the client exists, so the very first attempt fails. The first failure
// falls between 0.9 and 1.2 seconds after the start.
TEST_F(Lobby, StartsWithoutNetworkAndRetriesEverySecondUntilItReturns) {
    sim_.relay().SetDown(true);
    Runtime& rt = Add("Ann");
    sim_.Advance(0.9);
    EXPECT_EQ(Count(rt, "DISConnected to master"), 0u);
    sim_.Advance(0.3);
    EXPECT_EQ(Count(rt, "DISConnected to master"), 1u);
    ASSERT_EQ(Boxes(rt).size(), 1u);
    EXPECT_EQ(Boxes(rt)[0]->txtMessage->text, "Reconnecting...");
    EXPECT_EQ(Boxes(rt)[0]->bgImage->color, LobbyOf(rt).disconnectBGColor);
    EXPECT_TRUE(rt.platform().keepScreenOn);
    sim_.Advance(5);
    size_t failures = Count(rt, "DISConnected to master");
    // About 6.2 seconds have passed by now. One attempt per second gives six failures, and the
    // lower bound of five allows for one that lands just after the check.
    EXPECT_GE(failures, 5u);
    EXPECT_LE(failures, 6u);
    EXPECT_EQ(Boxes(rt).size(), 1u) << "one box however many disconnections";
    sim_.relay().SetDown(false);
    ASSERT_TRUE(sim_.RunUntil([&] { return Network::Of(rt).InLobby(); }, 3));
    sim_.Step();
    EXPECT_TRUE(Boxes(rt).empty());
    EXPECT_TRUE(Network::Of(rt).automaticallySyncScene());
    EXPECT_EQ(Count(rt, "Connected to master"), 1u);
    EXPECT_EQ(Count(rt, "Connected to Lobby"), 1u);
    // Connected: no more attempts.
    sim_.Advance(3);
    // Three seconds would hold about three more attempts, so a retry left running after the
    // connection would raise this count.
    EXPECT_EQ(Count(rt, "Connected to master"), 1u);
}

TEST_F(Lobby, LosingTheLinkInARoomGoesBackToTheMenuAndTheLobby) {
    Runtime& ann = Add("Ann");
    Runtime& ben = Add("Ben");
    ASSERT_TRUE(
        sim_.RunUntil([&] { return Network::Of(ann).InLobby() && Network::Of(ben).InLobby(); }));
    {
        Runtime::Scope scope(ann);
        Network::Of(ann).CreateRoom("room", {});
    }
    ASSERT_TRUE(sim_.RunUntil([&] { return Network::Of(ann).InRoom(); }));
    {
        Runtime::Scope scope(ben);
        Network::Of(ben).JoinRoom("room");
    }
    ASSERT_TRUE(sim_.RunUntil([&] { return Network::Of(ben).InRoom(); }));
    {
        Runtime::Scope scope(ann);
        GameEngine::instance->get()->ShowRoomOptions();
    }
    // Ben never asks for the waiting room himself; the master client's scene change takes him
    // there.
    ASSERT_TRUE(sim_.RunUntil([&] { return ben.activeScene() == "RoomOptions"; }));
    // Kept to compare with the instance found after the menu has loaded a second time.
    NetworkLobby* first = &LobbyOf(ben);

    // Ends both links while the clients are in a room. They must be back in the menu within one
    // second, each with a single box.
    sim_.relay().Restart();
    ASSERT_TRUE(sim_.RunUntil(
        [&] { return ann.activeScene() == "Menu" && ben.activeScene() == "Menu"; }, 1));
    for (Runtime* rt : {&ann, &ben}) {
        EXPECT_EQ(Boxes(*rt).size(), 1u);
        EXPECT_TRUE(rt->log().Contains("Back to menu"));
    }
    ASSERT_TRUE(
        sim_.RunUntil([&] { return Network::Of(ann).InLobby() && Network::Of(ben).InLobby(); }, 3));
    sim_.Step();
    for (Runtime* rt : {&ann, &ben}) {
        EXPECT_FALSE(Network::Of(*rt).InRoom());
        EXPECT_TRUE(Boxes(*rt).empty());
    }
    // The menu loaded again: its new copy of the connection owner removed itself.
    EXPECT_EQ(&LobbyOf(ben), first);
    EXPECT_EQ(ben.FindObjectsOfType<NetworkLobby>().size(), 1u);
}

TEST_F(Lobby, LosingTheLinkInTheMenuStaysThere) {
    Runtime& rt = Add("Ann");
    ASSERT_TRUE(sim_.RunUntil([&] { return Network::Of(rt).InLobby(); }));
    sim_.relay().SetDown(true);
    sim_.Advance(0.5);
    EXPECT_EQ(rt.activeScene(), "Menu");
    EXPECT_FALSE(rt.log().Contains("Back to menu"));
    EXPECT_EQ(Boxes(rt).size(), 1u);
    // The box's OK button removes it; the next disconnection shows a new one.
    Boxes(rt)[0]->gameObject().GetComponentInChildren<Button>()->Click();
    // Longer than the one-second retry interval, so another attempt fails in this time and has to
    // bring up a new box.
    sim_.Advance(1.2);
    EXPECT_EQ(Boxes(rt).size(), 1u);
}

TEST_F(Lobby, SecondMenuLoadKeepsTheFirstObjectsAndTheirBoxes) {
    Runtime& rt = Add("Ann");
    ASSERT_TRUE(sim_.RunUntil([&] { return Network::Of(rt).InLobby(); }));
    GameEngine* engine = nullptr;
    {
        Runtime::Scope scope(rt);
        engine = GameEngine::instance->get();
        // Values a fresh GameEngine would not be expected to carry. If the second menu load
        // replaced the first object, the checks below would find its own settings instead.
        engine->MaxRoundScore = 1500;
        engine->DrawingTime = 80;
        engine->lang = "FR";
        LobbyOf(rt).ShowInfoMessage("Name taken");
        rt.LoadScene("Menu");
    }
    sim_.Advance(0.5);
    Runtime::Scope scope(rt);
    EXPECT_EQ(GameEngine::instance->get(), engine);
    EXPECT_EQ(rt.FindObjectsOfType<GameEngine>().size(), 1u);
    EXPECT_EQ(engine->MaxRoundScore, 1500);
    EXPECT_EQ(engine->DrawingTime, 80);
    EXPECT_EQ(engine->lang, "FR");
    ASSERT_EQ(Boxes(rt).size(), 1u);
    EXPECT_EQ(Boxes(rt)[0]->txtMessage->text, "Name taken");
    // Started while connected, the copy would only have joined the lobby: one connection.
    EXPECT_EQ(sim_.relay().connections(), 1u);
}

TEST_F(Lobby, TheWordChoicePanelLivesOnThePopUpLayer) {
    Runtime& rt = Add("Ann");
    sim_.Step();
    Runtime::Scope scope(rt);
    NetworkLobby& lobby = LobbyOf(rt);
    lobby.PickArandomWord();  // no panel: nothing happens
    lobby.ShowPickAWord({"a", "b", "c", "d"}, {1, 2, 3, 4});
    ASSERT_TRUE(lobby.clone);
    EXPECT_EQ(lobby.clone->gameObject().parent(), lobby.infoMessageParent.get());
    lobby.PickArandomWord();
    EXPECT_TRUE(lobby.clone->choiceMade());
    // Four words are offered, but the automatic choice has to fall on index 0, 1 or 2.
    EXPECT_LT(lobby.clone->choiceIndex(), 3);
    // The panel goes away about a second after the choice. The clone reference then tests false,
    // because it does not keep its object alive.
    sim_.Advance(1.1);
    EXPECT_FALSE(lobby.clone);
}

TEST_F(Lobby, NetworkControllerJoinsARandomRoom) {
    // This client is added without any scenes, so the controller created here is what has to
    // connect and join.
    Runtime& rt = sim_.AddClient("Ann");
    {
        Runtime::Scope scope(rt);
        rt.CreateObject("Controller").AddComponent<NetworkController>();
    }
    ASSERT_TRUE(sim_.RunUntil([&] { return rt.log().Contains("Connecting to server!"); }, 1));
    ASSERT_TRUE(sim_.RunUntil([&] {
        // rfind with position 0 matches only at the start of the line, which leaves the rest of
        // the message free to vary.
        for (const auto& l : rt.log().lines())
            if (l.rfind("We are now connected to the masterclient ", 0) == 0) return true;
        return false;
    }));
}

}  // namespace
}  // namespace pendrix
