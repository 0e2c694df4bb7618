/*
 * Paints the profile pictures in code, without image files. Shapes are functions that give a
 * distance for a point; Painting blends each one as a colour layer over a square of pixels, and
 * later layers cover earlier ones. PaintFace stacks the layers for one row of the face table, and
 * Finish cuts the result to a disc and turns it into a sprite. Coordinates are pixels with y
 * growing upwards. The finished sprites are kept in statics, and ProfilePicture maps a user's
 * number to one of them.
 */
#include "profile/profile_images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace pendrix {

namespace {

constexpr float kSize = kProfileImageSize;
constexpr float kCentre = kSize / 2;
// Two pixels short of the edge, so the disc's soft rim is not cut off by the picture's border.
constexpr float kDiscRadius = kSize / 2 - 2;

// Splits 0xRRGGBB into channels from 0 to 1: 0xFF8A65 gives 255, 138 and 101, or about 1, 0.54 and
// 0.40.
constexpr Color Rgb(uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1};
}

// t = 0 gives a and t = 1 gives b. Alpha is set to 1 throughout, since Finish works it out.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

const Color kInk = Rgb(0x2D2A32);
const Color kWhite = Rgb(0xFFFFFF);
const Color kBlush = Rgb(0xFF6F91);
const Color kTongue = Rgb(0xF06292);

// A signed distance in pixels: negative inside the shape.
using Shape = std::function<float(float x, float y)>;

Shape Circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// The outline is exact but the distance is approximate, being scaled by the smaller radius. With
// radii 6 and 10, a point 2 pixels above the top gives (1.2 - 1) * 6 = 1.2, so edges are a little
// softer along the long axis.
Shape Ellipse(float cx, float cy, float rx, float ry) {
    return [=](float x, float y) {
        float k = std::hypot((x - cx) / rx, (y - cy) / ry);
        return (k - 1) * std::min(rx, ry);
    };
}

// A stroke of width w along the half of the circle (cx, cy, r) below its centre (a smile) or
// above it (a happy closed eye), with round ends.
Shape Arc(float cx, float cy, float r, float w, bool lower) {
    return [=](float x, float y) {
        bool inside = lower ? y <= cy : y >= cy;
        // Distance from the circle's line, less half the stroke: with r 16 and w 5, a point 18
        // from the centre gives 2 - 2.5 = -0.5, just inside.
        if (inside) return std::fabs(std::hypot(x - cx, y - cy) - r) - w / 2;
        // On the other side of the centre line the nearest part of the stroke is one of its two
        // ends, and measuring from those points rounds them.
        float ends = std::min(std::hypot(x - (cx - r), y - cy), std::hypot(x - (cx + r), y - cy));
        return ends - w / 2;
    };
}

// The lower half of a disc: an open, laughing mouth.
Shape HalfDisc(float cx, float cy, float r) {
    return [=](float x, float y) {
        float round = std::hypot(x - cx, y - cy) - r;
        return std::max(round, y - cy);
    };
}

