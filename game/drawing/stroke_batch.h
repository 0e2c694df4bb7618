// The live strokes: what the artist's canvas does, one operation at a time, and the batch text
// that carries a run of them to the other clients between two picture texts.
//
// Batch layout (the bytes, then standard Base64 of them): a version byte (1), then operations,
// each an opcode byte and its fields; coordinates are canvas pixels, little-endian int16.
//   1 Step                     an undoable step begins (a stroke, a fill or a clear follows)
//   2 Brush r g b a width      the colour and the stamp half-size of the dots and lines after it
//   3 Dot x y                  a stamp that starts a stroke
//   4 Line x y                 the stroke goes on from its last point to (x, y)
//   5 LineBy dx dy             the same with int8 offsets from the last point
//   6 Fill x y r g b a         flood fill from (x, y)
//   7 Clear r g b a            the whole canvas in one colour (undoable)
//   8 Undo                     back to the canvas before the last step
//   9 Reset r g b a            a new turn's canvas: cleared, with nothing left to undo
//  10 Picture                  the artist took its picture text here: it shows every operation
//                              before this one and none after it
// Dots and lines take the brush given earlier in the same batch, and offsets the last point of
// the same batch, so every batch decodes on its own.
//
// A batch comes from another client and is hostile: bounded in length and in operations,
// decoded strictly (an unknown opcode, a short field, a line without its point or a dot without
// its brush rejects the whole batch), coordinates clamped to the canvas and a margin, widths to
// the largest brush.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

enum class StrokeOpKind : uint8_t {
    Step = 1,
    Dot = 3,
    Line = 4,
    Fill = 6,
    Clear = 7,
    Undo = 8,
    Reset = 9,
    Picture = 10,
};

struct StrokeOp {
    StrokeOpKind kind = StrokeOpKind::Step;
    // Dot and Line: the point; Fill: the seed pixel.
    int16_t x = 0;
    int16_t y = 0;
    // Dot, Line, Fill, Clear, Reset.
    Color32 colour{};
    // Dot and Line: half the stamp's side.
    uint8_t width = 0;
    friend bool operator==(const StrokeOp&, const StrokeOp&) = default;
};

// The largest stamp half-size that travels; the tools go up to 6.
inline constexpr int kMaxBrushWidth = 16;
inline constexpr size_t kMaxOpsPerBatch = 256;
// Every opcode with its fields fits in 7 bytes; the text is Base64 of at most this many.
inline constexpr size_t kMaxBatchBytes = 1 + 2 * kMaxOpsPerBatch * 7;
inline constexpr size_t kMaxBatchTextBytes = 4 * ((kMaxBatchBytes + 2) / 3);

// Where a coordinate may lie: the canvas and a margin of the largest brush around it (a stamp
// centred there can still reach the canvas).
struct StrokeArea {
    int width = 0;
    int height = 0;
    int16_t ClampX(int x) const;
    int16_t ClampY(int y) const;
};

// Encodes up to kMaxOpsPerBatch operations (the rest is the caller's next batch); coordinates and
// widths are clamped as the decoder would.
std::string EncodeStrokeBatch(std::span<const StrokeOp> ops, const StrokeArea& area);

// nullopt (and *error) for anything but a well-formed batch of at most kMaxOpsPerBatch
// operations.
std::optional<std::vector<StrokeOp>> DecodeStrokeBatch(std::string_view text,
                                                       const StrokeArea& area,
                                                       std::string* error = nullptr);

}  // namespace pendrix
