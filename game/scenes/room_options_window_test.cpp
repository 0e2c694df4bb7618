// The scene "RoomOptions" in a real window (run under a virtual X server) with three players in
// the room: the screenshot is kept beside the test binary, and each of the names, the count and
// the settings is checked to be drawn in its place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ingame/friend_button.h"
#include "platform/relay/relay_client.h"
#include "platform/sdl/sdl_window.h"
#include "profile/profile_images.h"
#include "rooms/room_options_script.h"
#include "round/round_world.h"
#include "scenes/room_options_scene.h"

namespace pendrix {
namespace {

int Distance(Color32 a, Color32 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

void Keep(const Texture& shot, const char* file) {
    std::vector<uint8_t> png = EncodePNG(shot);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Pixels of two captures that differ, inside and outside a world rect.
struct Change {
    int inside = 0;
    int outside = 0;
};

Change Compare(Runtime& rt, const Texture& a, const Texture& b, Rect world) {
    Vec2 lo = rt.screen().WorldToScreen({world.x, world.y});
    Vec2 hi = rt.screen().WorldToScreen({world.x + world.width, world.y + world.height});
    Change change;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (Distance(a.GetPixel(x, y), b.GetPixel(x, y)) < 40) continue;
            bool in = x >= lo.x - 1 && x <= hi.x + 1 && y >= lo.y - 1 && y <= hi.y + 1;
            ++(in ? change.inside : change.outside);
        }
    return change;
}

TEST(RoomOptionsWindow, ThreePlayersTheirCountAndTheSettings) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    RoundWorld world(0);
    for (const char* name : {"Ann", "Ben", "Cid"}) {
        Runtime& rt = world.AddPlayer(name);
        With(rt, [&] { RegisterRoomOptionsScene(rt); });
    }
    ASSERT_TRUE(world.Connect());
    Runtime& ann = *world.players().front();
    for (Runtime* rt : world.players())
        With(*rt, [&] { RoundWorld::Engine(*rt)->profileImages = MakeProfileImages(); });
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
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Ben", "Cid"}));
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

    WindowOptions options;
    options.vsync = false;
    std::string error;
    std::unique_ptr<SdlWindow> window =
        With(ann, [&] { return SdlWindow::Open(ann, options, &error); });
    ASSERT_TRUE(window) << error;
    std::shared_ptr<Texture> shot = With(ann, [&] { return window->Capture(); });
    ASSERT_TRUE(shot);
    Keep(*shot, "tests/room_options_3_players.png");

    // Each text, taken away, leaves a change inside its own rect only: so it is drawn, and
    // drawn where it belongs.
    for (Label* label : labels) {
        std::string text = label->text;
        label->text.clear();
        std::shared_ptr<Texture> without = With(ann, [&] { return window->Capture(); });
        label->text = text;
        ASSERT_TRUE(without);
        Change change = Compare(ann, *shot, *without, label->WorldRect());
        EXPECT_GT(change.inside, 20) << text << " is not drawn";
        EXPECT_EQ(change.outside, 0) << text;
    }
    window.reset();

    // Another player's screen says whom the room waits for; Escape, pressed in its window,
    // leaves the room as the leave button does.
    Runtime& ben = *world.players()[1];
    std::unique_ptr<SdlWindow> benWindow =
        With(ben, [&] { return SdlWindow::Open(ben, options, &error); });
    ASSERT_TRUE(benWindow) << error;
    RoomOptionsScript& benRoom = *With(ben, [] { return RoomOptionsScript::instance->get(); });
    world.Step();
    WaitingNote* note = With(ben, [&] { return ben.FindObjectOfType<WaitingNote>(); });
    ASSERT_TRUE(note);
    EXPECT_EQ(note->txtNote->text, "Waiting for Ann to start");
    EXPECT_FALSE(benRoom.btnPlay->gameObject().activeInHierarchy());
    std::shared_ptr<Texture> waiting = With(ben, [&] { return benWindow->Capture(); });
    ASSERT_TRUE(waiting);
    Keep(*waiting, "tests/room_options_waiting.png");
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
    for (const char* name : {"Ann", "Ben"}) {
        Runtime& rt = world.AddPlayer(name);
        With(rt, [&] { RegisterRoomOptionsScene(rt); });
    }
    ASSERT_TRUE(world.Connect());
    for (Runtime* rt : world.players())
        With(*rt, [&] { RoundWorld::Engine(*rt)->profileImages = MakeProfileImages(); });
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
    WindowOptions options;
    options.vsync = false;
    std::string error;
    std::unique_ptr<SdlWindow> window =
        With(ann, [&] { return SdlWindow::Open(ann, options, &error); });
    ASSERT_TRUE(window) << error;
    std::shared_ptr<Texture> shot = With(ann, [&] { return window->Capture(); });
    ASSERT_TRUE(shot);
    Keep(*shot, "tests/room_options_bots_join.png");
    Label& line = *With(ann, [&] { return ann.FindObjectOfType<WaitingNote>()->txtBots.get(); });
    line.text.clear();
    std::shared_ptr<Texture> without = With(ann, [&] { return window->Capture(); });
    ASSERT_TRUE(without);
    line.text = "Bots join in 15 s";
    Change change = Compare(ann, *shot, *without, line.WorldRect());
    EXPECT_GT(change.inside, 20) << "the line is not drawn";
    EXPECT_EQ(change.outside, 0);
    window.reset();

    ASSERT_TRUE(filler.AnnounceBots("Quiet", 0));
    step(0.5);
    EXPECT_EQ(lines(), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace pendrix
