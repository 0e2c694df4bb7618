/*
 * Repeats received drawing operations on a texture and checks the outcome against whole pictures.
 * Receive appends to log_, Paint advances next_ through it within a cost budget, and Trim removes
 * the painted front that no mark needs. Entries before next_ are painted or skipped and the rest
 * wait, so code that pops the front must lower next_ with it. A Picture operation stores a Mark of
 * the canvas, and Rebase compares the decoded picture with it to choose between carrying on and
 * painting again from that mark.
 */
#include "drawing/stroke_painter.h"

#include <algorithm>

#include "drawing/brush.h"

namespace pendrix {

namespace {

// Marks kept for pictures still being decoded: one picture text every 3 seconds, decoded in a
// few frames.
constexpr size_t kMaxMarks = 2;

// On a 1024 x 576 canvas a fill costs 40 * 589,824 = 23,592,960, more than the 12,000,000 of a
// frame, so there it runs only as the first operation charged in a call of PaintSome.
constexpr int64_t kFillCostPerPixel = 40;
// On the same canvas a copy costs 2,359,296, so five fit into one frame's budget.
constexpr int64_t kCanvasCopyCostPerPixel = 4;

PixelCanvas CanvasOf(Texture& texture) {
    return {texture.pixels(), texture.width()};
}

// Compares pixel counts, not shapes: 1024 x 576 equals 576 x 1024 here. That keeps a copy within
// bounds; Rebase checks width and height as well.
bool SameSize(const Texture& t, const std::vector<Color32>& pixels) {
    return static_cast<size_t>(t.width()) * static_cast<size_t>(t.height()) == pixels.size();
}

}  // namespace

void StrokePainter::Reset(Color32 clean) {
    log_.clear();
    next_ = 0;
    expected_.reset();
    lastPoint_.reset();
    untakenMark_.reset();
    marks_.clear();
    history_.Clear();
    historyComplete_ = true;
    // Paint does nothing until this is set, here or in Rebase; SetTarget alone does not start
    // painting.
    based_ = true;
    trusted_ = true;
    if (target_) {
        std::fill(target_->pixels().begin(), target_->pixels().end(), clean);
        target_->Apply();
    }
}

bool StrokePainter::Receive(uint32_t firstSeq, std::span<const StrokeOp> ops, double now) {
    // With 100 expected, a batch from 98 is refused whole, even if it reaches past 100, and one
    // from 103 counts as a single gap. With no expectation, the first number is accepted as it
    // comes.
    if (expected_ && firstSeq < *expected_) return false;
    if (expected_ && firstSeq > *expected_) Gap();
    expected_ = firstSeq + static_cast<uint32_t>(ops.size());
    uint32_t seq = firstSeq;
    for (const StrokeOp& op : ops) {
        Entry e{seq++, op, op.x, op.y, now};
        // With no point known before it, after Reset or Gap, a line starts at its own end instead
        // of reaching across the canvas from a stale point.
        if (op.kind == StrokeOpKind::Line && lastPoint_) {
            e.fromX = lastPoint_->first;
            e.fromY = lastPoint_->second;
        }
        // The point is followed on receipt, not when painting, so dropping operations later leaves
        // the starts of later lines right.
        if (op.kind == StrokeOpKind::Dot || op.kind == StrokeOpKind::Line)
            lastPoint_ = {op.x, op.y};
        if (op.kind == StrokeOpKind::Picture) untakenMark_ = e.seq;
        log_.push_back(e);
    }
    stats_.opsReceived += ops.size();
    // Example: 8195 entries with next_ at 2 lose three. The first two were painted, so next_ falls
    // to 0; the third was still waiting, so it counts as dropped and costs the canvas its trust.
    while (log_.size() > kMaxLoggedOps) {
        if (next_ == 0) {
            ++stats_.opsDropped;
            trusted_ = false;
        } else {
            --next_;
        }
        log_.pop_front();
    }
    return true;
}

void StrokePainter::Gap() {
    ++stats_.gaps;
    trusted_ = false;
    // The missing operations may have moved the pen, so the next line must not start from the old
    // point.
    lastPoint_.reset();
}

int64_t StrokePainter::Cost(const Entry& e) const {
    const int64_t area = target_ ? int64_t{target_->width()} * target_->height() : 0;
    switch (e.op.kind) {
        case StrokeOpKind::Dot:
            return StrokeCost({static_cast<float>(e.op.x), static_cast<float>(e.op.y)},
                              {static_cast<float>(e.op.x), static_cast<float>(e.op.y)}, e.op.width);
        case StrokeOpKind::Line:
            return StrokeCost({static_cast<float>(e.fromX), static_cast<float>(e.fromY)},
                              {static_cast<float>(e.op.x), static_cast<float>(e.op.y)}, e.op.width);
        // Costs in the time of one pixel write of a stamp (its rows are written at once), as
        // measured in bench/drawing_bench (BM_GuesserFrame, BM_FloodFill): a fill looks at every
        // pixel of its area a few times, some 20-40 writes' time each; a copy of the whole
        // picture (a snapshot for undo, a mark), a clear or an undo takes a fresh buffer or
        // writes it all, a few writes' time per pixel.
        case StrokeOpKind::Fill:
            return kFillCostPerPixel * area;
        default:
            return kCanvasCopyCostPerPixel * area;
    }
}

// Needs a target; Paint and Rebase test for one before they reach this through PaintSome.
void StrokePainter::Apply(const Entry& e) {
    Texture& t = *target_;
    const StrokeOp& op = e.op;
    const Vec2 to{static_cast<float>(op.x), static_cast<float>(op.y)};
    switch (op.kind) {
        case StrokeOpKind::Step:
            history_.Push(t.GetPixels32());
            break;
        case StrokeOpKind::Dot:
            StampSquare(CanvasOf(t), to, op.width, op.colour);
            break;
        case StrokeOpKind::Line:
            StrokeBetween(CanvasOf(t), {static_cast<float>(e.fromX), static_cast<float>(e.fromY)},
                          to, op.width, op.colour);
            break;
        case StrokeOpKind::Fill:
            FloodFill(CanvasOf(t), op.x, op.y, op.colour);
            break;
        case StrokeOpKind::Reset:
            history_.Clear();
            // No undo after this point can reach back before the reset, so an empty history is
            // complete again.
            historyComplete_ = true;
            [[fallthrough]];
        case StrokeOpKind::Clear:
            std::fill(t.pixels().begin(), t.pixels().end(), op.colour);
            break;
        case StrokeOpKind::Undo: {
            UndoHistory::Snapshot before = history_.Pop();
            // An undo with nothing to restore leaves the canvas as it is. With a complete history
            // the artist had nothing to undo either, so trust stays.
            if (before && SameSize(t, *before))
                std::copy(before->begin(), before->end(), t.pixels().begin());
            else if (!historyComplete_)
                trusted_ = false;
            break;
        }
        case StrokeOpKind::Picture: {
            // The pixels are copied because later strokes go on changing the texture, while the
            // mark must keep this moment.
            auto canvas = std::make_shared<const std::vector<Color32>>(t.GetPixels32().begin(),
                                                                       t.GetPixels32().end());
            marks_.push_back({e.seq, trusted_, std::move(canvas), history_});
            while (marks_.size() > kMaxMarks)
                marks_.pop_front();
            break;
        }
    }
}

bool StrokePainter::Paint(int64_t budget, double now) {
    if (!based_ || !target_) return false;
    // The age of the oldest waiting operation decides for the whole queue: if it has waited 0.6 s,
    // those received just now are dropped with it.
    if (pending() && now - log_[next_].at > kMaxPaintLag) DropWaiting();
    const bool changed = PaintSome(budget, std::nullopt);
    Trim();
    return changed;
}

bool StrokePainter::PaintSome(int64_t budget, std::optional<uint32_t> through) {
    int64_t spent = 0;
    bool changed = false;
    while (pending() && (!through || log_[next_].seq <= *through)) {
        const Entry& e = log_[next_];
        const int64_t cost = Cost(e);
        // The first charged operation runs whatever it costs, or a fill dearer than the budget
        // would block the queue for good. A step followed by a fill stops before the fill, which
        // then opens the next call.
        if (spent > 0 && spent + cost > budget) break;
        Apply(e);
        spent += cost;
        // Step and Picture only read the canvas, so they need no upload.
        changed =
            changed || (e.op.kind != StrokeOpKind::Step && e.op.kind != StrokeOpKind::Picture);
        ++next_;
        ++stats_.opsPainted;
    }
    stats_.lastPaintCost = spent;
    if (changed) target_->Apply();
    return changed;
}

// The waiting operations are skipped; their marks are kept, untrusted, so that the picture
// texts they announce still know where the operations after them start.
void StrokePainter::DropWaiting() {
    for (; next_ < log_.size(); ++next_) {
        ++stats_.opsDropped;
        if (log_[next_].op.kind == StrokeOpKind::Picture) {
            // Without a canvas this mark can never be compared; Rebase uses just its number.
            marks_.push_back({log_[next_].seq, false, nullptr, {}});
            while (marks_.size() > kMaxMarks)
                marks_.pop_front();
        }
    }
    trusted_ = false;
}

// Painted operations are kept only while a picture text may still send painting back to them:
// those after the oldest mark that no picture has used yet.
void StrokePainter::Trim() {
    std::optional<uint32_t> keepAfter;
    if (!marks_.empty()) keepAfter = marks_.front().seq;
    if (untakenMark_ && (!keepAfter || *untakenMark_ < *keepAfter)) keepAfter = untakenMark_;
    // Example: oldest mark 40, untaken mark 55, painted up to 60. Entries up to 40 go, and 41 to
    // 60 stay for painting again. With no mark at all, everything painted goes.
    while (next_ > 0 && (!keepAfter || log_.front().seq <= *keepAfter)) {
        log_.pop_front();
        --next_;
    }
}

// Gives log_.size() when nothing later is logged, and 0 when the log already starts after `seq`.
size_t StrokePainter::After(uint32_t seq) const {
    size_t i = 0;
    while (i < log_.size() && log_[i].seq <= seq)
        ++i;
    return i;
}

std::optional<uint32_t> StrokePainter::TakeMark() {
    auto mark = untakenMark_;
    untakenMark_.reset();
    return mark;
}

void StrokePainter::Rebase(std::shared_ptr<Texture> picture, std::optional<uint32_t> mark,
                           int64_t budget, double now) {
    if (!picture) return;
    // The picture can only be compared with a painted mark, so the queue is first brought up to
    // it.
    if (mark && based_ && target_ && pending() && log_[next_].seq <= *mark) {
        if (now - log_[next_].at > kMaxPaintLag) DropWaiting();
        PaintSome(budget, mark);
    }
    // Looked up after PaintSome, which can add and remove marks. The last match wins: painting
    // again after a repair can store a second mark with the same number, and the later one holds
    // the repaired canvas.
    const Mark* painted = nullptr;
    if (mark)
        for (const Mark& m : marks_)
            if (m.seq == *mark) painted = &m;
    const bool comparable = based_ && target_ && painted && painted->trusted && painted->canvas &&
                            SameSize(*picture, *painted->canvas) &&
                            target_->width() == picture->width() &&
                            target_->height() == picture->height();
    std::shared_ptr<Texture> previous = std::move(target_);
    target_ = std::move(picture);
    based_ = true;
    if (comparable) {
        auto shown = target_->GetPixels32();
        int64_t differing = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            if (!(shown[i] == (*painted->canvas)[i])) ++differing;
        if (differing == 0) {
            // The strokes painted what the picture shows: the painting since the mark goes on,
            // now in the picture's texture.
            ++stats_.picturesMatched;
            // The old texture already holds the strokes after the mark, so its pixels are carried
            // over, and next_ and the history stay as they are.
            auto now = previous->GetPixels32();
            std::copy(now.begin(), now.end(), target_->pixels().begin());
            target_->Apply();
        } else {
            ++stats_.picturesRepaired;
            stats_.lastRepairPixels = differing;
            // Canvas, history and next_ go back to the mark together. With mark 40 and painting
            // done up to 60, operations from 41 on are painted again and push their undo steps
            // anew.
            history_ = painted->history;
            next_ = After(*mark);
            trusted_ = true;
        }
    } else {
        ++stats_.picturesUncompared;
        history_.Clear();
        historyComplete_ = false;
        // Without a mark nothing tells which operations the picture shows, so the waiting ones are
        // passed over.
        next_ = mark ? After(*mark) : log_.size();
        trusted_ = true;
    }
    // This comes last because `painted` points into marks_. Once these marks are gone, Trim can
    // release the entries they held.
    if (mark)
        while (!marks_.empty() && marks_.front().seq <= *mark)
            marks_.pop_front();
    Trim();
}

}  // namespace pendrix
