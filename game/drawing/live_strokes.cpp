/*
 * Moves drawing operations from the artist's canvas to the other clients and repeats them on a
 * guesser's picture. Going out, the canvas callback feeds Record, which numbers and queues each
 * operation, and a frame hook hands the queue to SendBatch. Coming in, RPCDrawStrokes checks role,
 * sender, number, encoding and rate before the painter gets a batch, and Update paints it later.
 * One component serves both roles, and LocalIsArtist is asked again at each step, so the role can
 * change between frames.
 */
#include "drawing/live_strokes.h"

#include <algorithm>

namespace pendrix {

void LiveStrokes::SetCanvas(Drawable* drawable) {
    // The callback holds a bare this, so the old canvas must let go of it before another is taken.
    if (auto* c = canvas_.get()) c->onStrokeOp = nullptr;
    canvas_ = drawable;
    if (drawable) drawable->onStrokeOp = [this](const StrokeOp& op) { Record(op); };
}

void LiveStrokes::Awake() {
    hook_ = runtime().AddFrameHook(FramePhase::AfterUpdate, [this] { AfterUpdate(); });
    auto* networkView = GetComponent<NetworkView>();
    if (!networkView) {
        LogLine("LiveStrokes: no NetworkView on the controller's object");
        return;
    }
    calls::Bind<calls::Receiver::Strokes>(*networkView, this);
}

void LiveStrokes::On(calls::RPCDrawStrokes, const RpcCall& call, int32_t firstSeq,
                     std::string strokes) {
    RPCDrawStrokes(firstSeq, strokes, call.senderActor);
}

void LiveStrokes::OnDestroy() {
    runtime().RemoveFrameHook(hook_);
    if (auto* c = canvas_.get()) c->onStrokeOp = nullptr;
}

void LiveStrokes::Record(const StrokeOp& op) {
    if (!LocalIsArtist()) {
        // What was queued while this client was still the artist is discarded, not sent under the
        // new role.
        unsent_.clear();
        return;
    }
    // A dropped operation keeps its number, so that the guessers see the gap.
    const uint32_t seq = nextSeq_++;
    // Counts canvas changes since the last mark, dropped operations included, because the canvas
    // shows those too.
    if (op.kind != StrokeOpKind::Picture) ++opsSinceMark_;
    if (unsent_.size() >= kMaxUnsentOps) {
        if (!droppingLogged_) LogLine("LiveStrokes: drawing faster than strokes can be sent");
        droppingLogged_ = true;
        return;
    }
    unsent_.push_back({seq, op});
}

void LiveStrokes::AfterUpdate() {
    if (unsent_.empty()) return;
    const double now = runtime().time();
    // A negative lastSentAt_ means nothing was sent yet, so the first batch goes at once. After a
    // send at 10.00, a frame at 10.03 waits and one at 10.06 sends.
    if (lastSentAt_ >= 0 && now - lastSentAt_ < kStrokeBatchInterval) return;
    lastSentAt_ = now;
    SendBatch();
}

void LiveStrokes::SendBatch() {
    size_t count = 1;
    // Just the first number travels, so a batch must stop at a gap: queued 7, 8, 9, 12 gives a
    // batch of three from 7, and 12 opens the next one.
    while (count < unsent_.size() && count < kMaxOpsPerBatch &&
           unsent_[count].seq == unsent_[count - 1].seq + 1)
        ++count;
    std::vector<StrokeOp> ops;
    ops.reserve(count);
    for (size_t i = 0; i < count; ++i)
        ops.push_back(unsent_[i].op);
    // Dropping the top bit keeps the number from going negative, which the receiver refuses;
    // 0x80000000 goes out as 0.
    const auto firstSeq = static_cast<int32_t>(unsent_.front().seq & 0x7fffffffu);
    // Erased before the NetworkView check, so the loop in BeforePictureSent ends even with nothing
    // to send through.
    unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(count));
    if (unsent_.empty()) droppingLogged_ = false;
    auto* networkView = GetComponent<NetworkView>();
    if (!networkView) return;
    std::string batch = EncodeStrokeBatch(ops, area);
    ++batchesSent_;
    batchBytesSent_ += batch.size();
    calls::Send<calls::RPCDrawStrokes>(*networkView, RpcTarget::Others, firstSeq, std::move(batch));
}

