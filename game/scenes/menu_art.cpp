/*
 * Paints the menu's icons, rings and backdrop at run time. Most pictures are built from Shape
 * functions, which give a point's signed distance to an outline, negative inside; Union, Subtract
 * and Intersect combine them and Paint turns the result into a sprite. Icon measures are fractions
 * of the requested size, so one drawing serves any size, and y grows upwards. SoftDot and
 * MenuBackdrop fill a texture pixel by pixel instead and apply it before making the sprite.
 * Nothing is cached here: a caller that wants to reuse a picture has to keep it.
 */
#include "scenes/menu_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scenes/scene_art.h"
#include "scenes/scene_kit.h"

namespace pendrix::art {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A rectangle given by its centre and half extents; the corner radius stays at half a pixel
// whatever the icon's size.
Shape Box(float cx, float cy, float hw, float hh) {
    return RoundedBox(cx, cy, hw, hh, 0.5f);
}

}  // namespace

std::shared_ptr<Sprite> GearIcon(int size) {
    float s = size, c = s / 2;
    Shape gear = Circle(c, c, s * 0.3f);
    // Eight teeth, 45 degrees apart. Each is a stroke from the centre to just past the hub's
    // radius, so it overlaps the hub without a seam. At size 64, tooth 2 points straight up and
    // its line ends at about (32, 53).
    for (int i = 0; i < 8; ++i) {
        float a = i * kPi / 4;
        float x = c + std::cos(a) * s * 0.33f, y = c + std::sin(a) * s * 0.33f;
        gear = Union(gear, Segment(c, c, x, y, s * 0.16f));
    }
    // The hole is cut last, since the teeth start at the centre and would fill it again.
    return Paint(size, size, Subtract(gear, Circle(c, c, s * 0.12f)));
}

std::shared_ptr<Sprite> EnvelopeIcon(int size) {
    float s = size, c = s / 2;
    Shape body = RoundedBox(c, c, s * 0.38f, s * 0.27f, s * 0.05f);
    // Two strokes from the upper corners that meet just below the middle. They are subtracted from
    // the body, so the fold is a see-through V. At size 64 the left one runs from about (10, 45)
    // to (32, 29).
    Shape flap = Union(Segment(c - s * 0.34f, c + s * 0.2f, c, c - s * 0.04f, s * 0.07f),
                       Segment(c + s * 0.34f, c + s * 0.2f, c, c - s * 0.04f, s * 0.07f));
    return Paint(size, size, Subtract(body, flap));
}

std::shared_ptr<Sprite> ChatIcon(int size) {
    float s = size, c = s / 2;
    Shape bubble = RoundedBox(c, c + s * 0.06f, s * 0.38f, s * 0.26f, s * 0.14f);
    Shape tail = Segment(c - s * 0.18f, c - s * 0.12f, c - s * 0.28f, c - s * 0.34f, s * 0.12f);
    Shape dots = Union(Circle(c - s * 0.14f, c + s * 0.06f, s * 0.06f),
                       Circle(c + s * 0.14f, c + s * 0.06f, s * 0.06f));
    return Paint(size, size, Subtract(Union(bubble, tail), dots));
}

std::shared_ptr<Sprite> BackIcon(int size) {
    float s = size, c = s / 2;
    // The three strokes share the tip at 0.28 of the width, which keeps the arrowhead closed.
    Shape arrow = Union(Segment(s * 0.28f, c, s * 0.72f, c, s * 0.12f),
                        Union(Segment(s * 0.28f, c, s * 0.5f, c + s * 0.22f, s * 0.12f),
                              Segment(s * 0.28f, c, s * 0.5f, c - s * 0.22f, s * 0.12f)));
    return Paint(size, size, arrow);
}

std::shared_ptr<Sprite> CloseIcon(int size) {
    float s = size;
    Shape cross = Union(Segment(s * 0.28f, s * 0.28f, s * 0.72f, s * 0.72f, s * 0.13f),
                        Segment(s * 0.28f, s * 0.72f, s * 0.72f, s * 0.28f, s * 0.13f));
    return Paint(size, size, cross);
}

