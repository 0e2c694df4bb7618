// Draws the widget tree and sprites: one pass over DrawOrder, each object's widgets in the order
// of its components, content of scroll views clipped to their viewport, everything clipped to the
// letterboxed reference area (screens parked off to the side stay unseen in a wide window).
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sdl/sdl_paint.h"

namespace pendrix::sdl {

namespace {

constexpr Color kLetterbox{0.05f, 0.05f, 0.08f, 1};
// In reference units: DrawField multiplies it by scale_ and takes it off both the left and the
// right side.
constexpr float kFieldPadding = 16;

SDL_Color ToSdl(Color c) {
    Color32 c32 = ToColor32(c);
    return {c32.r, c32.g, c32.b, c32.a};
}

// Multiplies instead of replacing, so fades stack: a colour at 0.5 drawn with alpha 0.5 ends at
// 0.25.
Color WithAlpha(Color c, float alpha) {
    c.a *= alpha;
    return c;
}

Color Darker(Color c, float f) {
    return {c.r * f, c.g * f, c.b * f, c.a};
}

// Without an overlap the result has zero width and height, which DrawObject tests to skip an
// object.
SDL_Rect Intersect(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect out{};
    if (!SDL_IntersectRect(&a, &b, &out)) return {a.x, a.y, 0, 0};
    return out;
}

SDL_Rect Enclosing(SDL_FRect r) {
    int x0 = static_cast<int>(std::floor(r.x)), y0 = static_cast<int>(std::floor(r.y));
    int x1 = static_cast<int>(std::ceil(r.x + r.w)), y1 = static_cast<int>(std::ceil(r.y + r.h));
    return {x0, y0, x1 - x0, y1 - y0};
}

// Alpha of the widgets above an object (a sprite renderer fades with its panel).
float InheritedAlpha(const GameObject& object) {
    // The walk starts at the parent, so a widget on the object itself does not count. Two panels
    // above it at 0.5 and 0.8 give 0.4.
    float a = 1;
    for (const GameObject* o = object.parent(); o; o = o->parent())
        for (auto& c : o->components())
            if (auto* w = dynamic_cast<const Widget*>(c.get())) a *= w->alpha;
    return std::clamp(a, 0.0f, 1.0f);
}

}  // namespace

// World coordinates have their origin in the middle of the window with y up, pixels theirs at the
// top left with y down, so the rect's upper edge (y + height) becomes the pixel y. With a
// 1920x1080 window and scale_ 1, {-10, 20, 100, 50} becomes {950, 470, 100, 50}.
SDL_FRect Painter::ToPixels(Rect world) const {
    float cx = width_ / 2.0f, cy = height_ / 2.0f;
    return {cx + world.x * scale_, cy - (world.y + world.height) * scale_, world.width * scale_,
            world.height * scale_};
}

// Size 24 at scale_ 0.75 gives 18; a tiny window still gets at least 1 pixel.
int Painter::TextPixels(int fontSize) const {
    return std::max(1, static_cast<int>(std::lround(fontSize * scale_)));
}

// The clip is also kept in clip_, because DrawField narrows the current clip and needs to know it.
void Painter::SetClip(const SDL_Rect& clip) {
    clip_ = clip;
    SDL_RenderSetClipRect(renderer_, &clip_);
}

void Painter::DrawFrame(Runtime& runtime) {
    // The size and scale are read anew for each frame, before anything calls ToPixels. The smaller
    // of the two ratios is taken so that the whole reference area fits; the other direction gets
    // the bars.
    SDL_GetRendererOutputSize(renderer_, &width_, &height_);
    scale_ = std::min(width_ / Screen::kReferenceWidth, height_ / Screen::kReferenceHeight);
    letterbox_ = Enclosing(ToPixels({-Screen::kReferenceWidth / 2, -Screen::kReferenceHeight / 2,
                                     Screen::kReferenceWidth, Screen::kReferenceHeight}));
    // Enclosing rounds outwards and can reach a pixel past the window, which this cuts off again.
    letterbox_ = Intersect(letterbox_, {0, 0, width_, height_});

    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_Color bars = ToSdl(kLetterbox);
    SDL_SetRenderDrawColor(renderer_, bars.r, bars.g, bars.b, 255);
    SDL_RenderClear(renderer_);
    // SDL's default draw mode overwrites; with blending, translucent fills mix with what was drawn
    // before them. It covers the plain rectangles and the untextured geometry of FillRect.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);

    for (GameObject* object : DrawOrder(runtime))
        DrawObject(runtime, *object);
    SDL_RenderSetClipRect(renderer_, nullptr);
    text_.EndFrame();
    textures_.EndFrame();
}

void Painter::DrawObject(Runtime& runtime, GameObject& object) {
    // Nested scroll views each narrow the clip. The walk starts at the parent, so a view does not
    // clip its own background, and a view without content clips nothing.
    SDL_Rect clip = letterbox_;
    for (GameObject* o = object.parent(); o; o = o->parent())
        if (auto* view = o->GetComponent<ScrollView>(); view && view->content)
            clip = Intersect(clip, Enclosing(ToPixels(view->WorldRect())));
    if (clip.w <= 0 || clip.h <= 0) return;
    SetClip(clip);

    // The plain Widget test has to stay last: images, buttons and input fields are widgets too and
    // would otherwise end up as bare rectangles.
    for (auto& component : object.components()) {
        Component* c = component.get();
        if (!c->enabled()) continue;
        if (auto* sprite = dynamic_cast<SpriteRenderer*>(c)) {
            if (!sprite->sprite) continue;
            Vec3 scale = object.WorldScale();
            Vec2 bounds = sprite->sprite->boundsSize();
            // The size takes the magnitude of the scale; its sign is handed to DrawSprite as a
            // flip, so a scale of -1 mirrors the picture without a negative width.
            float w = std::fabs(bounds.x * scale.x), h = std::fabs(bounds.y * scale.y);
            Vec3 at = object.WorldPosition();
            Vec2 pivot = sprite->sprite->pivot;
            // The pivot is a fraction of the size: with pivot.x 0.5 and a width of 40 the left
            // edge lies 20 units left of the object's position.
            Rect world{at.x - pivot.x * w, at.y - pivot.y * h, w, h};
            DrawSprite(sprite->sprite, ToPixels(world),
                       WithAlpha(sprite->color, InheritedAlpha(object)), scale.x < 0, scale.y < 0);
        } else if (auto* image = dynamic_cast<Image*>(c)) {
            DrawImage(*image);
        } else if (auto* button = dynamic_cast<Button*>(c)) {
            DrawButton(*button);
        } else if (auto* label = dynamic_cast<Label*>(c)) {
            DrawLabel(*label);
        } else if (auto* field = dynamic_cast<InputField*>(c)) {
            DrawField(*field, runtime.time());
            // DrawField leaves its narrower text clip set, so the object's clip is restored for
            // the components after it.
            SetClip(clip);
        } else if (auto* slider = dynamic_cast<Slider*>(c)) {
            DrawSlider(*slider);
        } else if (auto* effect = dynamic_cast<ParticleEffect*>(c)) {
            DrawParticles(*effect);
        } else if (auto* widget = dynamic_cast<Widget*>(c)) {
            // A scroll view's background, or any other plain widget.
            FillRect(ToPixels(widget->WorldRect()), CornerPixels(*widget),
                     WithAlpha(widget->color, widget->EffectiveAlpha()));
        }
    }
}

void Painter::FillRect(SDL_FRect r, float radius, Color c) {
    if (c.a <= 0 || r.w <= 0 || r.h <= 0) return;
    SDL_Color col = ToSdl(c);
    // At most half the shorter side, so opposite arcs never cross: radius 30 on a 100x20 box
    // becomes 10, a pill. On a square, half the side gives a circle, as for the slider's knob.
    radius = std::min({radius, r.w / 2, r.h / 2});
    // A curve under a pixel would hardly show, so the cheaper plain rectangle is used.
    if (radius < 0.75f) {
        SDL_SetRenderDrawColor(renderer_, col.r, col.g, col.b, col.a);
        SDL_RenderFillRectF(renderer_, &r);
        return;
    }
    // A fan around the centre through the four corner arcs.
    constexpr int kSegments = 10;
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(4 * (kSegments + 1) + 1);
    vertices.push_back({{r.x + r.w / 2, r.y + r.h / 2}, col, {0, 0}});
    // Top right, top left, bottom left, bottom right: this order must match the angles below,
    // which run counter-clockwise from the right.
    const SDL_FPoint centres[4] = {{r.x + r.w - radius, r.y + radius},
                                   {r.x + radius, r.y + radius},
                                   {r.x + radius, r.y + r.h - radius},
                                   {r.x + r.w - radius, r.y + r.h - radius}};
    for (int corner = 0; corner < 4; ++corner) {
        for (int i = 0; i <= kSegments; ++i) {
            // Each corner covers a quarter turn, ends included. Corner 1 with i 5 is 1.5 quarter
            // turns, 135 degrees, up and to the left; the sine is subtracted because pixel y
            // points down.
            float angle = (corner + static_cast<float>(i) / kSegments) * 1.5707963f;
            vertices.push_back({{centres[corner].x + std::cos(angle) * radius,
                                 centres[corner].y - std::sin(angle) * radius},
                                col,
                                {0, 0}});
        }
    }
    std::vector<int> indices;
    // The outline points without the centre at index 0: 4 corners of 11 points make 44, so 44
    // triangles and 132 indices.
    int ring = static_cast<int>(vertices.size()) - 1;
    indices.reserve(static_cast<size_t>(ring) * 3);
    for (int i = 0; i < ring; ++i) {
        indices.push_back(0);
        indices.push_back(1 + i);
        // The modulo closes the fan: the last triangle (i 43) goes from point 44 back to point 1.
        indices.push_back(1 + (i + 1) % ring);
    }
    SDL_RenderGeometry(renderer_, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                       indices.data(), static_cast<int>(indices.size()));
}

void Painter::DrawSprite(const std::shared_ptr<Sprite>& sprite, SDL_FRect dst, Color tint,
                         bool flipX, bool flipY) {
    if (tint.a <= 0 || dst.w <= 0 || dst.h <= 0) return;
    SDL_Texture* texture = textures_.Get(sprite->texture);
    if (!texture) return;
    // The SDL texture holds the rows bottom first, as the pixels do (see TextureCache), so
    // the sprite's rect is used as it is and the picture is drawn flipped upright.
    Rect r = sprite->rect;
    SDL_Rect src{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                 static_cast<int>(r.height)};
    SDL_Color c = ToSdl(tint);
    // Colour and alpha mod stay on a texture after the draw, and sprites may share one, so both
    // are set before each copy.
    SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(texture, c.a);
    // The vertical flip is the normal case here, so flipY takes it away instead of adding it.
    int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? 0 : SDL_FLIP_VERTICAL);
    SDL_RenderCopyExF(renderer_, texture, &src, &dst, 0, nullptr,
                      static_cast<SDL_RendererFlip>(flip));
}

