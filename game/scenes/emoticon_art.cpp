/*
 * Paints the emoticons in code and plays them back as sprite animations. Each painter draws one
 * moment t of its picture onto a Canvas from signed-distance shapes; a table ties painters to
 * trigger names, frame counts and looping. Frames runs the table once, on first use, and keeps the
 * sprites for the life of the program. Icon and AddAnimations both read that store, and the
 * animations hold references into it. Ids count from 1, while table positions and sound ids count
 * from 0. A separate painter makes the speech bubble.
 */
#include "scenes/emoticon_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

#include "scenes/scene_art.h"
#include "scenes/scene_kit.h"

namespace pendrix::emoticon_art {

namespace {

using art::Shape;
using kit::Hex;
constexpr float kPi = std::numbers::pi_v<float>;

// Layers painted over each other, each edge anti-aliased by its signed distance.
class Canvas {
  public:
    Canvas() : pixels_(kSize * kSize, Color{0, 0, 0, 0}) {}
    // Blends one shape over what is already there. Shapes return a signed distance, negative
    // inside, sampled at the pixel's centre. Coverage is 1 from half a pixel inside, 0.5 on the
    // edge and 0 from half a pixel outside, which gives a ramp one pixel wide.
    void Fill(const Shape& shape, Color c) {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                float cover = std::clamp(0.5f - shape(x + 0.5f, y + 0.5f), 0.0f, 1.0f) * c.a;
                if (cover <= 0) continue;
                Color& p = pixels_[y * kSize + x];
                // Source-over blending with colours not multiplied by alpha. Dividing by the new
                // alpha keeps edges clean: white at half coverage on an empty pixel gives alpha
                // 0.5 and colour 0.5 / 0.5 = 1, not grey.
                float a = cover + p.a * (1 - cover);
                auto mix = [&](float src, float dst) {
                    return a > 0 ? (src * cover + dst * p.a * (1 - cover)) / a : 0;
                };
                // All four values are computed before the assignment, because mix still needs the
                // old alpha of p.
                p = {mix(c.r, p.r), mix(c.g, p.g), mix(c.b, p.b), a};
            }
    }
    std::shared_ptr<Sprite> Done() const {
        auto texture = std::make_shared<Texture>(kSize, kSize);
        texture->SetPixels(pixels_);
        texture->Apply();
        return Sprite::Create(texture);
    }

