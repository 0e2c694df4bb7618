// Live drawing: the artist's canvas operations go to the other clients as they happen, in small
// batches (RPCDrawStrokes), and each guesser repeats them on the picture it shows, with the same
// brush code, so the guessers watch the picture grow line by line. The picture texts
// (RPCUpdateDrawing, DrawingTransfer) go on as before and stay the truth: each one replaces a
// canvas that the strokes painted differently, a late joiner starts from one, and a client that
// knows only the picture texts still plays with ours.
//
// A component on the game controller's object, beside its NetworkView and the DrawingTransfer.
// Runs on the runtime's thread: operations are recorded as the canvas paints them (in the
// frame's Update), a frame hook after the updates sends what was recorded at most every 50 ms,
// and the received batches are painted in this component's Update within a budget per frame.
//
// The artist's numbering: every operation it records gets the next number, kept across turns;
// a batch carries the number of its first. Only the turn's artist's batches are painted
// (acceptsStrokesFrom), each batch's rate is bounded, and its text is decoded strictly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/remote_calls.h"
#include "drawing/canvas_size.h"
#include "drawing/drawable.h"
#include "drawing/stroke_batch.h"
#include "drawing/stroke_painter.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"

namespace pendrix {

// Seconds between two batches of one artist.
inline constexpr double kStrokeBatchInterval = 0.05;
// Operations an artist's client holds for sending; more (a pointer far faster than any hand) are
// dropped, and the guessers wait for the next picture text.
inline constexpr size_t kMaxUnsentOps = 4 * kMaxOpsPerBatch;
// Operations a guesser takes from the artist per second, and at once. An honest artist sends
// at most one full batch per interval.
inline constexpr double kStrokeOpsPerSecond = 6000;
inline constexpr double kStrokeOpsBurst = 6000;

class LiveStrokes : public Component {
  public:
    // Set with the scene: the guessers' picture view (what is received is painted on the
    // picture it shows).
    Ref<SpriteRenderer> view;
    // The controller's artist test, and whose strokes are taken (the turn's artist only). Empty:
    // the local client never draws; strokes are taken from anybody.
    std::function<bool()> isLocalArtist;
    std::function<bool(int senderActor)> acceptsStrokesFrom;
    StrokeArea area{kCanvasWidth, kCanvasHeight};
    Color32 clean = ToColor32(Color{1, 1, 1, 1});
    int64_t paintBudget = kPaintBudgetPerFrame;

    // The artist's canvas: what it paints is sent.
    void SetCanvas(Drawable* drawable);

    void Awake() override;
    void OnDestroy() override;
    void Update() override;

    // The artist's side of the picture texts: the picture is being taken now (a mark goes into
    // the stream when the canvas changed since the last one), and it is about to be sent (what
    // is recorded goes out first, so that its mark arrives before it).
    void PictureTaken();
    void BeforePictureSent();

    // The guessers' side: the mark of a picture text arriving now; the picture is on show.
    std::optional<uint32_t> TakePictureMark() { return painter_.TakeMark(); }
    void PictureShown(std::shared_ptr<Texture> picture, std::optional<uint32_t> mark);
    // A new turn on this client: the picture on show is cleared for the strokes to come.
    void ResetForTurn();
    // Counts the resets: a picture that arrived before one is not shown after it.
    uint64_t turnEpoch() const { return turnEpoch_; }

    void On(calls::RPCDrawStrokes, const RpcCall& call, int32_t firstSeq, std::string strokes);
    // A batch of the artist's operations, numbered from firstSeq.
    void RPCDrawStrokes(int firstSeq, const std::string& strokes, int senderActor);

    const StrokePainter& painter() const { return painter_; }
    uint32_t nextSeq() const { return nextSeq_; }
    // What this client sent as the artist: batches and the bytes of their texts.
    uint64_t batchesSent() const { return batchesSent_; }
    uint64_t batchBytesSent() const { return batchBytesSent_; }

  private:
    bool LocalIsArtist() const { return isLocalArtist && isLocalArtist(); }
    void Record(const StrokeOp& op);
    // Sends one batch: up to kMaxOpsPerBatch of the unsent operations, consecutively numbered.
    void SendBatch();
    void AfterUpdate();
    // One line per reason and second, so that a flood does not flood the log too.
    void Refuse(const std::string& line);

    struct Unsent {
        uint32_t seq;
        StrokeOp op;
    };

    Ref<Drawable> canvas_;
    StrokePainter painter_;
    std::vector<Unsent> unsent_;
    uint32_t nextSeq_ = 0;
    size_t opsSinceMark_ = 0;
    bool marked_ = false;
    double lastSentAt_ = -1;
    int hook_ = 0;
    uint64_t turnEpoch_ = 0;
    int lastSender_ = 0;
    double bucket_ = kStrokeOpsBurst;
    double bucketAt_ = 0;
    std::string lastRefusal_;
    double lastRefusalAt_ = -1;
    bool droppingLogged_ = false;
    uint64_t batchesSent_ = 0;
    uint64_t batchBytesSent_ = 0;
};

}  // namespace pendrix