void Painter::DrawImage(const Image& image) {
    SDL_FRect dst = ToPixels(image.WorldRect());
    Color tint = WithAlpha(image.color, image.EffectiveAlpha());
    // An image without a picture is a rounded box in its own colour.
    if (!image.sprite || !image.sprite->texture) {
        FillRect(dst, CornerPixels(image), tint);
        return;
    }
    // Shrinks the target to the sprite's proportions and centres it: a square sprite in a 200x100
    // box is drawn 100 wide, moved 50 to the right. The height checks keep both divisions from
    // dividing by zero.
    if (image.preserveAspect && image.sprite->rect.height > 0 && dst.h > 0) {
        float aspect = image.sprite->rect.width / image.sprite->rect.height;
        if (dst.w / dst.h > aspect) {
            float w = dst.h * aspect;
            dst.x += (dst.w - w) / 2;
            dst.w = w;
        } else {
            float h = dst.w / aspect;
            dst.y += (dst.h - h) / 2;
            dst.h = h;
        }
    }
    Vec3 scale = image.gameObject().WorldScale();
    DrawSprite(image.sprite, dst, tint, scale.x < 0, scale.y < 0);
}

// The smaller axis scale counts, so the corners stay round under uneven scaling: radius 10 at
// scale_ 2 on an object scaled (1, 0.5) gives 10 pixels.
float Painter::CornerPixels(const Widget& widget) const {
    Vec3 scale = widget.gameObject().WorldScale();
    return widget.cornerRadius * scale_ * std::min(std::fabs(scale.x), std::fabs(scale.y));
}