  private:
    // Stored row by row from y 0, which is the bottom of the picture.
    std::vector<Color> pixels_;
};

// The sign and the zero line are exact, but the distance is approximate: it is scaled by the
// smaller radius. With radii 33 and 38, a point 1 beyond the long end reads about 0.87, so the
// edge is slightly softer there.
Shape Ellipse(float cx, float cy, float rx, float ry) {
    return [=](float x, float y) {
        return (std::hypot((x - cx) / rx, (y - cy) / ry) - 1) * std::min(rx, ry);
    };
}
// A half-plane meant for cutting other shapes through Intersect; Above is its mirror image.
Shape Below(float yCut) {
    return [=](float, float y) { return y - yCut; };
}
Shape Above(float yCut) {
    return [=](float, float y) { return yCut - y; };
}
// The shape turned by `angle` (radians, anticlockwise) round (px, py).
Shape Turned(Shape s, float px, float py, float angle) {
    // Turns the sample point backwards and not the shape. With a quarter turn, the point 1 above
    // the pivot asks the shape about the point 1 to its right, so that part of the shape appears
    // on top.
    float c = std::cos(angle), sn = std::sin(angle);
    return [=](float x, float y) {
        float dx = x - px, dy = y - py;
        return s(px + c * dx + sn * dy, py - sn * dx + c * dy);
    };
}
// Shifts the sample point the opposite way, which moves the shape by (dx, dy).
Shape Moved(Shape s, float dx, float dy) {
    return [=](float x, float y) { return s(x - dx, y - dy); };
}
// Multiplies the alpha the colour already has, so fading twice compounds.
Color Faded(Color c, float alpha) {
    c.a *= alpha;
    return c;
}

const Color kYellow = Hex(0xFFD23F), kRim = Hex(0xE0A416), kDark = Hex(0x3B2A20),
            kWhite = Hex(0xFFFFFF), kMouth = Hex(0x8C2232), kTongue = Hex(0xFF7A8A),
            kSkin = Hex(0xF5C08A), kGold = Hex(0xFFC928), kTear = Hex(0x7EC8FF);

// The rim is a disc 3 larger painted first; the yellow disc then leaves just its edge visible. The
// highlight scales with r, so smaller faces keep their look.
void Face(Canvas& c, float cx, float cy, float r = 44) {
    c.Fill(art::Circle(cx, cy, r + 3), kRim);
    c.Fill(art::Circle(cx, cy, r), kYellow);
    c.Fill(art::Circle(cx - r * 0.35f, cy + r * 0.45f, r * 0.18f), Faded(kWhite, 0.35f));
}
// Keeps the lower arc of a ring: for centre 50 and radius 17 the cut is at y 45.75.
Shape Smile(float cx, float cy, float r, float w) {
    return art::Intersect(art::Ring(cx, cy, r, w), Below(cy - r * 0.25f));
}
// (x, y) is the lower left corner and s the side; the stroke width grows with s, so the letter
// keeps its proportions as it is scaled.
Shape Zed(float x, float y, float s) {
    return art::Union(art::Union(art::Segment(x, y + s, x + s, y + s, s * 0.22f),
                                 art::Segment(x + s, y + s, x, y, s * 0.22f)),
                      art::Segment(x, y, x + s, y, s * 0.22f));
}

// t runs 0..1 over the frames.
void Bling(Canvas& c, float t) {
    Face(c, 64, 58);
    c.Fill(art::Union(art::RoundedBox(47, 68, 15, 9, 5), art::RoundedBox(81, 68, 15, 9, 5)), kDark);
    c.Fill(art::Segment(47, 72, 81, 72, 4), kDark);
    c.Fill(art::Segment(40, 72, 46, 66, 2.5f), Faded(kWhite, 0.7f));
    c.Fill(Smile(64, 50, 17, 5), kDark);
    c.Fill(art::Intersect(art::Ring(64, 44, 36, 5), Below(30)), kGold);
    c.Fill(art::Circle(64, 10, 9), kGold);
    c.Fill(art::Circle(64, 10, 5), Hex(0xFFF2A8));
    const std::array<std::array<float, 3>, 4> stars = {
        {{18, 104, 0}, {108, 96, 0.3f}, {104, 24, 0.55f}, {24, 30, 0.8f}}};
    for (auto [x, y, phase] : stars) {
        // The negative half of the sine is cut to 0, so a star is out for half of the cycle, and
        // the phases stagger the four. At t = 0 the second star has size 13 * sin(0.6 pi), about
        // 12.4, and the others are hidden.
        float s = 13 * std::max(0.0f, std::sin(2 * kPi * (t + phase)));
        if (s > 1) c.Fill(art::Star(x, y, s, 0.3f), Hex(0xFFF6C2));
    }
}

void Donkey(Canvas& c, float t) {
    const Color grey = Hex(0x9A8F86), light = Hex(0xD9CFC4), inner = Hex(0xF0B8B8);
    float flap = 0.25f * std::sin(2 * kPi * t);
    // The ears turn by opposite angles round their roots, and the inner ears repeat the same pivot
    // and angle to stay aligned. The head is painted afterwards and covers the roots.
    Shape left = Turned(Ellipse(44, 104, 9, 22), 46, 86, 0.35f + flap);
    Shape right = Turned(Ellipse(84, 104, 9, 22), 82, 86, -0.35f - flap);
    c.Fill(art::Union(left, right), grey);
    c.Fill(Turned(Ellipse(44, 104, 4, 15), 46, 86, 0.35f + flap), inner);
    c.Fill(Turned(Ellipse(84, 104, 4, 15), 82, 86, -0.35f - flap), inner);
    c.Fill(Ellipse(64, 62, 33, 38), grey);
    c.Fill(Ellipse(64, 96, 9, 8), Hex(0x4A3F38));
    // The absolute sine opens the mouth twice per cycle, with a vertical radius between 2 and 10.
    float open = std::fabs(std::sin(2 * kPi * t));
    c.Fill(Ellipse(64, 32, 29, 21), light);
    c.Fill(Ellipse(64, 20, 14, 2 + 8 * open), kMouth);
    c.Fill(art::Union(art::Circle(54, 36, 4), art::Circle(74, 36, 4)), Hex(0x5A4A44));
    c.Fill(art::Union(art::Circle(50, 72, 6), art::Circle(78, 72, 6)), kDark);
    c.Fill(art::Union(art::Circle(52, 74, 2), art::Circle(80, 74, 2)), kWhite);
}

// Seven frames of the fuse burning down, then the blast.
void Bomb(Canvas& c, float t) {
    // With 12 frames t is f / 11: frame 6 is at 0.545 and still burns, frame 7 is at 0.636 and
    // explodes.
    if (t < 0.62f) {
        float burnt = t / 0.62f;
        c.Fill(art::Circle(56, 50, 36), Hex(0x2B2D3A));
        c.Fill(art::Circle(44, 62, 9), Faded(kWhite, 0.35f));
        c.Fill(Turned(art::RoundedBox(80, 82, 10, 7, 2), 80, 82, -0.75f), Hex(0x555A6E));
        // The spark moves down the fuse from (110, 112) to (86, 88), and the segment drawn behind
        // it shortens to match.
        float ex = 86 + 24 * (1 - burnt), ey = 88 + 24 * (1 - burnt);
        c.Fill(art::Segment(86, 88, ex, ey, 4), Hex(0xC8A86A));
        float flicker = 0.7f + 0.3f * std::sin(40 * t);
        c.Fill(art::Star(ex, ey, 13 * flicker, 0.35f), Hex(0xFF8A1F));
        c.Fill(art::Star(ex, ey, 7 * flicker, 0.4f), Hex(0xFFF08A));
        return;
    }
    // Reaches 1 at t = 0.92 and is held there, so the last frame does not overshoot the full
    // blast.
    float boom = std::min(1.0f, (t - 0.62f) / 0.3f);
    c.Fill(art::Circle(40, 44, 20 + 18 * boom), Faded(Hex(0x8A8A96), 0.7f * (1 - boom * 0.5f)));
    c.Fill(art::Circle(88, 52, 18 + 16 * boom), Faded(Hex(0x8A8A96), 0.7f * (1 - boom * 0.5f)));
    c.Fill(art::Star(64, 62, 34 + 26 * boom, 0.5f), Hex(0xFF5A1F));
    c.Fill(Turned(art::Star(64, 62, 24 + 18 * boom, 0.5f), 64, 62, 0.3f), Hex(0xFFA41F));
    c.Fill(art::Star(64, 62, 14 + 10 * boom, 0.55f), Hex(0xFFF08A));
}

void Laugh(Canvas& c, float t) {
    // Four hops per cycle. The eight sampled frames fall on its zeros and peaks, so the face
    // alternates between offsets 0 and 6.
    float dy = 6 * std::fabs(std::sin(4 * kPi * t));
    float cy = 56 + dy;
    Face(c, 64, cy);
    for (float ex : {46.0f, 82.0f})
        c.Fill(art::Union(art::Segment(ex - 9, cy + 10, ex, cy + 18, 5),
                          art::Segment(ex, cy + 18, ex + 9, cy + 10, 5)),
               kDark);
    // The mouth is the lower half of a disc. Tongue and teeth are intersected with it, so neither
    // can spill over its outline when the face hops.
    Shape mouth = art::Intersect(art::Circle(64, cy - 4, 26), Below(cy - 4));
    c.Fill(mouth, kMouth);
    c.Fill(art::Intersect(art::Circle(64, cy - 26, 13), mouth), kTongue);
    c.Fill(art::Intersect(mouth, Above(cy - 10)), kWhite);
    // Restarts at half the cycle, so a pair of tears falls twice. They drop 30 units and fade to
    // 0.4 of their alpha before starting again.
    float drop = std::fmod(t * 2, 1.0f);
    for (float side : {-1.0f, 1.0f}) {
        float x = 64 + side * 46, y = cy + 12 - 30 * drop;
        c.Fill(art::Union(art::Circle(x, y, 6), art::Segment(x, y + 3, x, y + 10, 3)),
               Faded(kTear, 1 - drop * 0.6f));
    }
}

// The referee's hand comes up with the card and shakes it.
void RedCard(Canvas& c, float t) {
    float rise = std::min(1.0f, t * 3);
    // The shake starts when the card is fully up, at t = 1/3. The sine is zero at that moment, so
    // the card does not jump.
    float shake = rise >= 1 ? 0.08f * std::sin(6 * kPi * t) : 0;
    float y = 18 + 46 * rise;
    // The pivot lies near the lower end of the card, close to the hand. The shine below uses the
    // same pivot and angle, so it stays fixed to the card.
    Shape card = Turned(art::RoundedBox(60, y + 10, 24, 32, 5), 60, y - 18, -0.18f + shake);
    c.Fill(Moved(card, 3, -3), Faded(kDark, 0.3f));
    c.Fill(card, Hex(0xE8262B));
    c.Fill(Turned(art::Segment(48, y + 28, 56, y + 36, 3), 60, y - 18, -0.18f + shake),
           Faded(kWhite, 0.6f));
    // The sleeve begins below y 0; Fill visits just the pixels of the canvas, so the part outside
    // is cut off.
    c.Fill(art::Segment(108, -10, 76, y - 20, 16), Hex(0x2B2D3A));
    c.Fill(art::Circle(70, y - 16, 11), kSkin);
    c.Fill(art::RoundedBox(62, y - 10, 7, 4, 3), kSkin);
}

// The face keels over with crossed-out eyes, and a halo appears.
void DropDead(Canvas& c, float t) {
    // The fall takes the first half of the animation. It ends 81 degrees clockwise, with the
    // centre lowered from 64 to 48.
    float fall = std::min(1.0f, t / 0.5f);
    float angle = -fall * kPi / 2 * 0.9f;
    float cy = 64 - 16 * fall;
    // Turns the parts of the face round one shared centre, so they move as a single piece.
    auto fill = [&](const Shape& s, Color col) { c.Fill(Turned(s, 64, cy, angle), col); };
    fill(art::Circle(64, cy, 45), kRim);
    fill(art::Circle(64, cy, 42), Hex(0xC9D66B));
    for (float ex : {48.0f, 80.0f})
        fill(art::Union(art::Segment(ex - 7, cy + 6, ex + 7, cy + 20, 4),
                        art::Segment(ex - 7, cy + 20, ex + 7, cy + 6, 4)),
             kDark);
    fill(art::Segment(46, cy - 16, 82, cy - 16, 4), kDark);
    fill(art::RoundedBox(70, cy - 24, 7, 9, 6), kTongue);
    if (fall >= 1) {
        float glow = 0.6f + 0.4f * std::sin(6 * kPi * t);
        // Painted with c.Fill directly, so the halo does not turn with the face. It first shows in
        // frame 6 of 12, where t is 0.545.
        c.Fill(art::Subtract(Ellipse(14, cy, 7, 24), Ellipse(14, cy, 3, 17)), Faded(kGold, glow));
    }
}

void Fart(Canvas& c, float t) {
    Face(c, 56, 68, 40);
    c.Fill(art::Union(art::Segment(34, 84, 46, 78, 4), art::Segment(34, 72, 46, 78, 4)), kDark);
    c.Fill(art::Union(art::Segment(78, 84, 66, 78, 4), art::Segment(78, 72, 66, 78, 4)), kDark);
    c.Fill(art::Union(art::Segment(42, 50, 50, 54, 4), art::Segment(50, 54, 58, 50, 4)), kDark);
    c.Fill(art::Union(art::Circle(34, 58, 7), art::Circle(78, 58, 7)), Faded(Hex(0xFF8A5A), 0.5f));
    const Color green = Hex(0x9BD35A);
    for (int k = 0; k < 3; ++k) {
        // The three puffs run a third of a cycle apart. Each grows from radius 10 to 24 and fades
        // to nothing at p = 1, which hides its jump back to the start.
        float p = std::fmod(t + k / 3.0f, 1.0f);
        float x = 90 + 20 * p, y = 26 + 12 * p + 6 * k, r = 10 + 14 * p;
        c.Fill(art::Union(art::Circle(x, y, r), art::Circle(x - r * 0.8f, y - r * 0.3f, r * 0.7f)),
               Faded(green, 0.85f * (1 - p)));
    }
    for (int k = 0; k < 3; ++k) {
        float x = 94 + 10 * k, wave = 3 * std::sin(2 * kPi * (t + k * 0.3f));
        // The two ends sway in opposite directions, so the line tilts round its middle.
        c.Fill(art::Segment(x + wave, 44, x - wave, 56, 2.5f), Faded(Hex(0x6E9A3A), 0.8f));
    }
}

void Sleep(Canvas& c, float t) {
    Face(c, 56, 54, 42);
    for (float ex : {40.0f, 72.0f})
        c.Fill(art::Intersect(art::Ring(ex, 66, 9, 4), Below(64)), kDark);
    c.Fill(Ellipse(56, 34, 6, 5), kMouth);
    // The radius swings between 5 and 12. The centre shifts with it, so the left edge moves merely
    // from x 68 to 65.2 and the bubble seems to swell from one spot.
    float bubble = 5 + 7 * (0.5f + 0.5f * std::sin(2 * kPi * t));
    c.Fill(art::Circle(70 + bubble * 0.6f, 46, bubble), Faded(Hex(0xA8DCFF), 0.75f));
    c.Fill(art::Circle(67 + bubble * 0.6f, 50, bubble * 0.3f), Faded(kWhite, 0.8f));
    for (int k = 0; k < 3; ++k) {
        // Three letters follow each other a third of a cycle apart, rising by 40 and doubling in
        // size from 8 to 16 while they fade to 0.3.
        float p = std::fmod(t + k / 3.0f, 1.0f);
        float s = 8 + 8 * p;
        c.Fill(Zed(90 + 10 * p, 72 + 40 * p, s), Faded(kWhite, 1 - p * 0.7f));
    }
}

// Swinging on a vine and calling out.
void Tarzan(Canvas& c, float t) {
    float angle = 0.4f * std::sin(2 * kPi * t);
    // Vine and figure turn together round (64, 128), the upper end of the vine, by at most 0.4
    // radians to either side.
    auto fill = [&](const Shape& s, Color col) { c.Fill(Turned(s, 64, 128, angle), col); };
    fill(art::Segment(64, 128, 64, 86, 4), Hex(0x3F8F3A));
    fill(art::Union(Ellipse(58, 104, 6, 3), Ellipse(70, 116, 6, 3)), Hex(0x5DBB4F));
    fill(art::Circle(64, 84, 8), kSkin);
    fill(art::Circle(64, 46, 34), Hex(0xC98A5A));
    // A disc wider than the head, cut off below y 58, leaves a cap of hair that stands out round
    // the top.
    fill(art::Intersect(art::Circle(64, 48, 38), Above(58)), Hex(0x5A3418));
    fill(art::Union(art::Circle(52, 58, 5), art::Circle(76, 58, 5)), kWhite);
    fill(art::Union(art::Circle(53, 57, 2.5f), art::Circle(77, 57, 2.5f)), kDark);
    float call = 0.6f + 0.4f * std::fabs(std::sin(6 * kPi * t));
    fill(Ellipse(64, 34, 10, 11 * call), kMouth);
    fill(art::Segment(58, 22, 40, 4, 7), Hex(0x8B5A2B));
}

// Ties a trigger name to its painter. The loops flag decides both how t is spread over the frames
// and how they are played, so the two uses must agree.
struct Kind {
    const char* trigger;
    void (*paint)(Canvas&, float);
    int frames;
    bool loops;
};
// The position in this table is id - 1 and is also passed on as the sound id, so reordering
// entries changes what an id shows and plays.
constexpr std::array<Kind, kCount> kKinds = {{
    {"bling", Bling, 8, true},
    {"Donkey", Donkey, 8, true},
    {"bomb2", Bomb, 12, false},
    {"laugh", Laugh, 8, true},
    {"redCard", RedCard, 12, false},
    {"suicide", DropDead, 12, false},
    {"Fart", Fart, 8, true},
    {"Sleep", Sleep, 10, true},
    {"Tarzan", Tarzan, 10, true},
}};

// Seconds the animation runs: the bubble stays open 4 seconds.
constexpr float kLength = 3.8f;
// Times one pass of a looping animation takes.
constexpr float kCycle = 1.2f;

}  // namespace

