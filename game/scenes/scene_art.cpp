/*
 * Describes pictures as distance functions and turns them into sprites. The shape builders return
 * closures that capture their numbers by value; Union, Intersect and Subtract nest them into one
 * function, which Paint calls once per pixel and Coverage turns into alpha. Card runs its own loop
 * because its colour changes from pixel to pixel. The icons give their measures mostly as
 * fractions of the size, with y growing upwards, so one drawing serves different sizes.
 */
#include "scenes/scene_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pendrix::art {

namespace {

// The edge is a ramp one pixel wide: a distance of -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0.
float Coverage(float distance) {
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    // t is where the point falls along the segment. Clamping it makes points beyond an end measure
    // to that end, which rounds the strokes; a segment of no length counts as its point a.
    float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0;
    return std::hypot(px - t * dx, py - t * dy);
}

}  // namespace

Shape Circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// Measures against the box shrunk by r, then takes r off again, which rounds the corners. With hw
// 10, hh 5 and r 2 the centre gives qx -8 and qy -3, so -3 - 2 = -5, the depth below the nearest
// side. Keep r within hw and hh, or the shrunk box has negative sizes.
Shape RoundedBox(float cx, float cy, float hw, float hh, float r) {
    return [=](float x, float y) {
        float qx = std::fabs(x - cx) - (hw - r), qy = std::fabs(y - cy) - (hh - r);
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - r;
    };
}

Shape Segment(float ax, float ay, float bx, float by, float w) {
    return [=](float x, float y) { return SegmentDistance(x, y, ax, ay, bx, by) - w / 2; };
}

Shape Ring(float cx, float cy, float r, float w) {
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - w / 2; };
}