void LiveStrokes::PictureTaken() {
    // marked_ lets the first picture have its mark although no operation came before it.
    if (!LocalIsArtist() || (marked_ && opsSinceMark_ == 0)) return;
    Record({.kind = StrokeOpKind::Picture});
    opsSinceMark_ = 0;
    marked_ = true;
}

void LiveStrokes::BeforePictureSent() {
    while (!unsent_.empty())
        SendBatch();
    // The next regular batch waits a full interval after this flush.
    lastSentAt_ = runtime().time();
}

void LiveStrokes::Update() {
    if (LocalIsArtist()) return;
    painter_.Paint(paintBudget, runtime().time());
}

void LiveStrokes::ResetForTurn() {
    ++turnEpoch_;
    lastSender_ = 0;
    // The texture is made and put on the view once; later turns clear the same one.
    if (!painter_.target()) {
        auto texture = std::make_shared<Texture>(area.width, area.height, clean);
        painter_.SetTarget(texture);
        const Drawable* c = canvas_.get();
        const float pixelsPerUnit =
            c && c->drawable_sprite ? c->drawable_sprite->pixelsPerUnit : 1.0f;
        if (auto* v = view.get()) v->sprite = Sprite::Create(texture, pixelsPerUnit);
    }
    painter_.Reset(clean);
}

void LiveStrokes::PictureShown(std::shared_ptr<Texture> picture, std::optional<uint32_t> mark) {
    // Rebase reports a repair through this counter, so comparing it before and after tells whether
    // this picture caused one.
    const uint64_t repairedBefore = painter_.stats().picturesRepaired;
    painter_.Rebase(std::move(picture), mark, paintBudget, runtime().time());
    if (painter_.stats().picturesRepaired != repairedBefore)
        LogLine("LiveStrokes: the picture text repaired " +
                std::to_string(painter_.stats().lastRepairPixels) + " pixels of the strokes");
}

void LiveStrokes::RPCDrawStrokes(int firstSeq, const std::string& strokes, int senderActor) {
    if (LocalIsArtist()) {
        Refuse("RPCDrawStrokes from actor " + std::to_string(senderActor) +
               " while this client draws");
        return;
    }
    if (acceptsStrokesFrom && !acceptsStrokesFrom(senderActor)) {
        Refuse("RPCDrawStrokes from actor " + std::to_string(senderActor) + ", who is not drawing");
        return;
    }
    if (firstSeq < 0) {
        Refuse("RPCDrawStrokes with a negative number");
        return;
    }
    std::string error;
    auto ops = DecodeStrokeBatch(strokes, area, &error);
    if (!ops) {
        Refuse("RPCDrawStrokes: " + error);
        // These operations are lost, so the painter is told of a gap; the refusals above leave it
        // untouched.
        painter_.Gap();
        return;
    }
    const double now = runtime().time();
    // The allowance refills with time up to the burst: 300 left and half a second later gives 300
    // + 3000 = 3300. A batch above it is refused whole and costs nothing.
    bucket_ = std::min(kStrokeOpsBurst, bucket_ + (now - bucketAt_) * kStrokeOpsPerSecond);
    bucketAt_ = now;
    if (static_cast<double>(ops->size()) > bucket_) {
        Refuse("RPCDrawStrokes: more strokes than a hand draws; waiting for the picture");
        painter_.Gap();
        return;
    }
    bucket_ -= static_cast<double>(ops->size());
    // Another sender counts from its own numbers, which would otherwise look like a replay or a
    // gap.
    if (senderActor != lastSender_) painter_.ForgetNumbering();
    lastSender_ = senderActor;
    if (!painter_.Receive(static_cast<uint32_t>(firstSeq), *ops, now))
        Refuse("RPCDrawStrokes: a batch numbered before the last one");
}

void LiveStrokes::Refuse(const std::string& line) {
    const double now = runtime().time();
    // A suppressed repeat does not move lastRefusalAt_, so a steady flood still logs about once a
    // second.
    if (line == lastRefusal_ && now - lastRefusalAt_ < 1) return;
    lastRefusal_ = line;
    lastRefusalAt_ = now;
    LogLine(line);
}

}  // namespace pendrix