// Returns the frames of an id counted from 1, or an empty list for an id out of range. The first
// call paints the frames of every kind, 88 for the kinds listed, and so costs far more than later
// ones. The store is static and never altered afterwards, so references to it stay valid.
const std::vector<std::shared_ptr<Sprite>>& Frames(int id) {
    static const std::array<std::vector<std::shared_ptr<Sprite>>, kCount> all = [] {
        std::array<std::vector<std::shared_ptr<Sprite>>, kCount> frames;
        for (int k = 0; k < kCount; ++k)
            for (int f = 0; f < kKinds[k].frames; ++f) {
                Canvas canvas;
                // A looping kind divides by its frame count: 8 frames sample t from 0 to 0.875,
                // since t = 1 would repeat the first. A single run divides by the count less one
                // to end exactly on t = 1, so it needs at least two frames.
                kKinds[k].paint(
                    canvas, f / float(kKinds[k].loops ? kKinds[k].frames : kKinds[k].frames - 1));
                frames[k].push_back(canvas.Done());
            }
        return frames;
    }();
    static const std::vector<std::shared_ptr<Sprite>> none;
    return id >= 1 && id <= kCount ? all[id - 1] : none;
}

std::shared_ptr<Sprite> Icon(int id) {
    const auto& frames = Frames(id);
    // Also guards the table access below: an id out of range has no frames and returns here.
    if (frames.empty()) return nullptr;
    // The red card is still low in its first frame, so its last one stands for it.
    return std::string_view(kKinds[id - 1].trigger) == "redCard" ? frames.back() : frames.front();
}

