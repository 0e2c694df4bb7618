/*
 * Assembles the canvas object, whose sprite, collider and Drawable are all derived from one
 * texture, and the bare sprite renderer in which guessers see pictures.
 */
#include "drawing/drawing_canvas.h"

namespace pendrix {

Drawable& BuildDrawingCanvas(Runtime& runtime, GameObject* parent, Vec3 position) {
    GameObject& canvas = runtime.CreateObject("Canvas", parent);
    canvas.localPosition = position;
    canvas.layer = kDrawingLayer;
    auto texture =
        std::make_shared<Texture>(kCanvasWidth, kCanvasHeight, ToColor32(kCanvasResetColour));
    auto& renderer = canvas.AddComponent<SpriteRenderer>();
    renderer.sprite = Sprite::Create(texture, 1);
    auto& collider = canvas.AddComponent<BoxCollider2D>();
    // Read from the sprite, which must therefore be set first.
    collider.size = renderer.sprite->boundsSize();
    auto& drawable = canvas.AddComponent<Drawable>();
    // A mask with one bit per layer: layer 8 gives 1u << 8 = 256, matching canvas.layer above.
    drawable.Drawing_Layers = 1u << kDrawingLayer;
    drawable.Reset_Colour = kCanvasResetColour;
    drawable.SetEnabled(false);
    return drawable;
}

SpriteRenderer& BuildPictureView(Runtime& runtime, GameObject* parent, Vec3 position) {
    GameObject& view = runtime.CreateObject("PictureView", parent);
    view.localPosition = position;
    return view.AddComponent<SpriteRenderer>();
}

}  // namespace pendrix
