// The stroke batch: what survives the trip, and the hostile texts the decoder refuses or clamps.
#include "drawing/stroke_batch.h"

#include <gtest/gtest.h>

#include "text/base64.h"

namespace pendrix {
namespace {

// With the margin of 16, x may run from -16 to 1039 and y from -16 to 591.
const StrokeArea kArea{1024, 576};
const Color32 kRed{229, 57, 53, 255};
// An alpha other than 255, so that a lost or fixed alpha would show.
const Color32 kBlue{30, 64, 200, 128};

std::string Text(std::vector<uint8_t> bytes) {
    return text::Base64Encode(bytes);
}

TEST(StrokeBatch, EveryOperationSurvivesTheTrip) {
    // The lines take each way of being written: (14, 25) fits in offsets, x = 600 is 586 away and
    // goes out in full, and the blue one needs a new brush before its negative offsets -2 and -5.
    // Fields an operation does not use stay at their defaults, since the decoder leaves them so
    // and the comparison covers them.
    const std::vector<StrokeOp> ops = {
        {.kind = StrokeOpKind::Reset, .colour = {255, 255, 255, 255}},
        {.kind = StrokeOpKind::Step},
        {.kind = StrokeOpKind::Dot, .x = 10, .y = 20, .colour = kRed, .width = 2},
        {.kind = StrokeOpKind::Line, .x = 14, .y = 25, .colour = kRed, .width = 2},
        {.kind = StrokeOpKind::Line, .x = 600, .y = 25, .colour = kRed, .width = 2},  // far
        {.kind = StrokeOpKind::Line, .x = 598, .y = 20, .colour = kBlue, .width = 6},
        {.kind = StrokeOpKind::Picture},
        {.kind = StrokeOpKind::Step},
        {.kind = StrokeOpKind::Fill, .x = 1023, .y = 0, .colour = kBlue},
        {.kind = StrokeOpKind::Undo},
        {.kind = StrokeOpKind::Step},
        {.kind = StrokeOpKind::Clear, .colour = {255, 255, 255, 255}},
    };
    auto back = DecodeStrokeBatch(EncodeStrokeBatch(ops, kArea), kArea);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ops);
}

TEST(StrokeBatch, ABusyFrameFitsTheBoundAndTheRestWaitsForTheNextBatch) {
    std::vector<StrokeOp> ops(kMaxOpsPerBatch + 10);
    // x jumps by 997 each time, too far for offsets, so every operation costs 6 bytes of brush and
    // 5 of line. 256 of them and the version make 2817 bytes, or 3756 characters, against a limit
    // of 4780.
    for (size_t i = 0; i < ops.size(); ++i)
        // A brush change at every point: the longest text an honest batch makes.
        ops[i] = {.kind = StrokeOpKind::Line,
                  .x = static_cast<int16_t>(i % 2 ? 1000 : 3),
                  .y = 5,
                  .colour = {static_cast<uint8_t>(i), 0, 0, 255},
                  .width = static_cast<uint8_t>(1 + i % 6)};
    const std::string text = EncodeStrokeBatch(ops, kArea);
    EXPECT_LE(text.size(), kMaxBatchTextBytes);
    auto back = DecodeStrokeBatch(text, kArea);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), kMaxOpsPerBatch);
    // Operation 255 comes last, so it is the ten at the end that were left out, not some at the
    // start.
    EXPECT_EQ(back->back(), ops[kMaxOpsPerBatch - 1]);
}