bool Loops(int id) {
    return id >= 1 && id <= kCount && kKinds[id - 1].loops;
}

// An unknown id gives an empty string.
std::string Trigger(int id) {
    return id >= 1 && id <= kCount ? kKinds[id - 1].trigger : "";
}

// Adds one animation per id under its trigger name. The sound callback must hold a function, since
// it is called without a test and an empty std::function throws.
void AddAnimations(Animator& animator, const Ref<Image>& target,
                   std::function<void(int soundId)> sound) {
    for (int id = 1; id <= kCount; ++id) {
        Animator::Animation animation;
        animation.duration = kLength;
        const auto& frames = Frames(id);
        bool loops = Loops(id);
        // Capturing frames by reference is sound because Frames returns its static store. The
        // image is fetched again at each step and skipped when it is gone.
        animation.apply = [target, &frames, loops](float progress) {
            Image* image = target.get();
            if (!image || frames.empty()) return;
            float seconds = progress * kLength;
            size_t n = frames.size();
            // A loop of 8 frames changes picture every 0.15 seconds: at 2 seconds the index is 13,
            // and 13 % 8 shows frame 5. A single run reaches its last frame after 1.6 seconds and
            // then holds it: 12 frames at 0.8 seconds give frame 5.
            size_t f = loops ? static_cast<size_t>(seconds / kCycle * n) % n
                             : std::min(n - 1, static_cast<size_t>(seconds / 1.6f * (n - 1)));
            image->sprite = frames[f];
        };
        animation.events.push_back({0.05f, [sound, id] { sound(id - 1); }});
        animator.AddAnimation(kKinds[id - 1].trigger, std::move(animation));
    }
}

}  // namespace pendrix::emoticon_art