void Painter::DrawButton(const Button& button) {
    Color c = button.color;
    if (button.isHeld()) c = Darker(c, 0.82f);
    float alpha = button.EffectiveAlpha() * (button.interactable ? 1 : 0.45f);
    FillRect(ToPixels(button.WorldRect()), CornerPixels(button), WithAlpha(c, alpha));
}

void Painter::DrawLabel(const Label& label) {
    Color c = WithAlpha(label.color, label.EffectiveAlpha());
    if (c.a <= 0 || label.text.empty()) return;
    SDL_FRect r = ToPixels(label.WorldRect());
    // Text is rendered at the label's unscaled size and stretched by the object's scale, so a
    // label that pops with a scale tween costs no new rendering per frame and is crisp at rest.
    Vec3 scale = label.gameObject().WorldScale();
    float sx = std::fabs(scale.x), sy = std::fabs(scale.y);
    if (sx <= 0 || sy <= 0) return;
    // The world rect already includes the object's scale, so it is divided out: 300 pixels at sx
    // 1.5 wrap at 200, and the breaks stay put while the label is tweened. 0 breaks only at
    // newlines.
    int wrap = label.wrap ? static_cast<int>(r.w / sx) : 0;
    SDL_Color col = ToSdl(c);
    const int px = TextPixels(label.fontSize);
    const std::string& shown = label.ellipsis && !label.wrap ? text_.Fit(label.text, px, label.bold,
                                                                         static_cast<int>(r.w / sx))
                                                             : label.text;
    // Asked for as opaque; the label's alpha is applied once, by the alpha mod below.
    auto text = text_.Get(shown, px, label.bold, wrap, label.align, {col.r, col.g, col.b, 255});
    if (!text.texture) return;
    float w = text.width * sx, h = text.height * sy;
    float x = r.x + (r.w - w) / 2;
    if (label.align == TextAlign::Left) x = r.x;
    if (label.align == TextAlign::Right) x = r.x + r.w - w;
    // At scale 1 the text sits on whole pixels and stays sharp. While scaled it keeps its
    // fractions, as rounding would make it jitter.
    bool rest = sx == 1 && sy == 1;
    SDL_FRect dst{rest ? std::round(x) : x,
                  rest ? std::round(r.y + (r.h - h) / 2) : r.y + (r.h - h) / 2, w, h};
    // Emoji text already has its colours, but the texture may carry an older mod, so white is set
    // explicitly.
    if (text.coloured)
        SDL_SetTextureColorMod(text.texture, 255, 255, 255);
    else
        SDL_SetTextureColorMod(text.texture, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(text.texture, col.a);
    SDL_RenderCopyF(renderer_, text.texture, nullptr, &dst);
}

void Painter::DrawField(const InputField& field, double time) {
    float alpha = field.EffectiveAlpha() * (field.interactable ? 1 : 0.6f);
    SDL_FRect r = ToPixels(field.WorldRect());
    if (r.w <= 0 || r.h <= 0) return;
    FillRect(r, CornerPixels(field), WithAlpha(field.color, alpha));
    if (field.isFocused()) {
        // A thin accent line under the text marks the field being edited.
        Color accent{0.36f, 0.55f, 0.98f, alpha};
        // The line is inset by the corner radius so that its ends do not stick out of the rounded
        // box.
        float inset = std::max(CornerPixels(field), 4.0f);
        FillRect({r.x + inset, r.y + r.h - 3 * scale_, r.w - 2 * inset, 3 * scale_}, 0, accent);
    }

    float pad = kFieldPadding * scale_;
    SDL_FRect inner{r.x + pad, r.y, r.w - 2 * pad, r.h};
    if (inner.w <= 0) return;
    // Intersecting with the current clip keeps a field inside a scroll view from drawing its text
    // outside the viewport.
    SetClip(Intersect(clip_, Enclosing(inner)));
    Vec3 scale = field.gameObject().WorldScale();
    float sx = std::fabs(scale.x), sy = std::fabs(scale.y);
    int px = TextPixels(field.fontSize);
    bool empty = field.text.empty();
    const std::string& shown = empty ? field.placeholder : field.text;
    Color c = WithAlpha(field.textColor, alpha * (empty ? 0.45f : 1));
    // Stays at the left edge when the field is empty, so the caret stands at the start and not
    // behind the placeholder.
    float textRight = inner.x;
    SDL_Color tint = ToSdl(c);
    auto text = text_.Get(shown, px, false, 0, TextAlign::Left, {tint.r, tint.g, tint.b, 255});
    if (text.texture) {
        // A text longer than the field shows its end, where the typing happens.
        float x = inner.x;
        float w = text.width * sx, h = text.height * sy;
        // A 300 pixel text in 200 pixels of room starts 100 to the left, and the clip hides its
        // beginning. A long placeholder shows its start instead.
        if (!empty && w > inner.w) x = inner.x + inner.w - w;
        SDL_FRect dst{std::round(x), std::round(r.y + (r.h - h) / 2), w, h};
        // Drawn before the text, so the highlight lies behind the letters.
        if (field.allSelected() && !empty)
            FillRect(dst, 0, Color{0.36f, 0.55f, 0.98f, 0.35f * alpha});
        SDL_Color col = ToSdl(c);
        if (text.coloured)
            SDL_SetTextureColorMod(text.texture, 255, 255, 255);
        else
            SDL_SetTextureColorMod(text.texture, col.r, col.g, col.b);
        SDL_SetTextureAlphaMod(text.texture, col.a);
        SDL_RenderCopyF(renderer_, text.texture, nullptr, &dst);
        if (!empty) textRight = dst.x + dst.w;
    }
    // The caret shows for the first 0.55 of each second of the runtime's time.
    if (field.isFocused() && std::fmod(time, 1.0) < 0.55) {
        float caretH = r.h * 0.55f;
        // The caret's position is capped 2 pixels before the inner right edge, so it is not
        // clipped away when the text fills the field.
        FillRect({std::min(textRight + 1, inner.x + inner.w - 2), r.y + (r.h - caretH) / 2,
                  std::max(2.0f, 2 * scale_), caretH},
                 0, WithAlpha(field.textColor, alpha));
    }
}

void Painter::DrawSlider(const Slider& slider) {
    float alpha = slider.EffectiveAlpha() * (slider.interactable ? 1 : 0.5f);
    SDL_FRect r = ToPixels(slider.WorldRect());
    if (r.w <= 0 || r.h <= 0) return;
    float trackH = std::max(4.0f, r.h * 0.28f);
    // The knob is as wide as the slider is high and centred on the value, so at 0 and at 1 half of
    // it reaches past the end of the track.
    float knob = r.h;
    SDL_FRect track{r.x, r.y + (r.h - trackH) / 2, r.w, trackH};
    FillRect(track, trackH / 2, WithAlpha(slider.color, alpha));
    // A value of 0.25 on a 200 pixel track lies 50 pixels in; values outside 0 to 1 stop at the
    // ends.
    float x = r.x + std::clamp(slider.value, 0.0f, 1.0f) * r.w;
    FillRect({track.x, track.y, x - r.x, trackH}, trackH / 2, WithAlpha(slider.fillColor, alpha));
    // The knob's shadow, shifted 2 reference units down, has to come before the knob that covers
    // most of it.
    FillRect({x - knob / 2, r.y + r.h / 2 - knob / 2 + 2 * scale_, knob, knob}, knob / 2,
             Color{0, 0, 0, 0.18f * alpha});
    FillRect({x - knob / 2, r.y, knob, knob}, knob / 2, WithAlpha(slider.handleColor, alpha));
}

void Painter::DrawParticles(const ParticleEffect& effect) {
    for (auto& p : effect.Particles()) {
        // A particle's position is its centre, so half its size is taken off to get the rect's
        // corner.
        float half = p.size / 2;
        SDL_FRect r = ToPixels({p.position.x - half, p.position.y - half, p.size, p.size});
        FillRect(r, r.w * 0.3f, p.color);
    }
}

}  // namespace pendrix::sdl