TEST(StrokeBatch, HostileTextsAreRefusedWhole) {
    const std::vector<uint8_t> brush = {2, 1, 2, 3, 255, 4};
    // Puts the version and a valid brush before the tail, so that a case fails for its tail and
    // not for a missing brush.
    auto with = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = {1};
        b.insert(b.end(), brush.begin(), brush.end());
        b.insert(b.end(), tail.begin(), tail.end());
        return Text(b);
    };
    std::vector<uint8_t> tooMany = {1};
    // 257 steps, one more than allowed, yet far below the limit on records, so the count of
    // operations must be what stops it.
    for (size_t i = 0; i <= kMaxOpsPerBatch; ++i)
        tooMany.push_back(1);
    std::vector<uint8_t> brushes = {1};
    // 513 brushes, one past the record limit. At 6 bytes each they make 3079 bytes with the
    // version, still short enough to pass the length check and reach the count.
    for (size_t i = 0; i <= 2 * kMaxOpsPerBatch; ++i)
        brushes.insert(brushes.end(), brush.begin(), brush.end());
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // Each text is built to pass the checks that come before the one it names. The overlong one,
    // for instance, is made of valid Base64 characters in whole groups of four, so only its length
    // is at fault.
    const Case cases[] = {
        {"not Base64", "a stroke!", "stroke batch is not Base64"},
        {"empty", "", "stroke batch of an unknown version"},
        {"another version", Text({2, 1}), "stroke batch of an unknown version"},
        {"an unknown operation", with({11}), "stroke batch with an unknown operation"},
        {"a dot cut short", with({3, 10, 0, 20}), "stroke batch cut short"},
        {"a brush cut short", Text({1, 2, 1, 2}), "stroke batch cut short"},
        {"a fill cut short", with({6, 1, 0, 1, 0, 9}), "stroke batch cut short"},
        {"a dot before any brush", Text({1, 3, 10, 0, 20, 0}),
         "stroke batch draws before its brush"},
        {"an offset from no point", with({5, 1, 1}), "stroke batch moves from no point"},
        {"too many operations", Text(tooMany), "stroke batch with too many operations"},
        {"only brushes, without end", Text(brushes), "stroke batch with too many records"},
        {"longer than any batch", std::string(kMaxBatchTextBytes + 4, 'A'),
         "stroke batch too long"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(DecodeStrokeBatch(c.text, kArea, &error)) << c.what;
        // The whole message is compared, so changing the order of the decoder's checks can fail a
        // case even though the batch is still refused.
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(StrokeBatch, PointsAreClampedToTheCanvasAndItsMarginAndWidthsToTheLargestBrush) {
    // A brush of width 200, a dot far to the lower left, a line far to the upper right, offsets
    // that walk on past the edge, a fill outside.
    const std::vector<uint8_t> bytes = {1,    2,    9,    9,    9,    255,  200,  3, 0x18, 0xfc,
                                        0x18, 0xfc, 4,    0xff, 0x7f, 0xff, 0x7f, 5, 127,  127,
                                        6,    0x00, 0x80, 0x00, 0x80, 1,    2,    3, 4};
    // The dot's bytes 18 fc are -1000 and become -16; the line's ff 7f are 32767 and become 1039
    // and 591. The offsets then reach 1039 + 127 = 1166, which is clamped back to 1039, and the
    // fill's -32768 becomes -16.
    auto ops = DecodeStrokeBatch(Text(bytes), kArea);
    ASSERT_TRUE(ops);
    // Five records but four operations: the brush shows only in the colour and width of those
    // after it.
    ASSERT_EQ(ops->size(), 4u);
    const int lo = -kMaxBrushWidth;
    EXPECT_EQ((*ops)[0].x, lo);
    EXPECT_EQ((*ops)[0].y, lo);
    EXPECT_EQ((*ops)[0].width, kMaxBrushWidth);
    EXPECT_EQ((*ops)[1].x, 1023 + kMaxBrushWidth);
    EXPECT_EQ((*ops)[1].y, 575 + kMaxBrushWidth);
    EXPECT_EQ((*ops)[2].x, 1023 + kMaxBrushWidth) << "an offset starts from the clamped point";
    EXPECT_EQ((*ops)[3].kind, StrokeOpKind::Fill);
    EXPECT_EQ((*ops)[3].x, lo);
    EXPECT_EQ((*ops)[3].y, lo);
}

}  // namespace
}  // namespace pendrix
