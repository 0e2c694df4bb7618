// A guesser's copy of the artist's canvas: the live strokes received, repeated on the picture on
// show with the artist's own brush code, and the picture texts that stay the truth.
//
// Operations arrive numbered (the artist counts them); they are kept in a log and painted in
// order within a budget of pixel writes per frame, so that a flood of strokes never blocks a
// frame: what waits too long is dropped, and the canvas is no longer trusted until the next
// picture text. The artist marks in the stream where it took each picture text (a Picture
// operation); painting that mark keeps a copy of the canvas and its undo history. When the
// picture text itself is on show, Rebase compares it with that copy: equal (the healthy case),
// the painting goes on; different, or not comparable, the picture replaces the canvas and the
// operations after the mark are painted again on top of it.
//
// Not thread-safe; the runtime's thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "drawing/stroke_batch.h"
#include "drawing/undo_history.h"
#include "platform/engine.h"

namespace pendrix {

// Pixel writes a guesser paints per frame at most: about 2 ms of a frame on a 2.6 GHz core
// (bench/drawing_bench, BM_GuesserFrame), ten full-width lines of the widest brush.
inline constexpr int64_t kPaintBudgetPerFrame = 12'000'000;
// Operations that wait longer than this to be painted are dropped.
inline constexpr double kMaxPaintLag = 0.5;
// Operations kept for painting and for repainting after a picture text.
inline constexpr size_t kMaxLoggedOps = 8192;

struct StrokePainterStats {
    uint64_t opsReceived = 0;
    uint64_t opsPainted = 0;
    uint64_t opsDropped = 0;
    // Gaps in the numbering: operations that never arrived.
    uint64_t gaps = 0;
    // Picture texts compared with the canvas the strokes painted: equal, or repaired.
    uint64_t picturesMatched = 0;
    uint64_t picturesRepaired = 0;
    // Picture texts that replaced a canvas that could not be compared (no mark, a mark not yet
    // painted, a canvas no longer trusted).
    uint64_t picturesUncompared = 0;
    // Pixels the last repair changed.
    int64_t lastRepairPixels = 0;
    // Pixel writes of the last frame's painting.
    int64_t lastPaintCost = 0;
};

class StrokePainter {
  public:
    // The picture the strokes paint into (the one on show); nothing is painted without one.
    void SetTarget(std::shared_ptr<Texture> target) { target_ = std::move(target); }
    const std::shared_ptr<Texture>& target() const { return target_; }

    // A new turn: the target cleared to `clean`, the log, the marks and the history forgotten;
    // painting starts at once (the artist's canvas is clear too).
    void Reset(Color32 clean);
    // Operations numbered from firstSeq. A batch that goes back on what was received is refused
    // (false); one that skips numbers is taken, and the canvas no longer trusted.
    bool Receive(uint32_t firstSeq, std::span<const StrokeOp> ops, double now);
    // A batch refused for its rate: numbers are missing from here on.
    void Gap();
    // The next sender numbers afresh.
    void ForgetNumbering() { expected_.reset(); }
    // Paints what waits, within `budget` pixel writes (at least one operation); true when the
    // target changed (it is marked for upload).
    bool Paint(int64_t budget, double now);

    // The mark a picture text that arrives now belongs to: the last one received and not yet
    // taken.
    std::optional<uint32_t> TakeMark();
    // A picture text is on show in `picture` (decoded from the text that arrived with `mark`).
    // It becomes the target. A mark received but not yet painted is painted first, within
    // `budget`; out of reach, the operations up to it are skipped (the picture shows them).
    void Rebase(std::shared_ptr<Texture> picture, std::optional<uint32_t> mark, int64_t budget,
                double now);

    bool pending() const { return next_ < log_.size(); }
    bool trusted() const { return trusted_; }
    const UndoHistory& history() const { return history_; }
    const StrokePainterStats& stats() const { return stats_; }

  private:
    struct Entry {
        uint32_t seq;
        StrokeOp op;
        // A line's start: the point before it, as received.
        int16_t fromX, fromY;
        double at;
    };
    struct Mark {
        uint32_t seq;
        // Whether the canvas below was painted from trusted operations.
        bool trusted;
        UndoHistory::Snapshot canvas;
        UndoHistory history;
    };

    int64_t Cost(const Entry& e) const;
    // Paints in order within the budget, up to and including `through` when given.
    bool PaintSome(int64_t budget, std::optional<uint32_t> through);
    void Apply(const Entry& e);
    void DropWaiting();
    void Trim();
    // The log index of the first operation after `seq`.
    size_t After(uint32_t seq) const;

    std::shared_ptr<Texture> target_;
    std::deque<Entry> log_;
    size_t next_ = 0;
    std::optional<uint32_t> expected_;
    std::optional<std::pair<int16_t, int16_t>> lastPoint_;
    std::optional<uint32_t> untakenMark_;
    std::deque<Mark> marks_;
    UndoHistory history_;
    // False once the history may lack levels the artist has (after a picture replaced the
    // canvas without its history): an undo that finds none then leaves the canvas untrusted.
    bool historyComplete_ = true;
    bool based_ = false;
    bool trusted_ = true;
    StrokePainterStats stats_;
};

}  // namespace pendrix
