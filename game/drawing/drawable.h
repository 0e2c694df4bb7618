// The canvas: a component that paints the pointer's strokes straight into the pixels of its
// sprite's texture, so whatever shows the sprite or reads the texture sees the drawing at once.
//
// The object carries a SpriteRenderer (the picture), a BoxCollider2D on one of the layers of
// Drawing_Layers (the surface) and this component. Drawing happens only while the component is
// enabled; the round flow decides that, so the canvas never asks whose turn it is. All work runs
// on the runtime's thread, inside the frame's Update.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "drawing/stroke_batch.h"
#include "drawing/undo_history.h"
#include "platform/engine.h"

namespace pendrix {

// A class-wide value with its own initial value, kept per runtime like PerRuntime (which starts
// every value at T{}).
template <class T>
class ClassWide {
  public:
    explicit ClassWide(T initial) : initial_(std::move(initial)) {}
    T& get() const {
        auto& slot = Runtime::Current().Static<std::optional<T>>(this);
        if (!slot) slot = initial_;
        return *slot;
    }
    operator T&() const { return get(); }
    T* operator->() const { return &get(); }
    ClassWide& operator=(T value) {
        get() = std::move(value);
        return *this;
    }

  private:
    T initial_;
};

class Drawable : public Component {
  public:
    // What the canvas applies to the pointer's world position in each frame of drawing.
    using Brush_Function = std::function<void(Vec2 world)>;

    // Set by the drawing tools; shared by every canvas of the runtime.
    static inline ClassWide<Color> Pen_Colour{Color{1, 0, 0, 1}};
    // Half the side of the square stamp, in pixels.
    static inline ClassWide<int> Pen_Width{3};

    Brush_Function current_brush;
    uint32_t Drawing_Layers = ~0u;
    bool Reset_Canvas_On_Play = true;
    Color Reset_Colour{0, 0, 0, 0};

    // The canvas created last: the one the tools address.
    static inline PerRuntime<Ref<Drawable>> drawable;

    std::shared_ptr<Sprite> drawable_sprite;
    std::shared_ptr<Texture> drawable_texture;
    // The pixel painted last in the current stroke; (0, 0) means none.
    Vec2 previous_drag_position{0, 0};
    // A cleared picture. Kept in 8-bit form: that is what the texture stores anyway.
    std::vector<Color32> clean_colours_array;
    // Working copy of the texture's pixels.
    std::vector<Color32> cur_colors;
    bool mouse_was_previously_held_down = false;
    // Set when a press began off the surface: nothing is drawn until the pointer is released.
    bool no_drawing_on_current_drag = false;
    // The pictures before the last few steps (strokes, fills, clears), for Undo.
    UndoHistory history;
    // Told of everything the canvas does, one operation at a time, in order: the live strokes
    // send them to the other clients, who repeat them on their copy of the picture.
    std::function<void(const StrokeOp&)> onStrokeOp;

    void Awake() override;
    void Update() override;
    void OnDisable() override;

    // The standard brush: a stamp at the point, joined to the previous point of the stroke.
    void PenBrush(Vec2 world);
    void SetPenBrush();
    // The fill brush: one flood fill in the pen colour where a press lands.
    void FillBrush(Vec2 world);
    void SetFillBrush();
    // A new turn's canvas: cleared, with nothing to undo.
    void ResetCanvas();
    // The artist's clear: the whole canvas in Reset_Colour, as one step that Undo takes back.
    void ClearDrawing();
    // Back to the picture before the last step; false when there is nothing to undo.
    bool Undo();
    // World point on the canvas -> pixel, each coordinate rounded half to even.
    Vec2 WorldToPixelCoordinates(Vec2 world) const;
    // One stamp per pixel of length from start towards end.
    void ColourBetween(Vec2 start_point, Vec2 end_point, int width, Color color);
    // A square of side 2 * pen_thickness + 1 around the centre, clipped at the edges.
    void MarkPixelsToColour(Vec2 center_pixel, int pen_thickness, Color color_of_pen);
    void MarkPixelToChange(int x, int y, Color color);
    void ApplyMarkedPixelChanges();

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }

  private:
    // One pointer sample: paint at the screen point while held.
    void Sample(Vec2 screen, bool held);
    // The first paint of a press opens an undoable step; the release closes it.
    void BeginStep();
    void Emit(const StrokeOp& op) const {
        if (onStrokeOp) onStrokeOp(op);
    }

    int width_ = 0;
    int height_ = 0;
    bool stepOpen_ = false;
};

}  // namespace pendrix
