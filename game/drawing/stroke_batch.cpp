/*
 * Packs stroke operations into a compact Base64 batch and unpacks them again. Both directions walk
 * the records with the same running state, the current brush and the last point, which starts
 * empty in each batch: a brush is written only when it changes, and a short move becomes two
 * offset bytes. Both sides clamp a point before remembering it, and must go on doing so, or the
 * offsets after it would start from different places. The decoder gives the whole list or a
 * reason, never a part of the list.
 */
#include "drawing/stroke_batch.h"

#include <algorithm>

#include "text/base64.h"

namespace pendrix {

namespace {

constexpr uint8_t kVersion = 1;

// These numbers are the wire format, so changing one breaks batches exchanged with clients that
// use the old value. kBrush and kLineBy have no StrokeOpKind: a brush is folded into the dots and
// lines after it, and an offset line decodes as a plain Line.
enum Code : uint8_t {
    kStep = 1,
    kBrush = 2,
    kDot = 3,
    kLine = 4,
    kLineBy = 5,
    kFill = 6,
    kClear = 7,
    kUndo = 8,
    kReset = 9,
    kPicture = 10,
};

class BatchWriter {
  public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void I16(int16_t v) {
        // The unsigned copy keeps the two's complement bits for the mask and shift: -16 is 0xfff0
        // and goes out as f0, ff.
        const auto u = static_cast<uint16_t>(v);
        U8(static_cast<uint8_t>(u & 0xff));
        U8(static_cast<uint8_t>(u >> 8));
    }
    void Colour(Color32 c) {
        U8(c.r);
        U8(c.g);
        U8(c.b);
        U8(c.a);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// A sticky failure: once a read runs short every later read returns 0 and ok() stays false.
class BatchReader {
  public:
    explicit BatchReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ >= bytes_.size(); }
    uint8_t U8() {
        if (!ok_ || at_ >= bytes_.size()) {
            // Set even when only part of a field is missing, so callers can read a whole record
            // and test ok() once afterwards.
            ok_ = false;
            return 0;
        }
        return bytes_[at_++];
    }
    int16_t I16() {
        // Two statements fix the order, low byte first; two U8() calls within one expression could
        // run in either order.
        const uint16_t lo = U8();
        const uint16_t hi = U8();
        return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    }
    Color32 Colour() {
        Color32 c;
        c.r = U8();
        c.g = U8();
        c.b = U8();
        c.a = U8();
        return c;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Compares only what a brush record carries; the remembered brush is a whole operation whose kind
// and point do not matter here.
bool SameBrush(const StrokeOp& a, const StrokeOp& b) {
    return a.colour == b.colour && a.width == b.width;
}

}  // namespace

int16_t StrokeArea::ClampX(int x) const {
    // For a width of 1024 the range is -16 to 1039. The cast keeps the value as long as the side
    // is at most 32752.
    return static_cast<int16_t>(std::clamp(x, -kMaxBrushWidth, width - 1 + kMaxBrushWidth));
}

int16_t StrokeArea::ClampY(int y) const {
    return static_cast<int16_t>(std::clamp(y, -kMaxBrushWidth, height - 1 + kMaxBrushWidth));
}

std::string EncodeStrokeBatch(std::span<const StrokeOp> ops, const StrokeArea& area) {
    BatchWriter w;
    w.U8(kVersion);
    std::optional<StrokeOp> brush;
    std::optional<std::pair<int, int>> last;
    for (size_t i = 0; i < ops.size() && i < kMaxOpsPerBatch; ++i) {
        // A copy, so that clamping the width leaves the caller's operation alone.
        StrokeOp op = ops[i];
        switch (op.kind) {
            case StrokeOpKind::Dot:
            case StrokeOpKind::Line: {
                op.width = static_cast<uint8_t>(std::min<int>(op.width, kMaxBrushWidth));
                // Compared after the clamp: widths 20 and 30 both become 16 and share one brush
                // record.
                if (!brush || !SameBrush(*brush, op)) {
                    w.U8(kBrush);
                    w.Colour(op.colour);
                    w.U8(op.width);
                    brush = op;
                }
                const int x = area.ClampX(op.x);
                const int y = area.ClampY(op.y);
                const int dx = last ? x - last->first : 0;
                const int dy = last ? y - last->second : 0;
                // From (10, 20) to (14, 25) the offsets 4 and 5 fit int8, and the record takes 3
                // bytes instead of 5; a jump of 586 needs the absolute form. So does the first
                // line of a batch without a point before it, where dx and dy are only
                // placeholders.
                if (op.kind == StrokeOpKind::Line && last && dx >= -128 && dx <= 127 &&
                    dy >= -128 && dy <= 127) {
                    w.U8(kLineBy);
                    w.U8(static_cast<uint8_t>(static_cast<int8_t>(dx)));
                    w.U8(static_cast<uint8_t>(static_cast<int8_t>(dy)));
                } else {
                    w.U8(op.kind == StrokeOpKind::Dot ? kDot : kLine);
                    w.I16(static_cast<int16_t>(x));
                    w.I16(static_cast<int16_t>(y));
                }
                last = {x, y};
                break;
            }
            // A fill carries its own colour and leaves brush and last as they are; the decoder
            // does the same, so a line after a fill still continues from the last dot or line.
            case StrokeOpKind::Fill:
                w.U8(kFill);
                w.I16(area.ClampX(op.x));
                w.I16(area.ClampY(op.y));
                w.Colour(op.colour);
                break;
            case StrokeOpKind::Clear:
            case StrokeOpKind::Reset:
                w.U8(op.kind == StrokeOpKind::Clear ? kClear : kReset);
                w.Colour(op.colour);
                break;
            case StrokeOpKind::Step:
                w.U8(kStep);
                break;
            case StrokeOpKind::Undo:
                w.U8(kUndo);
                break;
            case StrokeOpKind::Picture:
                w.U8(kPicture);
                break;
        }
    }
    return text::Base64Encode(w.bytes());
}

std::optional<std::vector<StrokeOp>> DecodeStrokeBatch(std::string_view text,
                                                       const StrokeArea& area, std::string* error) {
    auto fail = [error](const char* why) -> std::optional<std::vector<StrokeOp>> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Tested before decoding, so the length of the text limits what Base64Decode has to produce.
    if (text.size() > kMaxBatchTextBytes) return fail("stroke batch too long");
    auto bytes = text::Base64Decode(text);
    if (!bytes) return fail("stroke batch is not Base64");
    BatchReader r(*bytes);
    // An empty text ends here as well: the read runs short and returns 0, which is not the
    // version.
    if (r.U8() != kVersion) return fail("stroke batch of an unknown version");
    std::vector<StrokeOp> ops;
    std::optional<StrokeOp> brush;
    std::optional<std::pair<int, int>> last;
    size_t records = 0;
    while (r.ok() && !r.atEnd()) {
        // Each operation needs at most one brush record before it, so 512 records are enough for
        // 256 operations. Counting records also stops a batch of brushes alone, which never adds
        // to ops.
        if (++records > 2 * kMaxOpsPerBatch) return fail("stroke batch with too many records");
        StrokeOp op;
        const uint8_t code = r.U8();
        switch (code) {
            case kBrush: {
                StrokeOp b;
                b.colour = r.Colour();
                b.width = static_cast<uint8_t>(std::min<int>(r.U8(), kMaxBrushWidth));
                brush = b;
                // Goes to the next record without adding an operation. It also skips the ok() test
                // below, but a brush cut short ends the loop through its condition and is refused
                // after it.
                continue;
            }
            case kDot:
            case kLine:
            case kLineBy: {
                if (!brush) return fail("stroke batch draws before its brush");
                int x, y;
                if (code == kLineBy) {
                    if (!last) return fail("stroke batch moves from no point");
                    // The int8 cast restores the sign: byte 0xfe means -2.
                    x = last->first + static_cast<int8_t>(r.U8());
                    y = last->second + static_cast<int8_t>(r.U8());
                } else {
                    x = r.I16();
                    y = r.I16();
                }
                op.kind = code == kDot ? StrokeOpKind::Dot : StrokeOpKind::Line;
                op.x = area.ClampX(x);
                op.y = area.ClampY(y);
                op.colour = brush->colour;
                op.width = brush->width;
                // The clamped point, as in the encoder, which measures its offsets from clamped
                // coordinates.
                last = {op.x, op.y};
                break;
            }
            case kFill:
                op.kind = StrokeOpKind::Fill;
                op.x = area.ClampX(r.I16());
                op.y = area.ClampY(r.I16());
                op.colour = r.Colour();
                break;
            case kClear:
            case kReset:
                op.kind = code == kClear ? StrokeOpKind::Clear : StrokeOpKind::Reset;
                op.colour = r.Colour();
                break;
            case kStep:
                op.kind = StrokeOpKind::Step;
                break;
            case kUndo:
                op.kind = StrokeOpKind::Undo;
                break;
            case kPicture:
                op.kind = StrokeOpKind::Picture;
                break;
            default:
                // The length of an unknown record cannot be told, so it cannot be skipped to reach
                // the next one.
                return fail("stroke batch with an unknown operation");
        }
        // A read that ran short filled the fields with zeros; leaving the loop before push_back
        // keeps such an operation out, and the test after the loop refuses the batch.
        if (!r.ok()) break;
        // The 256th operation is still accepted; the 257th refuses the batch.
        if (ops.size() >= kMaxOpsPerBatch) return fail("stroke batch with too many operations");
        ops.push_back(op);
    }
    if (!r.ok()) return fail("stroke batch cut short");
    return ops;
}

}  // namespace pendrix