std::shared_ptr<Sprite> LockIcon(int size) {
    float s = size, c = s / 2;
    Shape body = RoundedBox(c, s * 0.36f, s * 0.3f, s * 0.22f, s * 0.06f);
    // The lambda is negative above 0.56 of the height, so Intersect keeps just the upper part of
    // the ring as the bow.
    Shape shackle = Intersect(Ring(c, s * 0.6f, s * 0.19f, s * 0.09f),
                              [=](float, float y) { return s * 0.56f - y; });
    // The legs are as wide as the ring's stroke (twice 0.045 is 0.09) and reach from the bow down
    // into the body, whose top is at 0.58.
    Shape legs = Union(Box(c - s * 0.19f, s * 0.57f, s * 0.045f, s * 0.05f),
                       Box(c + s * 0.19f, s * 0.57f, s * 0.045f, s * 0.05f));
    Shape hole = Union(Circle(c, s * 0.4f, s * 0.06f), Box(c, s * 0.3f, s * 0.025f, s * 0.07f));
    return Paint(size, size, Subtract(Union(body, Union(shackle, legs)), hole));
}

std::shared_ptr<Sprite> PersonIcon(int size) {
    float s = size, c = s / 2;
    Shape head = Circle(c, s * 0.68f, s * 0.17f);
    // The upper part of a large circle, cut flat at 0.1. Its top is at 0.46 and the head starts at
    // 0.51, which leaves a gap of 2 pixels at size 40.
    Shape shoulders =
        Intersect(Circle(c, s * 0.12f, s * 0.34f), [=](float, float y) { return s * 0.1f - y; });
    return Paint(size, size, Union(head, shoulders));
}

std::shared_ptr<Sprite> PaletteIcon(int size) {
    float s = size, c = s / 2;
    Shape board = Circle(c, c, s * 0.4f);
    Shape thumb = Circle(c + s * 0.16f, c - s * 0.16f, s * 0.08f);
    Shape wells = Union(Union(Circle(c - s * 0.17f, c + s * 0.12f, s * 0.065f),
                              Circle(c + s * 0.02f, c + s * 0.22f, s * 0.065f)),
                        Circle(c - s * 0.2f, c - s * 0.1f, s * 0.065f));
    return Paint(size, size, Subtract(board, Union(thumb, wells)));
}

std::shared_ptr<Sprite> AlbumIcon(int size) {
    float s = size, c = s / 2;
    // The inner box is 0.09 smaller on each side, and that difference is the width of the frame.
    Shape frame = Subtract(RoundedBox(c, c, s * 0.4f, s * 0.32f, s * 0.06f),
                           RoundedBox(c, c, s * 0.31f, s * 0.23f, s * 0.02f));
    Shape hill = Segment(c - s * 0.24f, c - s * 0.16f, c - s * 0.04f, c + s * 0.04f, s * 0.09f);
    hill =
        Union(hill, Segment(c - s * 0.04f, c + s * 0.04f, c + s * 0.24f, c - s * 0.16f, s * 0.09f));
    Shape sun = Circle(c + s * 0.16f, c + s * 0.1f, s * 0.07f);
    return Paint(size, size, Union(frame, Union(hill, sun)));
}

std::shared_ptr<Sprite> PencilIcon(int size) {
    float s = size;
    Shape shaft = Segment(s * 0.3f, s * 0.3f, s * 0.78f, s * 0.78f, s * 0.2f);
    Shape tip = Segment(s * 0.16f, s * 0.16f, s * 0.3f, s * 0.3f, s * 0.08f);
    // Wider than the shaft, so that subtracting it cuts right across and leaves a gap below the
    // pencil's end.
    Shape band = Segment(s * 0.66f, s * 0.66f, s * 0.7f, s * 0.7f, s * 0.24f);
    return Paint(size, size, Union(Subtract(shaft, band), tip));
}

