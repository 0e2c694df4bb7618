// The drawing transfer: the artist's client sends its canvas picture to the other clients of the
// room as a picture text, and they show it in the picture view.
//
// A component on the game controller's object, beside its NetworkView (the controller's scene
// view, which carries RPCUpdateDrawing). The controller sets the fields that come with the
// scene, tells it how to recognise the local artist, and calls TransferStep from its per-frame
// step while a turn's artist is in the room. Everything runs on the runtime's thread: the
// sending task is a timed task of this component and the remote call arrives in the frame loop.
// Only the picture codecs run on the runtime's PictureWorker: a pass hands a snapshot of the
// canvas to it and compares and sends once the text is back; received pictures are decoded
// there and shown by Update in the order they arrived.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "calls/remote_calls.h"
#include "drawing/canvas_size.h"
#include "drawing/drawing_album.h"
#include "drawing/live_strokes.h"
#include "drawing/picture_text.h"
#include "drawing/picture_worker.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"

namespace pendrix {

// Whether the local player is the artist: its user id is that of the room's player whose actor
// number is userTurnIndex.
bool IsLocalArtist(const Network& network, int userTurnIndex);

class DrawingTransfer : public Component, public NetCallbacks {
  public:
    // Set with the scene: the canvas's sprite (its texture is what is sent) and the guessers'
    // picture view.
    std::shared_ptr<Sprite> testSprite;
    Ref<SpriteRenderer> imgFromPlayer;
    // The controller's artist test (for example IsLocalArtist with its userTurnIndex).
    std::function<bool()> isLocalArtist;
    // Whether a picture from this actor is taken (the controller: the turn's artist only, so
    // that no other player can paint over the view). Empty: from anybody.
    std::function<bool(int senderActor)> acceptsPictureFrom;
    // The largest picture accepted from a peer.
    PictureBounds bounds = kCanvasBounds;
    // The live strokes beside the picture texts: the artist marks where each picture was
    // taken, and a guesser's strokes go on painting on each picture shown.
    Ref<LiveStrokes> live;

    // The picture text this client sent last.
    std::string prevImageStr;
    // The latest picture text, sent or shown.
    std::string imageStr;
    bool isUpdatingImage = false;
    // The pictures of this game as this client saw them (the final screen's album).
    DrawingAlbum album;

    // The picture on show and its texture; released when the next one arrives.
    std::shared_ptr<Sprite> sprite;
    std::shared_ptr<Texture> text;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    // A player who comes in during a turn has seen none of it: the artist's next pass sends its
    // canvas even when it has not changed since the last picture text.
    void OnPlayerEnteredRoom(const NetPlayer& player) override;
    // PrepareFirstPicture, unless the controller has done it already.
    void Start() override;
    // Shows the received pictures whose decoding has finished, in the order they arrived.
    void Update() override;

    // At scene start: the PNG of the canvas in Base64, without LZF. It never equals a picture
    // text, so the first pass of the first sending task always sends.
    void PrepareFirstPicture();

    // A picture of the canvas is taken and being encoded: it is sent (when it differs from the
    // last) before the next one is taken.
    bool pictureBeingEncoded() const { return encoding_ != nullptr; }

    // Starts the sending task on the artist's client when it is not running.
    void TransferStep();
    // Every 3 seconds: encode the canvas and send it when it differs from the last text sent;
    // ends at the first pass after the local player stops being the artist.
    Task UpdateDrawing();
    // On every client but the artist's: shows the picture once it is decoded (at once on a
    // simulated clock). A text that does not decode leaves the previous picture on show.
    void RPCUpdateDrawing(const std::string& str);
    // Believed only from the player that acceptsPictureFrom names.
    void On(calls::RPCUpdateDrawing, const RpcCall& call, std::string str);

    // A turn's word is known: the album opens a page for it (the earlier turn ends there).
    void AlbumTurnStarted(const std::string& word, const std::string& artist);
    // Before the canvas is cleared for the next turn or the game ends: the artist's album keeps
    // its own canvas as the turn's picture.
    void AlbumTurnEnded();

  private:
    struct Decoded {
        std::shared_ptr<Texture> texture;
        std::string error;
    };
    struct Arrival {
        std::string str;
        std::shared_ptr<PictureJob<Decoded>> job;
        std::optional<uint32_t> mark;
        uint64_t turnEpoch = 0;
    };
    bool LocalIsArtist() const { return isLocalArtist && isLocalArtist(); }
    void ShowDecoded();
    void Show(Arrival& arrival);

    std::shared_ptr<PictureJob<std::string>> encoding_;
    std::deque<Arrival> arrivals_;
    bool listening_ = false;
};

}  // namespace pendrix
