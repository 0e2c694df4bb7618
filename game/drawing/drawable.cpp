#include "drawing/drawable.h"

#include <cmath>

namespace pendrix {

namespace {

// A stamp centre further out than this is nowhere near any canvas; it also keeps the
// conversion to int defined.
constexpr float kFarAway = 1e6f;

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
    }
    mouse_was_previously_held_down = held;
}

// A stroke cut by the round flow switching drawing off must not be joined to the next stroke,
// which may come turns later.
void Drawable::OnDisable() {
    previous_drag_position = {0, 0};
}

void Drawable::PenBrush(Vec2 world) {
    if (!drawable_texture) return;
    Vec2 pixel_pos = WorldToPixelCoordinates(world);
    auto pixels = drawable_texture->GetPixels32();
    cur_colors.assign(pixels.begin(), pixels.end());
    if (previous_drag_position.sqrMagnitude() < 1e-10f)
        MarkPixelsToColour(pixel_pos, Pen_Width, Pen_Colour);
    else
        ColourBetween(previous_drag_position, pixel_pos, Pen_Width, Pen_Colour);
    ApplyMarkedPixelChanges();
    previous_drag_position = pixel_pos;
}

void Drawable::SetPenBrush() {
    current_brush = [this](Vec2 world) { PenBrush(world); };
}

void Drawable::ResetCanvas() {
    if (!drawable_texture) return;
    drawable_texture->SetPixels32(clean_colours_array);
    drawable_texture->Apply();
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

void Drawable::ColourBetween(Vec2 start_point, Vec2 end_point, int width, Color color) {
    const Color32 colour = ToColor32(color);
    const float distance = (end_point - start_point).magnitude();
    // t is accumulated in single precision, as the stroke's look depends on it; for coinciding
    // points the step is infinite and one stamp is made.
    const float lerp_steps = 1.0f / distance;
    for (float lerp = 0; lerp <= 1; lerp += lerp_steps)
        Stamp(start_point + (end_point - start_point) * lerp, width, colour);
}

void Drawable::MarkPixelsToColour(Vec2 center_pixel, int pen_thickness, Color color_of_pen) {
    Stamp(center_pixel, pen_thickness, ToColor32(color_of_pen));
}

void Drawable::MarkPixelToChange(int x, int y, Color color) {
    MarkPixel(x, y, ToColor32(color));
}

void Drawable::ApplyMarkedPixelChanges() {
    if (!drawable_texture) return;
    drawable_texture->SetPixels32(cur_colors);
    drawable_texture->Apply();
}

void Drawable::Stamp(Vec2 center_pixel, int pen_thickness, Color32 colour) {
    if (!(std::fabs(center_pixel.x) < kFarAway && std::fabs(center_pixel.y) < kFarAway)) return;
    const int center_x = static_cast<int>(center_pixel.x);
    const int center_y = static_cast<int>(center_pixel.y);
    for (int x = center_x - pen_thickness; x <= center_x + pen_thickness; ++x) {
        // Columns are clipped here; rows by the index check, so nothing wraps to another row.
        if (x < 0 || x >= width_) continue;
        for (int y = center_y - pen_thickness; y <= center_y + pen_thickness; ++y)
            MarkPixel(x, y, colour);
    }
}

void Drawable::MarkPixel(int x, int y, Color32 colour) {
    const int64_t index = int64_t{y} * width_ + x;
    if (index < 0 || index >= static_cast<int64_t>(cur_colors.size())) return;
    cur_colors[static_cast<size_t>(index)] = colour;
}

}  // namespace pendrix
