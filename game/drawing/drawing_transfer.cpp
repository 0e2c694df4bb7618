#include "drawing/drawing_transfer.h"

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
    view->RegisterRpc("RPCUpdateDrawing", [this](const RpcCall& call) {
        std::string str = call.String(0);
        if (!call.ok()) {
            LogLine("RPCUpdateDrawing without a picture text");
            return;
        }
        if (acceptsPictureFrom && !acceptsPictureFrom(call.senderActor)) {
            LogLine("RPCUpdateDrawing from actor " + std::to_string(call.senderActor) +
                    ", who is not drawing");
            return;
        }
        RPCUpdateDrawing(str);
    });
}

void DrawingTransfer::Start() {
    if (prevImageStr.empty()) PrepareFirstPicture();
}

void DrawingTransfer::PrepareFirstPicture() {
    if (testSprite && testSprite->texture) prevImageStr = EncodePngText(*testSprite->texture);
}

void DrawingTransfer::TransferStep() {
    if (!isUpdatingImage && LocalIsArtist()) StartTask("UpdateDrawing", UpdateDrawing());
}

Task DrawingTransfer::UpdateDrawing() {
    isUpdatingImage = true;
    while (true) {
        if (!LocalIsArtist()) {
            isUpdatingImage = false;
            co_return;
        }
        if (testSprite && testSprite->texture) {
            imageStr = EncodePictureText(*testSprite->texture);
            if (prevImageStr != imageStr) {
                if (auto* view = GetComponent<NetworkView>())
                    view->RPC("RPCUpdateDrawing", RpcTarget::Others, {imageStr});
                prevImageStr = imageStr;
                LogLine("Image Sent To masterclient");
            }
        }
        co_await Seconds(kSendInterval);
    }
}

void DrawingTransfer::RPCUpdateDrawing(const std::string& str) {
    std::string error;
    // Decoded before anything is replaced, so a bad text leaves the previous picture on show.
    auto texture = DecodePictureText(str, bounds, &error);
    if (!texture) {
        LogLine("RPCUpdateDrawing: " + error);
        return;
    }
    imageStr = str;
    // The view holds the only other reference: once it shows the new sprite, the previous
    // picture's sprite and texture are freed.
    text = std::move(texture);
    const float pixelsPerUnit = testSprite ? testSprite->pixelsPerUnit : 1.0f;
    sprite = Sprite::Create(text, pixelsPerUnit);
    if (auto* view = imgFromPlayer.get()) view->sprite = sprite;
    LogLine("displaying image");
}

}  // namespace pendrix
