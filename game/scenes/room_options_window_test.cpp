// The scene "RoomOptions" in a real window (run under a virtual X server) with three players in
// the room: the screenshot is kept beside the test binary, and each of the names, the count and
// the settings is checked to be drawn in its place.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ingame/friend_button.h"
#include "platform/relay/relay_client.h"
#include "profile/profile_images.h"
#include "rooms/room_options_script.h"
#include "round/round_world.h"
#include "scenes/room_options_scene.h"
#include "scenes/window_testing.h"

namespace pendrix {
namespace {

using namespace window_testing;

// Players who each show the scene "RoomOptions", connected, with their profile pictures.
[[nodiscard]] bool SeatPlayers(RoundWorld& world, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        Runtime& rt = world.AddPlayer(name);
        With(rt, [&] { RegisterRoomOptionsScene(rt); });
    }
    if (!world.Connect()) return false;
    for (Runtime* rt : world.players())
        With(*rt, [&] { RoundWorld::Engine(*rt)->profileImages = MakeProfileImages(); });
    return true;
}

TEST(RoomOptionsWindow, ThreePlayersTheirCountAndTheSettings) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    RoundWorld world(0);
    // The third name is as long as a name may be, in the widest letters.
    ASSERT_TRUE(SeatPlayers(world, {"Ann", "Ben", "WWWWWWWWWWWWWWWWWWWWWWWW"}));
    Runtime& ann = *world.players().front();
    With(ann, [&] {
        GameEngine& engine = *RoundWorld::Engine(ann);
        engine.MaxRoundScore = 1500;
        engine.DrawingTime = 80;
        engine.lang = "FR";
    });
    ASSERT_TRUE(world.IntoRoom("Den")) << world.Logs();
    world.Advance(1);

    RoomOptionsScript& room = *With(ann, [] { return RoomOptionsScript::instance->get(); });
    std::vector<Label*> labels;
    std::vector<std::string> names;
    for (auto& entry : room.friendsList)
        if (entry->gameObject().activeInHierarchy()) {
            labels.push_back(entry->txtName.get());
            names.push_back(entry->txtName->text);
        }
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Ben", "WWWWWWWWWWWWWWWWWWWWWWWW"}));
    EXPECT_EQ(room.txtPlayersInroom->text, "3/5");
    EXPECT_EQ(room.txtMaxScore->text, "1500");
    EXPECT_EQ(room.txtDrawTime->text, "80");
    EXPECT_EQ(room.txtEn->text, "Fr");
    EXPECT_EQ(room.txtRoomName->text, "Den");
    EXPECT_TRUE(room.friendsList[0]->kingImg->activeInHierarchy()) << "the master's own crown";
    EXPECT_TRUE(room.btnPlay->interactable);
    for (Label* l : {room.txtPlayersInroom.get(), room.txtMaxScore.get(), room.txtDrawTime.get(),
                     room.txtEn.get(), room.txtRoomName.get()})
        labels.push_back(l);

    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(ann, &error);
    ASSERT_TRUE(window) << error;
    std::shared_ptr<Texture> shot =
        CaptureAndKeep(ann, *window, "tests/room_options_3_players.png");
    ASSERT_TRUE(shot);

    // Each text, taken away, leaves a change inside its own rect only: so it is drawn, and
    // drawn where it belongs.
    for (Label* label : labels) {
        Change change = WithoutText(ann, *window, *shot, *label);
        ASSERT_TRUE(change.captured);
        EXPECT_GT(change.inside, 20) << label->text << " is not drawn";
        EXPECT_EQ(change.outside, 0) << label->text;
    }
    window.reset();

    // Another player's screen says whom the room waits for; Escape, pressed in its window,
    // leaves the room as the leave button does.
    Runtime& ben = *world.players()[1];
    std::unique_ptr<SdlWindow> benWindow = OpenWindow(ben, &error);
    ASSERT_TRUE(benWindow) << error;
    RoomOptionsScript& benRoom = *With(ben, [] { return RoomOptionsScript::instance->get(); });
    world.Step();
    WaitingNote* note = With(ben, [&] { return ben.FindObjectOfType<WaitingNote>(); });
    ASSERT_TRUE(note);
    EXPECT_EQ(note->txtNote->text, "Waiting for Ann to start");
    EXPECT_FALSE(benRoom.btnPlay->gameObject().activeInHierarchy());
    // Clear of the chat field and of the leave button beside it.
    auto overlap = [](Rect a, Rect b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    InputField* chat = With(ben, [&] { return ben.FindObjectOfType<InputField>(); });
    ASSERT_TRUE(chat);
    EXPECT_FALSE(overlap(note->txtNote->WorldRect(), chat->WorldRect()));
    EXPECT_FALSE(overlap(note->txtNote->WorldRect(), benRoom.btnCancel->WorldRect()));
    ASSERT_TRUE(CaptureAndKeep(ben, *benWindow, "tests/room_options_waiting.png"));
    benWindow->PushKey(Key::Escape);
    ASSERT_TRUE(world.RunUntil([&] { return ben.activeScene() == "Menu"; }, 5));
    ASSERT_TRUE(world.RunUntil([&] { return Network::Of(ann).CurrentRoom()->playerCount() == 2; }));
}

// The room filler's countdown as the players see it: announced by a service beside the relay,
// shown on every screen in the players' card, counted down each second, gone when withdrawn.
TEST(RoomOptionsWindow, BotsJoinLineCountsDownUntilWithdrawn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    relay::RelaySettings settings;
    settings.serviceSecret = "filler-secret-0123456789";
    RoundWorld world(0, settings);
    ASSERT_TRUE(SeatPlayers(world, {"Ann", "Ben"}));
    ASSERT_TRUE(world.IntoRoom("Quiet")) << world.Logs();

    relay::ClientSettings cs;
    cs.address = "memory";
    relay::RelayClient filler(world.sim.relay().NewLink(), cs);
    std::vector<relay::ClientEvent> events;
    filler.Connect(world.sim.now());
    auto step = [&](double seconds) {
        for (double end = world.sim.now() + seconds; world.sim.now() < end;) {
            filler.Update(world.sim.now(), events);
            world.Step();
        }
    };
    step(0.5);
    ASSERT_TRUE(filler.connected());
    ASSERT_TRUE(filler.ServiceLogin(settings.serviceSecret));
    ASSERT_TRUE(filler.AnnounceBots("Quiet", 20));
    step(0.5);

    auto lines = [&] {
        std::vector<std::string> out;
        for (Runtime* rt : world.players())
            out.push_back(
                With(*rt, [&] { return rt->FindObjectOfType<WaitingNote>()->txtBots->text; }));
        return out;
    };
    EXPECT_EQ(lines(), (std::vector<std::string>{"Bots join in 20 s", "Bots join in 20 s"}));
    step(5);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Bots join in 15 s", "Bots join in 15 s"}));

    Runtime& ann = *world.players().front();
    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(ann, &error);
    ASSERT_TRUE(window) << error;
    std::shared_ptr<Texture> shot =
        CaptureAndKeep(ann, *window, "tests/room_options_bots_join.png");
    ASSERT_TRUE(shot);
    Label& line = *With(ann, [&] { return ann.FindObjectOfType<WaitingNote>()->txtBots.get(); });
    Change change = WithoutText(ann, *window, *shot, line);
    ASSERT_TRUE(change.captured);
    EXPECT_GT(change.inside, 20) << "the line is not drawn";
    EXPECT_EQ(change.outside, 0);
    window.reset();

    ASSERT_TRUE(filler.AnnounceBots("Quiet", 0));
    step(0.5);
    EXPECT_EQ(lines(), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace pendrix
