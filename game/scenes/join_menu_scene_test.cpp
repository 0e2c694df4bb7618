// The stand-in menu of a window that sits down at the bots' table: it joins the named room once
// it exists, and only once by itself.
#include <gtest/gtest.h>

#include "platform/relay/relay_simulation.h"
#include "rooms/network_lobby.h"
#include "rooms/room_options_script.h"
#include "round/game_engine.h"
#include "scenes/join_menu_scene.h"

namespace pendrix {
namespace {

TEST(JoinMenu, JoinsTheNamedRoomOnceItExistsAndAfterwardsOnlyByItsButton) {
    RelaySimulation sim;
    auto client = [&](const std::string& name, const std::string& join) -> Runtime& {
        Runtime& rt = sim.AddClient(name, [join](Runtime& r) {
            // No web service here: the names stay those set below.
            r.settings().Set("api", "http://127.0.0.1:1/Pendrix/api");
            RegisterGameScenes(r, join);
        });
        Runtime::Scope scope(rt);
        rt.prefs().SetString("Username", name);
        rt.LoadScene(kMenuScene);
        return rt;
    };
    // A stranger's room is open; the named one is not there yet.
    Runtime& stranger = client("Sam", "");
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(stranger).InLobby(); }));
    {
        Runtime::Scope scope(stranger);
        NetworkLobby::lobby->get()->CreateRoom("Elsewhere", "EN", 1, 1000, 60);
    }
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(stranger).InRoom(); }));
    Runtime& window = client("Pat", "Den");
    Runtime& host = client("Hal", "");
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(host).InLobby(); }));
    sim.Advance(5);
    EXPECT_FALSE(Network::Of(window).InRoom()) << "no room of that name yet, and no other one";
    {
        Runtime::Scope scope(window);
        EXPECT_EQ(window.FindObjectOfType<JoinMenuScript>()->txtStatus->text,
                  "There is no room named Den");
    }

    {
        Runtime::Scope scope(host);
        Network::Of(host).SetNickName("Hal");
        NetworkLobby::lobby->get()->CreateRoom("Den", "EN", 1, 1000, 60);
    }
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(window).InRoom(); }));
    EXPECT_EQ(Network::Of(window).CurrentRoom()->name, "Den");
    ASSERT_TRUE(sim.RunUntil([&] {
        Runtime::Scope scope(window);
        return RoomOptionsScript::instance->get() != nullptr;
    }));
    const NetPlayer* me = Network::Of(window).LocalPlayer();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->nickName, "Pat");

    // Back in the menu (as after a game): no join of its own, the button joins again.
    {
        Runtime::Scope scope(window);
        RoomOptionsScript::instance->get()->OnLeaveClicked();
    }
    ASSERT_TRUE(sim.RunUntil(
        [&] { return window.activeScene() == kMenuScene && Network::Of(window).InLobby(); }));
    sim.Advance(5);
    EXPECT_FALSE(Network::Of(window).InRoom());
    {
        Runtime::Scope scope(window);
        window.FindObjectOfType<JoinMenuScript>()->btnJoin->Click();
    }
    EXPECT_TRUE(sim.RunUntil([&] { return Network::Of(window).InRoom(); }));
}

}  // namespace
}  // namespace pendrix
