// The "BOT" tag in a real window (run under a virtual X server): a room of two bots that a person
// joins, seen by the person in the waiting room, on the game's panel and on the final scores.
// Screenshots beside the test binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "ingame/final_score_script.h"
#include "ingame/friend_button.h"
#include "ingame/friend_script.h"
#include "profile/rank_item_script.h"
#include "rooms/room_options_script.h"
#include "round/player_script.h"
#include "scenes/game_scene_testing.h"
#include "scenes/room_options_scene.h"
#include "scenes/window_testing.h"

namespace pendrix {
namespace {

using namespace game_scene_testing;
using namespace window_testing;

// The tags shown and hidden as the capture shows them: each shown tag's caption is drawn inside
// it, and each entry's name is still drawn inside its own place beside it.
struct Tagged {
    GameObject* badge;
    Label* name;
};

void ExpectTags(Runtime& rt, const char* file, const std::vector<Tagged>& entries,
                const std::set<std::string>& bots) {
    std::string error;
    std::unique_ptr<SdlWindow> window = OpenWindow(rt, &error);
    ASSERT_TRUE(window) << error;
    std::shared_ptr<Texture> shot = CaptureAndKeep(rt, *window, file);
    ASSERT_TRUE(shot);
    int shown = 0;
    for (const Tagged& entry : entries) {
        ASSERT_TRUE(entry.badge && entry.name);
        const bool bot = bots.count(entry.name->text) > 0;
        EXPECT_EQ(entry.badge->activeInHierarchy(), bot) << entry.name->text;
        if (!bot) continue;
        ++shown;
        Label* caption = entry.badge->GetComponentInChildren<Label>();
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->text, "BOT");
        for (Label* label : {caption, entry.name}) {
            Change change = WithoutText(rt, *window, *shot, *label);
            ASSERT_TRUE(change.captured);
            EXPECT_GT(change.inside, 20) << label->text << " is not drawn";
            EXPECT_EQ(change.outside, 0) << label->text << " runs out of its place";
        }
    }
    EXPECT_EQ(shown, static_cast<int>(bots.size()));
}

TEST(BotBadgeWindow, BotsWearTheTagInTheWaitingRoomThePanelAndTheFinalScores) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    RoundWorld world(0);
    // The bots are in the room with their player objects before the person comes: the person
    // learns what they are only when entering. One bot's name is as long as a name may be.
    const std::string longBot = "WWWWWWWWWWWWWWWWWWWWWWWW";
    const std::set<std::string> bots = {"Ann", longBot};
    int picture = 1;
    auto seat = [&](const std::string& name) {
        Runtime& rt = world.AddPlayer(name);
        With(rt, [&] {
            RegisterRoomOptionsScene(rt);
            RegisterGameScene(rt);
            if (bots.count(name)) PlayerScript::playsAsBot = true;
        });
        rt.prefs().SetInt("ProfileImageID", picture++);
        return &rt;
    };
    seat("Ann");
    seat(longBot);
    ASSERT_TRUE(world.Connect());
    for (Runtime* rt : world.players()) {
        GivePictures(*rt);
        GiveWords(*rt);
    }
    ASSERT_TRUE(world.IntoRoom("Den")) << world.Logs();
    world.Advance(3);
    Runtime& ben = *seat("Ben");
    ASSERT_TRUE(world.RunUntil([&] { return Network::Of(ben).InLobby(); }));
    GivePictures(ben);
    GiveWords(ben);
    With(ben, [&] { Network::Of(ben).JoinRoom("Den"); });
    ASSERT_TRUE(world.RunUntil([&] {
        auto objects = With(ben, [&] { return FindPlayerObjects(ben); });
        return objects.size() == 3 &&
               std::all_of(objects.begin(), objects.end(), [](GameObject* o) {
                   return !o->GetComponent<PlayerScript>()->userID.empty();
               });
    })) << world.Logs();
    world.Advance(1);

    RoomOptionsScript& room = *With(ben, [] { return RoomOptionsScript::instance->get(); });
    std::vector<Tagged> rows;
    for (auto& entry : room.friendsList)
        if (entry->gameObject().activeInHierarchy())
            rows.push_back({entry->botBadge.get(), entry->txtName.get()});
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(ExpectTags(ben, "tests/bot_badge_waiting_room.png", rows, bots));

    ASSERT_TRUE(world.StartGame(1000, 60)) << world.Logs();
    world.Advance(3);
    GameScript& game = *RoundWorld::Game(ben);
    std::vector<Tagged> entries;
    for (auto& entry : game.friendScripts)
        if (entry && entry->gameObject().activeInHierarchy() && entry->playerScript)
            entries.push_back({entry->botBadge.get(), entry->txtUsername.get()});
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(ExpectTags(ben, "tests/bot_badge_panel.png", entries, bots));

    int points = 1000;
    for (Runtime* rt : world.players()) {
        world.SetScore(*rt, points);
        points -= 150;
    }
    world.Advance(0.5);
    With(ben, [&] { game.CheckIfRoundEnded(); });
    world.Advance(4);
    ASSERT_EQ(FinalRows(ben).size(), 3u);
    std::vector<Tagged> ranks;
    for (auto& row : game.finalScoreScript->rankItems)
        if (row && row->activeSelf()) {
            auto* item = row->GetComponent<RankItemScript>();
            ranks.push_back({item->botBadge.get(), item->txtName.get()});
        }
    ASSERT_NO_FATAL_FAILURE(ExpectTags(ben, "tests/bot_badge_final.png", ranks, bots));
}

}  // namespace
}  // namespace pendrix
