// Live drawing between the clients of a room: the artist's strokes, fills, undos and clears
// painted on the guessers' pictures as they happen, the picture texts that repair them, and the
// hostile batches nobody paints. Real client runtimes and the real relay core in memory.
#include "drawing/live_strokes.h"

#include <gtest/gtest.h>

#include "drawing/brush.h"
#include "drawing/drawing_room_testing.h"
#include "text/base64.h"

namespace pendrix {
namespace {

class LiveTest : public drawing_testing::DrawingRoom {
  protected:
    LiveTest() : DrawingRoom(false, true) {}

    // The artist is client 0; its first picture (the clear canvas) has reached the others.
    void SetUp() override {
        MakeArtist(0);
        sim_.Advance(1);
        ASSERT_EQ(Shown(1), 1u);
        ASSERT_TRUE(ShowsCanvasOf(1, 0));
    }
    const StrokePainter& painter(int i) { return of(i).live->painter(); }
    // A stroke through the points, one pointer step a frame, then the release.
    void Draw(int i, const std::vector<Vec2>& points) {
        Input& input = client(i).input();
        for (Vec2 p : points) {
            input.SetPointer(client(i).screen().WorldToScreen(p), true);
            sim_.Step();
        }
        input.SetPointer(client(i).screen().WorldToScreen(points.back()), false);
        sim_.Step();
    }
    // Long enough for one batch interval, the relay and a frame of painting.
    bool BothShowTheCanvas() {
        return sim_.RunUntil([&] { return ShowsCanvasOf(1, 0) && ShowsCanvasOf(2, 0); }, 0.3);
    }
    void SendFrom(int i, NetArgs args) {
        of(i).live->GetComponent<NetworkView>()->RPC("RPCDrawStrokes", RpcTarget::Others,
                                                     std::move(args));
    }
};

TEST_F(LiveTest, StrokesShowAsTheyAreDrawnAndThePictureTextFindsThemRight) {
    const double started = sim_.now();
    Draw(0, {{-200, 0}, {-150, 30}, {-90, 10}, {0, 60}});
    EXPECT_TRUE(BothShowTheCanvas()) << "the strokes, pixel for pixel";
    EXPECT_LT(sim_.now() - started, 0.5);
    EXPECT_EQ(Sent(0), 1u) << "before any picture text carried them";

    // Colours and widths change in the middle of a turn.
    {
        Runtime::Scope scope(client(0));
        Drawable::Pen_Colour = Color{0.1f, 0.6f, 0.2f, 1};
        Drawable::Pen_Width = 6;
    }
    Draw(0, {{100, -100}, {100, 100}, {300, 120}});
    EXPECT_TRUE(BothShowTheCanvas());

    sim_.Advance(3.5);
    EXPECT_EQ(Sent(0), 2u);
    for (int j : {1, 2}) {
        EXPECT_TRUE(ShowsCanvasOf(j, 0));
        EXPECT_GE(painter(j).stats().picturesMatched, 1u) << j;
        EXPECT_EQ(painter(j).stats().picturesRepaired, 0u) << j;
        EXPECT_EQ(painter(j).stats().opsDropped, 0u) << j;
    }
}

TEST_F(LiveTest, FillUndoAndClearAreLiveToo) {
    Drawable& canvas = *of(0).canvas;
    // A closed box, then a fill inside it.
    Draw(0, {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}, {-100, -100}});
    ASSERT_TRUE(BothShowTheCanvas());
    {
        Runtime::Scope scope(client(0));
        Drawable::Pen_Colour = Color{0.9f, 0.2f, 0.2f, 1};
        canvas.SetFillBrush();
    }
    Draw(0, {{0, 0}});
    ASSERT_TRUE(BothShowTheCanvas()) << "the fill";
    const Color32 inside = canvas.drawable_texture->GetPixel(kCanvasWidth / 2, kCanvasHeight / 2);
    ASSERT_EQ(inside, ToColor32(Color{0.9f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(canvas.drawable_texture->GetPixel(2, 2), ToColor32(kCanvasResetColour))
        << "the outside stays white";

    auto step = [&](const char* what, auto action) {
        {
            Runtime::Scope scope(client(0));
            action();
        }
        EXPECT_TRUE(BothShowTheCanvas()) << what;
    };
    step("undo of the fill", [&] { EXPECT_TRUE(canvas.Undo()); });
    step("the clear", [&] { canvas.ClearDrawing(); });
    step("undo of the clear: the box is back", [&] { EXPECT_TRUE(canvas.Undo()); });
    step("undo of the box", [&] { EXPECT_TRUE(canvas.Undo()); });
    EXPECT_FALSE(canvas.Undo()) << "nothing left to undo";

    sim_.Advance(3.5);
    for (int j : {1, 2}) {
        EXPECT_TRUE(ShowsCanvasOf(j, 0));
        EXPECT_EQ(painter(j).stats().picturesRepaired, 0u);
    }
}

TEST_F(LiveTest, UndoGoesBackAFewLevelsOnEveryCanvas) {
    for (int k = 0; k < 7; ++k)
        Draw(0, {{-300.0f + 80 * k, -50}, {-300.0f + 80 * k, 50}});
    ASSERT_TRUE(BothShowTheCanvas());
    Drawable& canvas = *of(0).canvas;
    int undone = 0;
    {
        Runtime::Scope scope(client(0));
        while (canvas.Undo())
            ++undone;
    }
    EXPECT_EQ(undone, static_cast<int>(kUndoLevels));
    EXPECT_TRUE(BothShowTheCanvas()) << "the two oldest strokes stay, on every canvas";
    EXPECT_NE(canvas.drawable_texture->GetPixel(kCanvasWidth / 2 - 300, kCanvasHeight / 2),
              ToColor32(kCanvasResetColour));
}

TEST_F(LiveTest, ThePictureTextRepairsStrokesDroppedOnPurpose) {
    // Client 1 loses a stroke: its batches are refused while it is drawn.
    of(1).live->acceptsStrokesFrom = [](int) { return false; };
    Draw(0, {{-200, -50}, {200, 50}});
    sim_.Advance(0.2);
    ASSERT_TRUE(ShowsCanvasOf(2, 0));
    ASSERT_FALSE(ShowsCanvasOf(1, 0));
    of(1).live->acceptsStrokesFrom = [this](int sender) { return sender == actor(0); };
    Draw(0, {{-200, 100}, {200, 100}});
    sim_.Advance(0.2);
    EXPECT_FALSE(ShowsCanvasOf(1, 0)) << "the later stroke shows, the lost one does not";
    EXPECT_GE(painter(1).stats().gaps, 1u);
    ASSERT_TRUE(sim_.RunUntil([&] { return ShowsCanvasOf(1, 0); }, 3.5))
        << "the next picture text repairs it";
    EXPECT_EQ(painter(1).stats().picturesUncompared, 1u) << "a canvas with a gap is not compared";

    // A canvas painted wrong without any gap (pixels changed under it): the picture text finds
    // the difference and puts the artist's pixels back.
    const size_t repairs = Count(1, "the picture text repaired");
    {
        auto pixels = of(1).view->sprite->texture->pixels();
        std::fill(pixels.begin(), pixels.begin() + 500, Color32{1, 2, 3, 255});
    }
    Draw(0, {{-250, -150}, {250, -150}});
    ASSERT_TRUE(
        sim_.RunUntil([&] { return Count(1, "the picture text repaired") > repairs; }, 3.5));
    EXPECT_EQ(painter(1).stats().picturesRepaired, 1u);
    EXPECT_EQ(painter(1).stats().lastRepairPixels, 500);
    EXPECT_TRUE(ShowsCanvasOf(1, 0));
    EXPECT_EQ(painter(2).stats().picturesRepaired, 0u);
}

// A player who joins in the middle of a turn saw neither the turn's start nor its first
// strokes: the next picture text gives it the canvas, and the strokes after it go on live.
TEST_F(LiveTest, ALateJoinerStartsFromThePictureTextAndThenWatchesLive) {
    Draw(0, {{-200, 0}, {0, 60}});
    ASSERT_TRUE(BothShowTheCanvas());
    AddClient("d");
    const int late = 3;
    Draw(0, {{100, -100}, {250, -50}});
    ASSERT_TRUE(sim_.RunUntil([&] { return ShowsCanvasOf(late, 0); }, 3.5));
    EXPECT_EQ(Shown(late), 1u) << "the picture text brought it";

    Draw(0, {{-300, -150}, {300, -150}});
    EXPECT_TRUE(sim_.RunUntil([&] { return ShowsCanvasOf(late, 0); }, 0.3));
    EXPECT_EQ(Shown(late), 1u) << "the strokes brought this one";
    EXPECT_EQ(painter(late).stats().picturesRepaired, 0u);
}

// A player who comes in while the artist rests has no stroke and no changed picture to wait
// for: the artist's next pass still gives it the canvas.
TEST_F(LiveTest, ALateJoinerGetsTheCanvasWhileTheArtistDrawsNothingMore) {
    Draw(0, {{-200, 0}, {0, 60}});
    ASSERT_TRUE(BothShowTheCanvas());
    sim_.Advance(7);  // the passes that carried the last strokes are over
    AddClient("d");
    const int late = 3;
    EXPECT_TRUE(sim_.RunUntil([&] { return ShowsCanvasOf(late, 0); }, 3.5));
    EXPECT_EQ(Shown(late), 1u);
}

TEST_F(LiveTest, OnlyTheArtistsWellFormedBatchesArePainted) {
    const std::vector<StrokeOp> blackout = {
        {.kind = StrokeOpKind::Step},
        {.kind = StrokeOpKind::Fill, .x = 5, .y = 5, .colour = {0, 0, 0, 255}},
    };
    const std::string batch = EncodeStrokeBatch(blackout, {kCanvasWidth, kCanvasHeight});
    // From a guesser, to everybody: the other guesser and the artist refuse it.
    SendFrom(2, {int32_t{0}, batch});
    // From the artist, but malformed.
    SendFrom(0, {int32_t{1000}, std::string("not a batch")});
    SendFrom(0, {int32_t{1000}});
    SendFrom(0, {std::string("1000"), batch});
    SendFrom(0, {int32_t{-4}, batch});
    SendFrom(0, {int32_t{1000}, text::Base64Encode(std::vector<uint8_t>{1, 6, 5, 0, 5})});
    sim_.Advance(0.5);
    EXPECT_TRUE(ShowsCanvasOf(1, 0));
    EXPECT_TRUE(ShowsCanvasOf(2, 0)) << "its own batch is not sent back to it";
    const std::string who = "RPCDrawStrokes from actor " + std::to_string(actor(2));
    EXPECT_EQ(Count(1, who + ", who is not drawing"), 1u);
    EXPECT_EQ(Count(0, who + " while this client draws"), 1u);
    EXPECT_EQ(Count(1, "RPCDrawStrokes: stroke batch is not Base64"), 1u);
    EXPECT_EQ(
        Count(1, "Ignored RPCDrawStrokes from " + std::to_string(actor(0)) + ": bad arguments"),
        2u);
    EXPECT_EQ(Count(1, "RPCDrawStrokes with a negative number"), 1u);
    EXPECT_EQ(Count(1, "RPCDrawStrokes: stroke batch cut short"), 1u);

    // A real batch of the artist, then one numbered before it: the replay is refused.
    SendFrom(0, {int32_t{2000}, batch});
    sim_.Advance(0.2);
    EXPECT_EQ(of(1).view->sprite->texture->GetPixel(9, 9), (Color32{0, 0, 0, 255}));
    SendFrom(0, {int32_t{1990}, batch});
    sim_.Advance(0.2);
    EXPECT_EQ(Count(1, "RPCDrawStrokes: a batch numbered before the last one"), 1u);
}

// A flood at the bound: full batches of the widest lines across the whole canvas, each line
// hundreds of times a hand's. A guesser paints them within its budget per frame, drops what
// waits too long, refuses what passes the rate, and the next picture text repairs the canvas.
TEST_F(LiveTest, AFloodIsPaintedWithinTheBudgetAndTheRestWaitsForThePicture) {
    std::vector<StrokeOp> lines;
    for (size_t k = 0; k < kMaxOpsPerBatch; ++k)
        lines.push_back({.kind = k % 2 ? StrokeOpKind::Line : StrokeOpKind::Dot,
                         .x = static_cast<int16_t>(k % 2 ? kCanvasWidth : 0),
                         .y = static_cast<int16_t>(k % 4 < 2 ? 0 : kCanvasHeight),
                         .colour = {static_cast<uint8_t>(k), 0, 0, 255},
                         .width = kMaxBrushWidth});
    const std::string batch = EncodeStrokeBatch(lines, {kCanvasWidth, kCanvasHeight});
    uint32_t seq = of(0).live->nextSeq() + 10;
    for (int b = 0; b < 30; ++b, seq += kMaxOpsPerBatch)
        SendFrom(0, {static_cast<int32_t>(seq), batch});
    sim_.Step();
    // Each line costs (1174 stamps of 33 x 33 pixels) about 1.3 million writes: a frame paints
    // up to its budget and at most one line more.
    const int64_t line = StrokeCost({0, 0}, {kCanvasWidth, 0}, kMaxBrushWidth);
    for (int f = 0; f < 10; ++f) {
        sim_.Step();
        EXPECT_GT(painter(1).stats().lastPaintCost, 0) << "frame " << f;
        EXPECT_LE(painter(1).stats().lastPaintCost, of(1).live->paintBudget + line)
            << "frame " << f;
    }
    sim_.Advance(1);
    EXPECT_GT(painter(1).stats().opsDropped, 0u);
    EXPECT_FALSE(painter(1).pending());
    EXPECT_GE(Count(1, "RPCDrawStrokes: more strokes than a hand draws"), 1u);

    Draw(0, {{-100, 0}, {100, 0}});
    ASSERT_TRUE(sim_.RunUntil([&] { return ShowsCanvasOf(1, 0) && ShowsCanvasOf(2, 0); }, 3.5))
        << "the next picture text repairs both guessers";
}

}  // namespace
}  // namespace pendrix
