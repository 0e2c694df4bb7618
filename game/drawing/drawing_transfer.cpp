/*
 * Carries the canvas from the artist to the other clients as text and shows it there. TransferStep
 * starts UpdateDrawing, whose passes snapshot the canvas, await the encoded text and send it if it
 * differs from prevImageStr. On the receiving side, On checks the sender, RPCUpdateDrawing queues
 * a decode job in arrivals_, and ShowDecoded hands finished jobs to Show, which replaces the
 * picture and adds the text to the album.
 */
#include "drawing/drawing_transfer.h"

#include <algorithm>

#include "drawing/picture_texture.h"

namespace pendrix {

namespace {

constexpr double kSendInterval = 3.0;

}  // namespace

bool IsLocalArtist(const Network& network, int userTurnIndex) {
    const NetPlayer* local = network.LocalPlayer();
    const NetPlayer* artist = network.GetPlayer(userTurnIndex);
    return local && artist && artist->userId == local->userId;
}

void DrawingTransfer::Awake() {
    auto* view = GetComponent<NetworkView>();
    if (!view) {
        LogLine("DrawingTransfer: no NetworkView on the controller's object");
        return;
    }
    calls::Bind<calls::Receiver::Drawing>(*view, this);
}

void DrawingTransfer::OnEnable() {
    // The flag keeps registration balanced: repeated enables add one callback target, and
    // OnDisable removes it only if it was added.
    if (listening_) return;
    Network::Of(runtime()).AddCallbackTarget(this);
    listening_ = true;
}

void DrawingTransfer::OnDisable() {
    if (!listening_) return;
    Network::Of(runtime()).RemoveCallbackTarget(this);
    listening_ = false;
}

void DrawingTransfer::OnPlayerEnteredRoom(const NetPlayer& /*player*/) {
    // Clearing the last text makes the comparison in UpdateDrawing fail to match, so an idle
    // canvas goes out again, to everyone else in the room and not just the newcomer.
    if (LocalIsArtist()) prevImageStr.clear();
}

void DrawingTransfer::On(calls::RPCUpdateDrawing, const RpcCall& call, std::string str) {
    if (acceptsPictureFrom && !acceptsPictureFrom(call.senderActor)) {
        LogLine("RPCUpdateDrawing from actor " + std::to_string(call.senderActor) +
                ", who is not drawing");
        return;
    }
    RPCUpdateDrawing(str);
}

void DrawingTransfer::Start() {
    if (prevImageStr.empty()) PrepareFirstPicture();
}

void DrawingTransfer::PrepareFirstPicture() {
    if (testSprite && testSprite->texture) prevImageStr = EncodePngText(*testSprite->texture);
}

void DrawingTransfer::TransferStep() {
    // Called every frame, so the flag prevents a second task. UpdateDrawing resets it only on a
    // pass that finds the local player is not the artist; if the role returns before that pass,
    // the same task carries on.
    if (!isUpdatingImage && LocalIsArtist()) StartTask("UpdateDrawing", UpdateDrawing());
}

Task DrawingTransfer::UpdateDrawing() {
    isUpdatingImage = true;
    while (true) {
        if (!LocalIsArtist()) {
            isUpdatingImage = false;
            co_return;
        }
        // Taken before the encode so that its time is deducted from the wait: an encode of 0.4 s
        // leaves 2.6 s, and one of 3.5 s leaves 0 through the clamp.
        const double passStart = runtime().time();
        if (testSprite && testSprite->texture) {
            // A snapshot: the artist goes on drawing while the worker encodes.
            auto pixels = std::make_shared<const Texture>(*testSprite->texture);
            // Called with no suspension since the snapshot, so the mark falls exactly where these
            // pixels were copied.
            if (auto* l = live.get()) l->PictureTaken();
            encoding_ = PictureWorker::Of(runtime()).Start<std::string>(
                [pixels] { return EncodePictureText(*pixels); });
        }
        if (encoding_ && !encoding_->ready())
            co_await WaitUntil([this] { return encoding_->ready(); });
        if (encoding_) {
            imageStr = std::move(encoding_->result());
            encoding_.reset();
            if (prevImageStr != imageStr) {
                if (auto* l = live.get()) l->BeforePictureSent();
                if (auto* view = GetComponent<NetworkView>())
                    calls::Send<calls::RPCUpdateDrawing>(view, RpcTarget::Others, imageStr);
                prevImageStr = imageStr;
                LogLine("Image Sent To masterclient");
            }
        }
        // The encode's frames count towards the 3 seconds, so that passes stay 3 s apart.
        co_await Seconds(std::max(0.0, kSendInterval - (runtime().time() - passStart)));
    }
}

void DrawingTransfer::RPCUpdateDrawing(const std::string& str) {
    // The job gets copies of the limits and the text, so the worker never touches this component's
    // members.
    PictureBounds limits = bounds;
    auto job = PictureWorker::Of(runtime()).Start<Decoded>([str, limits] {
        Decoded d;
        d.texture = DecodePictureText(str, limits, &d.error);
        return d;
    });
    LiveStrokes* l = live.get();
    // The mark and turn epoch are read on arrival, not when decoding ends; Show compares that
    // epoch with the current one.
    arrivals_.push_back(
        {str, std::move(job), l ? l->TakePictureMark() : std::nullopt, l ? l->turnEpoch() : 0});
    ShowDecoded();
}

void DrawingTransfer::Update() {
    ShowDecoded();
}

void DrawingTransfer::ShowDecoded() {
    // Only the front is tested: if the second picture finishes decoding first, it waits until the
    // first is ready.
    while (!arrivals_.empty() && arrivals_.front().job->ready()) {
        Arrival arrival = std::move(arrivals_.front());
        arrivals_.pop_front();
        Show(arrival);
    }
}

void DrawingTransfer::Show(Arrival& arrival) {
    const std::string& str = arrival.str;
    Decoded& decoded = arrival.job->result();
    // Decoded before anything is replaced, so a bad text leaves the previous picture on show.
    if (!decoded.texture) {
        LogLine("RPCUpdateDrawing: " + decoded.error);
        return;
    }
    // The turn changed while it was decoded: the new turn's canvas is clear, and this picture
    // belongs to the album page that closed.
    LiveStrokes* l = live.get();
    // For example, a picture that arrived in epoch 4 is dropped if the epoch is 5 by now.
    if (l && arrival.turnEpoch != l->turnEpoch()) {
        LogLine("RPCUpdateDrawing: a picture of the turn before, not shown");
        return;
    }
    imageStr = str;
    // The view holds the only other reference: once it shows the new sprite, the previous
    // picture's sprite and texture are freed.
    text = std::move(decoded.texture);
    const float pixelsPerUnit = testSprite ? testSprite->pixelsPerUnit : 1.0f;
    sprite = Sprite::Create(text, pixelsPerUnit);
    if (auto* view = imgFromPlayer.get()) view->sprite = sprite;
    if (l) l->PictureShown(text, arrival.mark);
    LogLine("displaying image");
    album.AddPicture(str);
}

void DrawingTransfer::AlbumTurnStarted(const std::string& word, const std::string& artist) {
    AlbumTurnEnded();
    album.BeginTurn(word, artist, LocalIsArtist());
}

void DrawingTransfer::AlbumTurnEnded() {
    if (!album.turnOpen()) return;
    // Relies on the page's own flag instead of asking LocalIsArtist, as the role may have moved on
    // by now.
    if (album.turns().back().mine && testSprite && testSprite->texture) {
        // Encoded here rather than on the worker, so the text is complete before the caller can
        // clear the canvas.
        album.SetFinalPicture(EncodePictureText(*testSprite->texture));
    }
    album.EndTurn();
}

}  // namespace pendrix