Shape Star(float cx, float cy, float r, float inner) {
    std::vector<Vec2> points;
    // Ten corners, 36 degrees apart from straight up, alternate between the outer and the inner
    // radius.
    for (int i = 0; i < 10; ++i) {
        float angle = std::numbers::pi_v<float> / 2 + i * std::numbers::pi_v<float> / 5;
        float radius = i % 2 == 0 ? r : r * inner;
        points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    return [points](float x, float y) {
        float best = 1e9f;
        bool inside = false;
        // j trails i and starts at the last corner, so the edge that closes the outline is tested
        // too.
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            Vec2 a = points[i], b = points[j];
            best = std::min(best, SegmentDistance(x, y, a.x, a.y, b.x, b.y));
            // Even-odd rule: each edge crossed by a ray towards larger x flips the side. A level
            // edge fails the first test, so the division never sees a zero height.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside ? -best : best;
    };
}

Shape Union(Shape a, Shape b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape Intersect(Shape a, Shape b) {
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

// Negating b swaps its inside and outside, so this is the intersection of a with everything but b.
Shape Subtract(Shape a, Shape b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

std::shared_ptr<Sprite> Paint(int w, int h, const Shape& shape, Color colour) {
    auto texture = std::make_shared<Texture>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color c = colour;
            // Sampled at the pixel's centre, hence the half. Only alpha follows the shape; the
            // colour stays the same up to and beyond the edge.
            c.a *= Coverage(shape(x + 0.5f, y + 0.5f));
            texture->SetPixel(x, y, ToColor32(c));
        }
    texture->Apply();
    return Sprite::Create(texture);
}

std::shared_ptr<Sprite> Card(int w, int h, float radius, Color top, Color bottom) {
    auto texture = std::make_shared<Texture>(w, h);
    // The half pixel inset puts the outline through the centres of the outermost pixels: there d
    // is 0 and coverage 0.5, so the sides are softened within the texture.
    Shape body = RoundedBox(w / 2.0f, h / 2.0f, w / 2.0f - 0.5f, h / 2.0f - 0.5f, radius);
    Color rim = Mix(top, {1, 1, 1, top.a}, 0.35f);
    const float edge = radius + 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Well inside, away from the rim and the corners, nothing but the gradient.
            bool inner = x >= edge && x < w - edge && y >= 4 && y < h - 4;
            inner = inner || (x >= 4 && x < w - 4 && y >= edge && y < h - edge);
            // -4 stands in for the real distance, which is -4 or deeper here. Below -2 the rim has
            // no weight and coverage is full, so skipping the shape changes no pixel. A wider rim
            // would need larger margins above.
            float d = inner ? -4 : body(x + 0.5f, y + 0.5f);
            // Row 0 is the bottom. A card one pixel high takes the top colour instead of dividing
            // by zero.
            Color c = Mix(bottom, top, h > 1 ? y / float(h - 1) : 1);
            // A rim of about 1.5 pixels just inside the edge.
            c = Mix(c, rim, std::clamp(d + 2.0f, 0.0f, 1.0f) * 0.8f);
            c.a *= Coverage(d);
            texture->SetPixel(x, y, ToColor32(c));
        }
    texture->Apply();
    return Sprite::Create(texture);
}

std::shared_ptr<Sprite> ClockIcon(int size) {
    float s = size, c = s / 2;
    // The ring reaches up to 0.47 + 0.36 + 0.055 = 0.885 of the size and the knob starts at 0.86,
    // so the two join.
    Shape face = Ring(c, c * 0.94f, s * 0.36f, s * 0.11f);
    Shape hands = Union(Segment(c, c * 0.94f, c, c * 0.94f + s * 0.22f, s * 0.09f),
                        Segment(c, c * 0.94f, c + s * 0.16f, c * 0.94f, s * 0.09f));
    Shape knob = RoundedBox(c, s * 0.91f, s * 0.1f, s * 0.05f, s * 0.03f);
    return Paint(size, size, Union(Union(face, hands), knob));
}

std::shared_ptr<Sprite> TrophyIcon(int size) {
    float s = size, c = s / 2;
    Shape cup =
        Intersect(Circle(c, s * 0.62f, s * 0.3f), RoundedBox(c, s * 0.7f, s * 0.3f, s * 0.22f, 1));
    Shape handles = Union(Ring(c - s * 0.3f, s * 0.7f, s * 0.11f, s * 0.06f),
                          Ring(c + s * 0.3f, s * 0.7f, s * 0.11f, s * 0.06f));
    Shape stem = RoundedBox(c, s * 0.28f, s * 0.05f, s * 0.08f, 1);
    Shape base = RoundedBox(c, s * 0.14f, s * 0.2f, s * 0.06f, s * 0.03f);
    return Paint(size, size, Union(Union(cup, handles), Union(stem, base)));
}

std::shared_ptr<Sprite> StarIcon(int size) {
    float c = size / 2.0f;
    return Paint(size, size, Star(c, c * 0.94f, size * 0.48f));
}

std::shared_ptr<Sprite> MicIcon(int size, bool muted) {
    float s = size, c = s / 2;
    Shape capsule = RoundedBox(c, s * 0.62f, s * 0.13f, s * 0.24f, s * 0.13f);
    // The extra shape is negative below 0.56 of the size, which keeps just the lower half of the
    // ring.
    Shape holder = Intersect(Ring(c, s * 0.56f, s * 0.25f, s * 0.07f),
                             [=](float, float y) { return y - s * 0.56f; });
    Shape stand = Union(Segment(c, s * 0.31f, c, s * 0.16f, s * 0.07f),
                        Segment(c - s * 0.14f, s * 0.14f, c + s * 0.14f, s * 0.14f, s * 0.07f));
    Shape mic = Union(Union(capsule, holder), stand);
    if (muted) {
        Shape slash = Segment(s * 0.2f, s * 0.85f, s * 0.8f, s * 0.12f, s * 0.08f);
        // The wide stroke is cut out before the slash is added, or it would erase the slash too.
        // Widths of 0.2 and 0.08 leave a gap of 0.06 of the size on either side.
        mic = Union(Subtract(mic, Segment(s * 0.2f, s * 0.85f, s * 0.8f, s * 0.12f, s * 0.2f)),
                    slash);
    }
    return Paint(size, size, mic);
}

}  // namespace pendrix::art
