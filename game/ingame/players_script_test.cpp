// The standings: ranks from the scores (stable for ties), the slide to each rank's position, and
// entries that are left alone.
#include <gtest/gtest.h>

#include <map>

#include "ingame/friend_script.h"
#include "ingame/players_script.h"
#include "platform/toolkit.h"

namespace pendrix {
namespace {

class StandingsTest : public ::testing::Test {
  protected:
    StandingsTest() {
        runtime = std::make_unique<Runtime>(RuntimeOptions::Simulated(clock));
        // Keeps this runtime current between frames too, so class-wide references resolve while a
        // test calls the code directly.
        scope = std::make_unique<Runtime::Scope>(*runtime);
        GameObject& row = runtime->CreateObject("Players");
        standings = &row.AddComponent<PlayersScript>();
        // Entries for actors 11..15, standing at positions 0..4 as the scene places them.
        for (int i = 0; i < 5; ++i) {
            GameObject& object = runtime->CreateObject("Friend", &row);
            // The height of 278 lets a test notice a slide that disturbs y.
            object.localPosition = {standings->rankPositions[i], 278, 0};
            auto& entry = object.AddComponent<FriendScript>();
            entry.userIndex = 11 + i;
            auto& slide = object.AddComponent<TweenPosition>();
            slide.duration = 0.4f;
            // Both ends start at the entry's own place, because AnimatePosition later replaces
            // only their x.
            slide.from = slide.to = object.localPosition;
            entry.positionTween = &slide;
            standings->friendScripts.emplace_back(&entry);
        }
        // Components added outside a build wait for a flush; this one runs their Awake before the
        // test body begins.
        runtime->FlushPendingAwake();
    }

    // Dereferences the lookup unchecked, so the actor must be one of 11 to 15.
    FriendScript& Entry(int actor) { return *standings->GetFriendScript(actor); }
    float X(int actor) { return Entry(actor).gameObject().localPosition.x; }
    // Sixty frames make one second, well past the 0.4 second slide.
    void Settle() {
        for (int i = 0; i < 60; ++i) {
            clock->Advance(1.0 / 60);
            runtime->Frame();
        }
    }

    std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<Runtime::Scope> scope;
    PlayersScript* standings = nullptr;
};

TEST_F(StandingsTest, RanksFollowScoresWithTiesInSearchOrder) {
    struct Case {
        const char* what;
        std::vector<PlayerScore> list;
        std::map<int, int> ranks;  // actor -> rank
    };
    // The order of each list stands in for the order of the tag search, which decides ties: 12 and
    // 13 both have 400, and whichever is listed first gets rank 2.
    const Case cases[] = {
        {"start of a game: all at 0, search order",
         {{13, "c", 0}, {11, "a", 0}, {12, "b", 0}},
         {{13, 1}, {11, 2}, {12, 3}}},
        {"equal totals: the one found first ranks better",
         {{11, "a", 1000}, {12, "b", 400}, {13, "c", 400}},
         {{11, 1}, {12, 2}, {13, 3}}},
        {"equal totals found the other way round",
         {{13, "c", 400}, {11, "a", 1000}, {12, "b", 400}},
         {{11, 1}, {13, 2}, {12, 3}}},
        {"an actor without an entry takes no rank; the rest move up",
         {{99, "gone", 900}, {12, "b", 300}, {11, "a", 200}},
         {{12, 1}, {11, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a rank left by the previous case cannot satisfy this one. Positions
        // carry over, so each case slides from wherever the last one ended.
        for (auto& entry : standings->friendScripts)
            entry->rank = 0;
        standings->SortRanks(c.list);
        for (auto [actor, rank] : c.ranks)
            EXPECT_EQ(Entry(actor).rank, rank) << "actor " << actor;
        // Ranks are set at once, but positions are reached only after the slides have run.
        Settle();
        for (auto [actor, rank] : c.ranks)
            EXPECT_EQ(X(actor), standings->rankPositions[rank - 1]) << "actor " << actor;
    }
}

TEST_F(StandingsTest, EntriesSlideHorizontallyAndOnlyWhenOutOfPlace) {
    // 12 overtakes 11; 13 keeps third place, where it already stands.
    standings->SortRanks({{11, "a", 100}, {12, "b", 250}, {13, "c", 50}});
    TweenPosition& moving = *Entry(12).positionTween;
    TweenPosition& staying = *Entry(13).positionTween;
    EXPECT_TRUE(moving.isPlaying());
    // Actor 12 stood second at -220 and its 250 points beat 100, so it slides to -440; actor 13 is
    // already at 0, the place of rank 3.
    EXPECT_EQ(moving.from.x, standings->rankPositions[1]);
    EXPECT_EQ(moving.to.x, standings->rankPositions[0]);
    EXPECT_FALSE(staying.isPlaying());
    Settle();
    // The whole vector is compared to show that y stayed at 278.
    EXPECT_EQ(Entry(12).gameObject().localPosition, (Vec3{standings->rankPositions[0], 278, 0}));
    EXPECT_EQ(Entry(11).gameObject().localPosition, (Vec3{standings->rankPositions[1], 278, 0}));

    // The same standings again: nobody moves, no tween starts over.
    float progress = moving.progress();
    standings->SortRanks({{11, "a", 100}, {12, "b", 250}, {13, "c", 50}});
    for (int actor : {11, 12, 13})
        EXPECT_FALSE(Entry(actor).positionTween->isPlaying()) << "actor " << actor;
    EXPECT_EQ(moving.progress(), progress);
}

}  // namespace
}  // namespace pendrix