std::shared_ptr<Sprite> SoftDot(int size) {
    auto texture = std::make_shared<Texture>(size, size);
    float c = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float d = std::hypot(x + 0.5f - c, y + 0.5f - c) / c;
            // The distance is 0 in the middle and 1 at the edge; the corners lie beyond 1 and are
            // clamped to clear. Squaring makes the glow fall off faster: halfway out the alpha is
            // 0.25, not 0.5.
            float a = std::clamp(1 - d, 0.0f, 1.0f);
            texture->SetPixel(x, y, ToColor32({1, 1, 1, a * a}));
        }
    texture->Apply();
    return Sprite::Create(texture);
}

std::shared_ptr<Sprite> FrameRing(int size, float width, Color colour) {
    float c = size / 2.0f;
    // The radius is that of the stroke's middle, set so that the outer edge stays one pixel inside
    // the square. With size 124 and width 8 it is 57, and the ring covers 53 to 61.
    return Paint(size, size, Ring(c, c, c - width / 2 - 1, width), colour);
}

std::shared_ptr<Sprite> MenuBackdrop(int w, int h) {
    using kit::Hex;
    auto texture = std::make_shared<Texture>(w, h);
    const Color top = Hex(0x262B57), bottom = Hex(0x14162E);
    // Doodles: what players draw, in thin light strokes.
    float fw = w, fh = h;
    // Positions are fractions of the backdrop, but radii and stroke widths are pixels: another
    // size moves the doodles apart without scaling them.
    Shape doodles = Union(Ring(fw * 0.1f, fh * 0.8f, 34, 4), Star(fw * 0.9f, fh * 0.78f, 30));
    doodles = Union(doodles, Ring(fw * 0.86f, fh * 0.2f, 22, 4));
    doodles = Union(doodles, Star(fw * 0.12f, fh * 0.22f, 22));
    doodles = Union(doodles, Segment(fw * 0.22f, fh * 0.52f, fw * 0.26f, fh * 0.6f, 4));
    doodles = Union(doodles, Segment(fw * 0.26f, fh * 0.6f, fw * 0.3f, fh * 0.52f, 4));
    doodles = Union(doodles, Segment(fw * 0.3f, fh * 0.52f, fw * 0.34f, fh * 0.6f, 4));
    doodles = Union(doodles, Ring(fw * 0.72f, fh * 0.62f, 12, 3));
    doodles = Union(doodles, Circle(fw * 0.62f, fh * 0.12f, 6));
    // Low on the right: under the top edge it fell in the gaps of the screens' titles like a
    // full stop.
    doodles = Union(doodles, Circle(fw * 0.8f, fh * 0.08f, 5));
    doodles = Union(doodles, Segment(fw * 0.66f, fh * 0.88f, fw * 0.74f, fh * 0.92f, 4));
    for (int y = 0; y < h; ++y) {
        // Runs from 0 in the bottom row to 1 in the top row. A texture one row high takes the top
        // colour, which avoids a division by zero.
        float t = h > 1 ? y / float(h - 1) : 1;
        Color base{bottom.r + (top.r - bottom.r) * t, bottom.g + (top.g - bottom.g) * t,
                   bottom.b + (top.b - bottom.b) * t, 1};
        for (int x = 0; x < w; ++x) {
            float d = doodles(x + 0.5f, y + 0.5f);
            // Half a pixel inside the outline gives full ink, half a pixel outside none, so edges
            // are smooth. Full ink moves the colour 7% of the way to white; a point right on the
            // outline gets 3.5%.
            float ink = std::clamp(0.5f - d, 0.0f, 1.0f) * 0.07f;
            Color c{base.r + (1 - base.r) * ink, base.g + (1 - base.g) * ink,
                    base.b + (1 - base.b) * ink, 1};
            texture->SetPixel(x, y, ToColor32(c));
        }
    }
    texture->Apply();
    return Sprite::Create(texture);
}

}  // namespace pendrix::art
