#include "drawing/drawable.h"

#include <algorithm>
#include <cmath>

#include "drawing/brush.h"

namespace pendrix {

namespace {

// A pixel coordinate as the live strokes carry it; far-away points are clamped (the batch
// clamps them further, to the canvas and a margin).
int16_t StrokeCoordinate(float v) {
    return static_cast<int16_t>(std::clamp(v, -30000.0f, 30000.0f));
}

}  // namespace

void Drawable::Awake() {
    drawable = Ref<Drawable>(this);
    current_brush = [this](Vec2 world) { PenBrush(world); };

    auto* renderer = GetComponent<SpriteRenderer>();
    drawable_sprite = renderer ? renderer->sprite : nullptr;
    drawable_texture = drawable_sprite ? drawable_sprite->texture : nullptr;
    if (!drawable_texture) {
        LogLine("Drawable: the canvas object has no sprite with a texture");
        return;
    }
    width_ = static_cast<int>(drawable_sprite->rect.width);
    height_ = static_cast<int>(drawable_sprite->rect.height);
    if (int64_t{width_} * height_ !=
        int64_t{drawable_texture->width()} * drawable_texture->height())
        LogLine("Drawable: the canvas sprite does not cover its whole texture");
    clean_colours_array.assign(static_cast<size_t>(width_) * height_, ToColor32(Reset_Colour));
    if (Reset_Canvas_On_Play) ResetCanvas();
}

// Every pointer change of the frame is painted, so that a fast stroke keeps its corners and a
// tap that came and went between two frames still leaves its dot.
void Drawable::Update() {
    const Input& input = runtime().input();
    if (input.pointerSteps().empty()) {
        Sample(input.mousePosition(), input.GetMouseButton(0));
        return;
    }
    for (const PointerStep& step : input.pointerSteps())
        Sample(step.position, step.held);
}

void Drawable::Sample(Vec2 screen, bool held) {
    Runtime& rt = runtime();
    if (held && !no_drawing_on_current_drag) {
        Vec3 world = rt.camera().ScreenToWorldPoint(screen);
        Vec2 point{world.x, world.y};
        if (rt.physics().OverlapPoint(point, Drawing_Layers)) {
            if (current_brush) current_brush(point);
        } else {
            // Off the surface: the next hit starts a new segment, and a press that began here
            // draws nothing until it is released.
            previous_drag_position = {0, 0};
            if (!mouse_was_previously_held_down) no_drawing_on_current_drag = true;
        }
    }
    if (!held) {
        previous_drag_position = {0, 0};
        no_drawing_on_current_drag = false;
        stepOpen_ = false;
    }
    mouse_was_previously_held_down = held;
}

// A stroke cut by the round flow switching drawing off must not be joined to the next stroke,
// which may come turns later.
void Drawable::OnDisable() {
    previous_drag_position = {0, 0};
    stepOpen_ = false;
}

void Drawable::BeginStep() {
    if (stepOpen_) return;
    stepOpen_ = true;
    history.Push(drawable_texture->GetPixels32());
    Emit({.kind = StrokeOpKind::Step});
}

void Drawable::PenBrush(Vec2 world) {
    if (!drawable_texture) return;
    BeginStep();
    Vec2 pixel_pos = WorldToPixelCoordinates(world);
    auto pixels = drawable_texture->GetPixels32();
    cur_colors.assign(pixels.begin(), pixels.end());
    const bool joined = previous_drag_position.sqrMagnitude() >= 1e-10f;
    if (!joined)
        MarkPixelsToColour(pixel_pos, Pen_Width, Pen_Colour);
    else
        ColourBetween(previous_drag_position, pixel_pos, Pen_Width, Pen_Colour);
    ApplyMarkedPixelChanges();
    previous_drag_position = pixel_pos;
    Emit({.kind = joined ? StrokeOpKind::Line : StrokeOpKind::Dot,
          .x = StrokeCoordinate(pixel_pos.x),
          .y = StrokeCoordinate(pixel_pos.y),
          .colour = ToColor32(Pen_Colour),
          .width = static_cast<uint8_t>(std::clamp<int>(Pen_Width, 0, kMaxBrushWidth))});
}

void Drawable::SetPenBrush() {
    current_brush = [this](Vec2 world) { PenBrush(world); };
}

// One fill per press, however long the pointer stays down on the canvas; a fill that would
// change nothing is no step to undo.
void Drawable::FillBrush(Vec2 world) {
    if (!drawable_texture || stepOpen_) return;
    Vec2 pixel = WorldToPixelCoordinates(world);
    const Color32 colour = ToColor32(Pen_Colour);
    const int x = static_cast<int>(std::clamp(pixel.x, -1.0f, static_cast<float>(width_)));
    const int y = static_cast<int>(std::clamp(pixel.y, -1.0f, static_cast<float>(height_)));
    if (x < 0 || y < 0 || x >= width_ || y >= height_ ||
        drawable_texture->GetPixel(x, y) == colour) {
        stepOpen_ = true;
        return;
    }
    BeginStep();
    FloodFill({drawable_texture->pixels(), width_}, x, y, colour);
    drawable_texture->Apply();
    Emit({.kind = StrokeOpKind::Fill,
          .x = static_cast<int16_t>(x),
          .y = static_cast<int16_t>(y),
          .colour = colour});
}

void Drawable::SetFillBrush() {
    current_brush = [this](Vec2 world) { FillBrush(world); };
}

void Drawable::ResetCanvas() {
    history.Clear();
    stepOpen_ = false;
    if (!drawable_texture) return;
    drawable_texture->SetPixels32(clean_colours_array);
    drawable_texture->Apply();
    Emit({.kind = StrokeOpKind::Reset, .colour = ToColor32(Reset_Colour)});
}

void Drawable::ClearDrawing() {
    if (!drawable_texture) return;
    stepOpen_ = false;
    BeginStep();
    stepOpen_ = false;
    drawable_texture->SetPixels32(clean_colours_array);
    drawable_texture->Apply();
    previous_drag_position = {0, 0};
    Emit({.kind = StrokeOpKind::Clear, .colour = ToColor32(Reset_Colour)});
}

bool Drawable::Undo() {
    if (!drawable_texture) return false;
    UndoHistory::Snapshot before = history.Pop();
    if (!before || !drawable_texture->SetPixels32(*before)) return false;
    drawable_texture->Apply();
    stepOpen_ = false;
    previous_drag_position = {0, 0};
    Emit({.kind = StrokeOpKind::Undo});
    return true;
}

// The canvas object's local space is already free of its scale, so one factor, sprite pixels
// per local unit, maps both axes.
Vec2 Drawable::WorldToPixelCoordinates(Vec2 world) const {
    Vec3 local = gameObject().InverseTransformPoint({world.x, world.y, 0});
    const float w = drawable_sprite->rect.width;
    const float h = drawable_sprite->rect.height;
    const float unitsToPixels = w / drawable_sprite->boundsSize().x;
    const float px = local.x * unitsToPixels + w * drawable_sprite->pivot.x;
    const float py = local.y * unitsToPixels + h * drawable_sprite->pivot.y;
    // nearbyint rounds in the default mode: to nearest, halves to even.
    return {std::nearbyint(px), std::nearbyint(py)};
}

// The brush shapes are shared with the guessers' copies of the canvas (brush.h), so a live
// stroke paints the same pixels there.
void Drawable::ColourBetween(Vec2 start_point, Vec2 end_point, int width, Color color) {
    StrokeBetween({cur_colors, width_}, start_point, end_point, width, ToColor32(color));
}

void Drawable::MarkPixelsToColour(Vec2 center_pixel, int pen_thickness, Color color_of_pen) {
    StampSquare({cur_colors, width_}, center_pixel, pen_thickness, ToColor32(color_of_pen));
}

void Drawable::MarkPixelToChange(int x, int y, Color color) {
    const int64_t index = int64_t{y} * width_ + x;
    if (index < 0 || index >= static_cast<int64_t>(cur_colors.size())) return;
    cur_colors[static_cast<size_t>(index)] = ToColor32(color);
}

void Drawable::ApplyMarkedPixelChanges() {
    if (!drawable_texture) return;
    drawable_texture->SetPixels32(cur_colors);
    drawable_texture->Apply();
}

}  // namespace pendrix