// The larger distance is negative just where both are, so the result is the overlap. The shapes
// are captured by copy and may outlive the arguments.
Shape Intersect(Shape a, Shape b) {
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

// Colour layers on a square picture; the disc decides the alpha at the end.
class Painting {
  public:
    explicit Painting(Color ground) : rgb_(kProfileImageSize * kProfileImageSize, ground) {}

    void Fill(const Shape& shape, Color colour, float opacity = 1) {
        for (int y = 0; y < kProfileImageSize; ++y)
            for (int x = 0; x < kProfileImageSize; ++x) {
                // Sampled at the pixel's centre, hence the added half.
                float d = shape(x + 0.5f, y + 0.5f);
                // Makes a soft edge one pixel wide: a distance of -0.5 or less covers fully, 0
                // covers half and 0.5 or more not at all.
                float coverage = std::clamp(0.5f - d, 0.0f, 1.0f) * opacity;
                if (coverage <= 0) continue;
                Color& c = rgb_[y * kProfileImageSize + x];
                c = Mix(c, colour, coverage);
            }
    }

    // Lighter towards the top, like light from above.
    void Shade(Color top, Color bottom) {
        // Overwrites every pixel instead of blending, so it has to come before any Fill. Row 0 is
        // the bottom and gets the bottom colour unmixed.
        for (int y = 0; y < kProfileImageSize; ++y)
            for (int x = 0; x < kProfileImageSize; ++x)
                rgb_[y * kProfileImageSize + x] = Mix(bottom, top, y / (kSize - 1));
    }

    std::shared_ptr<Sprite> Finish() const {
        auto texture = std::make_shared<Texture>(kProfileImageSize, kProfileImageSize);
        Shape disc = Circle(kCentre, kCentre, kDiscRadius);
        for (int y = 0; y < kProfileImageSize; ++y)
            for (int x = 0; x < kProfileImageSize; ++x) {
                Color c = rgb_[y * kProfileImageSize + x];
                // The same edge rule as in Fill, applied to alpha, which gives the disc a smooth
                // rim.
                c.a = std::clamp(0.5f - disc(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
                texture->SetPixel(x, y, ToColor32(c));
            }
        texture->Apply();
        return Sprite::Create(texture);
    }

  private:
    std::vector<Color> rgb_;
};

enum class Eyes { Dots, Happy, Tall, Wink };
enum class Mouth { Smile, Laugh, Oh, Grin };

struct Face {
    uint32_t colour;
    Eyes eyes;
    Mouth mouth;
    bool blush;
    bool hair;
    bool glasses;
};

// Twelve faces: every colour once, the features mixed so that no two look alike.
constexpr std::array<Face, kProfileImageCount> kFaces{{
    {0xFF8A65, Eyes::Dots, Mouth::Smile, true, false, false},
    {0x4FC3F7, Eyes::Happy, Mouth::Laugh, false, true, false},
    {0x81C784, Eyes::Tall, Mouth::Oh, true, false, false},
    {0xB39DDB, Eyes::Dots, Mouth::Grin, false, false, true},
    {0xFFD54F, Eyes::Wink, Mouth::Smile, true, true, false},
    {0xF48FB1, Eyes::Happy, Mouth::Smile, true, false, false},
    {0x4DB6AC, Eyes::Tall, Mouth::Laugh, false, true, false},
    {0xFFB74D, Eyes::Dots, Mouth::Oh, false, false, true},
    {0x7986CB, Eyes::Wink, Mouth::Grin, true, false, false},
    {0xAED581, Eyes::Tall, Mouth::Smile, false, true, true},
    {0xE57373, Eyes::Happy, Mouth::Grin, false, false, false},
    {0x4DD0E1, Eyes::Dots, Mouth::Laugh, true, true, false},
}};

// A wink is an open eye on the left and a happy closed one on the right, so the right eye changes
// style here and the Wink case below draws just the left.
void PaintEye(Painting& p, Eyes style, float cx, float cy, bool left) {
    if (style == Eyes::Wink && !left) style = Eyes::Happy;
    switch (style) {
        case Eyes::Dots:
        case Eyes::Wink:
            p.Fill(Circle(cx, cy, 7.5f), kInk);
            p.Fill(Circle(cx + 2.5f, cy + 2.5f, 2.4f), kWhite);
            break;
        case Eyes::Tall:
            p.Fill(Ellipse(cx, cy, 6, 10), kInk);
            p.Fill(Circle(cx + 2, cy + 4, 2.4f), kWhite);
            break;
        case Eyes::Happy:
            // This arc lies above its centre, so the centre is lowered by 3: the middle of the
            // stroke runs from cy - 3 up to cy + 4, around the eye's position.
            p.Fill(Arc(cx, cy - 3, 7, 4.5f, false), kInk);
            break;
    }
}

void PaintMouth(Painting& p, Mouth style) {
    constexpr float cy = 44;
    switch (style) {
        case Mouth::Smile:
            p.Fill(Arc(kCentre, cy + 8, 16, 5, true), kInk);
            break;
        case Mouth::Laugh:
            p.Fill(HalfDisc(kCentre, cy + 6, 17), kInk);
            // The mouth reaches from y 50 down to 33 and the tongue's circle from 43 down to 21,
            // so the overlap shows from 33 to 43 and follows the mouth's curve.
            p.Fill(Intersect(HalfDisc(kCentre, cy + 6, 17), Circle(kCentre, cy - 12, 11)), kTongue);
            break;
        case Mouth::Oh:
            p.Fill(Ellipse(kCentre, cy, 7, 9), kInk);
            break;
        case Mouth::Grin:
            p.Fill(HalfDisc(kCentre, cy + 6, 19), kInk);
            // cy - y is negative above y 44, so the white teeth fill the band from 44 to the
            // mouth's flat top at 50.
            p.Fill(Intersect(HalfDisc(kCentre, cy + 6, 19), [](float, float y) { return cy - y; }),
                   kWhite);
            break;
    }
}

// The order is the stacking: shading first because it replaces everything, then hair, eyes,
// glasses over the eyes, and the blush and mouth last.
std::shared_ptr<Sprite> PaintFace(const Face& face) {
    Color ground = Rgb(face.colour);
    Painting p(ground);
    p.Shade(Mix(ground, kWhite, 0.25f), Mix(ground, kInk, 0.08f));
    if (face.hair) {
        Color hair = Mix(ground, kInk, 0.45f);
        // Everything above a wavy line between y 91 and 101 is hair, right up to the picture's
        // top; Finish trims it to the disc.
        p.Fill([](float x, float y) { return (96 + 5 * std::sin(x / 7.0f)) - y; }, hair);
    }
    const float eyeY = 74, eyeDx = 20;
    PaintEye(p, face.eyes, kCentre - eyeDx, eyeY, true);
    PaintEye(p, face.eyes, kCentre + eyeDx, eyeY, false);
    if (face.glasses) {
        for (float dx : {-eyeDx, eyeDx})
            p.Fill(
                [=](float x, float y) {
                    // A ring 4 pixels wide, from 12 to 16 around the eye's centre, which leaves
                    // room for the tallest eye at 10.
                    return std::fabs(std::hypot(x - kCentre - dx, y - eyeY) - 14) - 2;
                },
                kInk);
        // The bridge: the rings come within 4 pixels of the middle and this reaches 6 to each
        // side, so they join.
        p.Fill(Ellipse(kCentre, eyeY + 2, 6, 2), kInk);
    }
    if (face.blush) {
        p.Fill(Ellipse(kCentre - 34, 56, 9, 6), kBlush, 0.45f);
        p.Fill(Ellipse(kCentre + 34, 56, 9, 6), kBlush, 0.45f);
    }
    PaintMouth(p, face.mouth);
    return p.Finish();
}

std::shared_ptr<Sprite> PaintDefault() {
    Painting p(Rgb(0xCFD8DC));
    p.Shade(Rgb(0xDDE4E8), Rgb(0xC3CDD2));
    const Color figure = Rgb(0x90A4AE);
    // The head's lowest point is y 53 and the shoulders below peak at 52, which leaves a thin gap
    // between them. The shoulders run past the lower border and are cut by the disc.
    p.Fill(Circle(kCentre, 76, 23), figure);
    p.Fill(Ellipse(kCentre, 18, 42, 34), figure);
    return p.Finish();
}

}  // namespace

// Painted once per process and shared: the pictures are never written after painting, and
// every runtime of the process (bots, tests) shows the same ones.
std::vector<std::shared_ptr<Sprite>> MakeProfileImages() {
    // A local static is initialised once even when several threads arrive together. Callers get
    // their own copy of the vector, but the sprites in it are shared.
    static const std::vector<std::shared_ptr<Sprite>> images = [] {
        std::vector<std::shared_ptr<Sprite>> painted;
        painted.reserve(kFaces.size());
        for (const Face& face : kFaces)
            painted.push_back(PaintFace(face));
        return painted;
    }();
    return images;
}

std::shared_ptr<Sprite> DefaultProfileImage() {
    static const std::shared_ptr<Sprite> image = PaintDefault();
    return image;
}

std::shared_ptr<Sprite> ProfilePicture(const std::vector<std::shared_ptr<Sprite>>& images,
                                       int number) {
    // Numbers count from 1, so number 1 is index 0. Zero, negative numbers, numbers past the end
    // and empty slots all fall through to the default picture, and the range is tested before the
    // index is used.
    if (number >= 1 && number <= static_cast<int>(images.size()) && images[number - 1])
        return images[number - 1];
    return DefaultProfileImage();
}

}  // namespace pendrix