namespace pendrix::emoticon_art {

// Paints a white bubble of the given size whose point faces up. The top 14 rows are kept for the
// point, and the body fills the rest with a margin of 1.
std::shared_ptr<Sprite> Bubble(int w, int h) {
    auto texture = std::make_shared<Texture>(w, h);
    float point = 14, hw = w / 2.0f, bodyTop = h - point;
    // The tip is a square turned by 45 degrees and centred on the body's upper edge, so its lower
    // half disappears into the body. Its upper corner is cut at h - 1 to stay inside the texture.
    Shape body = art::RoundedBox(hw, bodyTop / 2, hw - 1, bodyTop / 2 - 1, 26);
    Shape tip = art::Intersect(
        Turned(art::RoundedBox(hw, bodyTop, 13, 13, 3), hw, bodyTop, kPi / 4), Below(h - 1.0f));
    Shape all = art::Union(body, tip);
    Color shade = Hex(0xDCE0F5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float d = all(x + 0.5f, y + 0.5f);
            float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            // Shades the border: the tint is full from the edge to 2.5 pixels inside and gone at
            // 3.5, where the fill is pure white.
            float rim = std::clamp(d + 3.5f, 0.0f, 1.0f);
            Color c{1 + (shade.r - 1) * rim, 1 + (shade.g - 1) * rim, 1 + (shade.b - 1) * rim,
                    cover};
            texture->SetPixel(x, y, ToColor32(c));
        }
    texture->Apply();
    return Sprite::Create(texture);
}

}  // namespace pendrix::emoticon_art
