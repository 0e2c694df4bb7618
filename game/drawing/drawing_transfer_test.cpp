// The picture transfer between clients of a room: real client runtimes and the real relay core
// in memory, on one simulated clock.
#include "drawing/drawing_transfer.h"

#include <gtest/gtest.h>

#include "drawing/drawing_room_testing.h"

namespace pendrix {
namespace {

using TransferTest = drawing_testing::DrawingRoom;

TEST_F(TransferTest, IdleCanvasIsSentOnceAndAChangeArrivesWithinAPass) {
    MakeArtist(0);
    // Ten seconds hold passes at about 0, 3, 6 and 9 seconds, and the last three find the text
    // unchanged.
    sim_.Advance(10);
    EXPECT_EQ(Sent(0), 1u) << "the first pass always sends; the idle canvas never again";
    EXPECT_EQ(Shown(1), 1u);
    EXPECT_EQ(Shown(2), 1u);
    EXPECT_EQ(Shown(0), 0u) << "the artist never receives its own picture";
    EXPECT_TRUE(ShowsCanvasOf(1, 0));

    Stroke(0, {-100, 0}, {120, 40});
    // Taken after the release frame, so the wait is measured from the finished stroke. It is at
    // most one pass of 3 seconds, plus 0.05 for the frames in which the picture travels.
    const double drawnAt = sim_.now();
    ASSERT_FALSE(ShowsCanvasOf(1, 0));
    ASSERT_TRUE(sim_.RunUntil([&] { return ShowsCanvasOf(1, 0) && ShowsCanvasOf(2, 0); }, 5));
    EXPECT_LE(sim_.now() - drawnAt, 3.0 + 0.05);
    EXPECT_EQ(Sent(0), 2u);
    EXPECT_EQ(Shown(0), 0u);
    // The received picture is shown at the canvas's scale, in the view.
    EXPECT_EQ(of(1).view->sprite, of(1).transfer->sprite);
    EXPECT_EQ(of(1).view->sprite->pixelsPerUnit, 1.0f);
}

TEST_F(TransferTest, FormerArtistStopsAfterOneMorePassAndTheNextArtistSends) {
    MakeArtist(0);
    Stroke(0, {0, 0}, {50, 0});
    sim_.Advance(4);
    ASSERT_EQ(Sent(0), 2u);
    // A weak pointer, so the test does not itself keep the picture alive. Client 2 guesses in both
    // turns, so its picture is replaced by the next artist's.
    std::weak_ptr<Texture> firstPicture = of(2).transfer->text;

    MakeArtist(1);
    Stroke(0, {0, 100}, {50, 100});  // too late: no longer the artist
    Stroke(1, {0, -100}, {80, -100});
    // Client 0 last passed at about 3 seconds, so its closing pass at 6 falls within this wait.
    // Client 1 starts at about 4 and passes again at about 7.
    sim_.Advance(4);
    EXPECT_FALSE(of(0).transfer->isUpdatingImage);
    EXPECT_EQ(Sent(0), 2u) << "the last pass sends nothing and ends the task";
    EXPECT_TRUE(of(1).transfer->isUpdatingImage);
    EXPECT_EQ(Sent(1), 2u) << "its first pass at once, its stroke at the next";
    EXPECT_TRUE(ShowsCanvasOf(0, 1));
    EXPECT_TRUE(ShowsCanvasOf(2, 1));
    EXPECT_TRUE(firstPicture.expired()) << "the previous picture is freed when the next arrives";
}

TEST_F(TransferTest, PicturesThatDoNotDecodeOrComeFromAnotherPlayerAreNotShown) {
    MakeArtist(0);
    sim_.Advance(1);
    auto shown = of(1).view->sprite;
    ASSERT_TRUE(shown);
    auto* artistView = of(0).transfer->GetComponent<NetworkView>();
    artistView->RPC("RPCUpdateDrawing", RpcTarget::Others, {std::string("not a picture")});
    artistView->RPC("RPCUpdateDrawing", RpcTarget::Others, {int32_t{7}});
    // A well-formed picture, but from a guesser.
    auto* guesserView = of(2).transfer->GetComponent<NetworkView>();
    guesserView->RPC("RPCUpdateDrawing", RpcTarget::Others,
                     {EncodePictureText(*of(2).canvas->drawable_texture)});
    sim_.Advance(0.5);
    EXPECT_EQ(of(1).view->sprite, shown);
    EXPECT_EQ(Count(1, "RPCUpdateDrawing: picture text is not Base64"), 1u);
    EXPECT_EQ(
        Count(1, "Ignored RPCUpdateDrawing from " + std::to_string(actor(0)) + ": bad arguments"),
        1u);
    EXPECT_EQ(Count(1, "RPCUpdateDrawing from actor " + std::to_string(actor(2)) +
                           ", who is not drawing"),
              1u);
    EXPECT_EQ(Shown(1), 1u);
}

class ThreadedTransferTest : public drawing_testing::DrawingRoom {
  protected:
    ThreadedTransferTest() : DrawingRoom(true) {}
};

TEST_F(ThreadedTransferTest, PicturesCodedOnWorkersAreSentOnceAndShownInTheOrderTheyCame) {
    MakeArtist(0);
    ASSERT_TRUE(RunWithWorkers([&] { return Shown(1) == 1 && Shown(2) == 1; }));
    EXPECT_TRUE(ShowsCanvasOf(1, 0));

    Stroke(0, {-100, 0}, {120, 40});
    const double drawnAt = sim_.now();
    ASSERT_TRUE(RunWithWorkers([&] { return ShowsCanvasOf(1, 0) && ShowsCanvasOf(2, 0); }));
    // Shown by the first pass after the stroke, not one later. How many frames the codecs take
    // depends on the machine's load, so the bound leaves them a whole pass.
    EXPECT_LT(sim_.now() - drawnAt, 2 * 3.0);
    sim_.Advance(7);  // idle passes
    EXPECT_EQ(Sent(0), 2u);
    EXPECT_EQ(Shown(0), 0u);

    // Two pictures back to back: decoded in turn, the second shown last.
    const auto& canvas = *of(0).canvas->drawable_texture;
    Texture red(canvas.width(), canvas.height(), Color32{255, 0, 0, 255});
    Texture blue(canvas.width(), canvas.height(), Color32{0, 0, 255, 255});
    auto* artistView = of(0).transfer->GetComponent<NetworkView>();
    artistView->RPC("RPCUpdateDrawing", RpcTarget::Others, {EncodePictureText(red)});
    artistView->RPC("RPCUpdateDrawing", RpcTarget::Others, {EncodePictureText(blue)});
    ASSERT_TRUE(RunWithWorkers([&] { return Shown(1) == 4 && Shown(2) == 4; }));
    for (int j : {1, 2}) {
        ASSERT_TRUE(of(j).transfer->text);
        Color32 shown = of(j).transfer->text->GetPixel(3, 3);
        EXPECT_EQ(shown.b, 255) << "client " << j;
        EXPECT_EQ(shown.r, 0) << "client " << j;
        EXPECT_EQ(of(j).transfer->imageStr, EncodePictureText(blue));
    }
}

}  // namespace
}  // namespace pendrix
