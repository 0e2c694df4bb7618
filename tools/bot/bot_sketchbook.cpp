/*
 * Holds hand-made drawings as code: a table pairs each name with a function that draws on a Page,
 * which gathers strokes in the order they are made. A lookup folds the word and scans the table;
 * SketchFor then runs the function on a fresh Page and returns its strokes. The table is built on
 * first use and not changed afterwards, so lookups share no changing state. Shapes are laid out
 * here before bot_pictures.cpp widens their x by a quarter.
 */
#include "bot_sketchbook.h"
#include "text/unicode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace pendrix::bot {

namespace {

// The tool bar's palette, by button.
enum Ink : int {
    // The names below count up from this 0 to kPink at 11, so adding or moving one in the middle
    // shifts the button number of those after it.
    kBlack = 0,
    kGrey,
    kBrown,
    kRed,
    kOrange,
    kYellow,
    kLime,
    kGreen,
    kSky,
    kBlue,
    kPurple,
    kPink
};

constexpr float kPi = 3.14159265f;

// A page of the sketchbook under construction.
class Page {
  public:
    // The strokes in the order they were added; Spot relies on the newest one being last.
    Sketch strokes;

    // Every helper of the page ends up here, so 2 is the pen width of each stroke unless it is
    // changed afterwards, as Spot does.
    void Line(int ink, std::vector<Vec2> points) { strokes.push_back({ink, 2, std::move(points)}); }
    // Needs at least one point, since it repeats the first one at the end to bring the pen back to
    // its start.
    void Closed(int ink, std::vector<Vec2> points) {
        points.push_back(points.front());
        Line(ink, std::move(points));
    }
    void Box(int ink, float x0, float y0, float x1, float y1) {
        // Goes up the left side, across, down the right side and back, which makes five points in
        // one stroke.
        Closed(ink, {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
    }
    // An arc of an ellipse, counter-clockwise from `from` to `to` (radians).
    void Arc(int ink, Vec2 c, float rx, float ry, float from = 0, float to = 2 * kPi) {
        std::vector<Vec2> points;
        // About ten steps per radian, and at least 6 so that a short arc still looks round: a full
        // turn gives 62 steps, a half turn 31.
        int steps = std::max(6, static_cast<int>(std::abs(to - from) * 10));
        // Counts up to and including steps, so the last point lies exactly at `to` and
        // neighbouring strokes can join there; a full turn therefore ends where it began.
        for (int i = 0; i <= steps; ++i) {
            float a = from + (to - from) * static_cast<float>(i) / static_cast<float>(steps);
            points.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
        }
        Line(ink, std::move(points));
    }
    void Circle(int ink, Vec2 c, float r) { Arc(ink, c, r, r); }
    // A filled spot: a small ring with the thickest pen.
    void Spot(int ink, Vec2 c) {
        Circle(ink, c, 0.03f);
        // Works because Circle adds exactly one stroke, so back() is the ring just drawn.
        strokes.back().width = 6;
    }
    // A star of five points.
    void Star(int ink, Vec2 c, float r) {
        std::vector<Vec2> points;
        for (int i = 0; i < 10; ++i) {
            // Starts at the top and goes on by 36 degrees a point, with even points on the outer
            // radius and odd ones on the inner: for r = 0.85 the two are 0.85 and 0.357.
            float a = kPi / 2 + static_cast<float>(i) * kPi / 5;
            float d = i % 2 ? r * 0.42f : r;
            points.push_back({c.x + d * std::cos(a), c.y + d * std::sin(a)});
        }
        Closed(ink, std::move(points));
    }
    void Heart(int ink, Vec2 c, float s) {
        std::vector<Vec2> points;
        for (int i = 0; i <= 40; ++i) {
            // The curve x = 16 sin³ t runs from -16 to 16, so dividing by 16 makes s half the
            // heart's width. At t = 0 y is 13 - 5 - 2 - 1 = 5, the notch; at t = pi it is -17, the
            // tip. For s = 0.75 the tip lies about 0.8 below c.
            float t = 2 * kPi * static_cast<float>(i) / 40;
            float x = 16 * std::pow(std::sin(t), 3.0f);
            float y =
                13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
            points.push_back({c.x + x * s / 16, c.y + y * s / 16});
        }
        // A plain Line is enough, as the last step, t = 2 pi, is back at the first point.
        Line(ink, std::move(points));
    }
    void Face(Vec2 c, float r, bool smile) {
        Circle(kOrange, c, r);
        Circle(kBlack, {c.x - r * 0.35f, c.y + r * 0.25f}, r * 0.08f);
        Circle(kBlack, {c.x + r * 0.35f, c.y + r * 0.25f}, r * 0.08f);
        // Both mouths are parts of an ellipse. The smile takes the lower part, lowest at 0.5 r
        // below the centre; the frown takes the upper part of an ellipse set further down, so it
        // peaks at 0.3 r below the centre.
        if (smile)
            Arc(kBlack, {c.x, c.y - r * 0.05f}, r * 0.5f, r * 0.45f, kPi * 1.15f, kPi * 1.85f);
        else
            Arc(kBlack, {c.x, c.y - r * 0.65f}, r * 0.45f, r * 0.35f, kPi * 0.15f, kPi * 0.85f);
    }
    void Wheel(Vec2 c, float r) {
        Circle(kBlack, c, r);
        // The hub scales with the tyre: a car's wheel of 0.18 gets a hub of 0.072.
        Circle(kGrey, c, r * 0.4f);
    }
};

using Drawing = std::function<void(Page&)>;

// The names must be spelt as text::FoldCase returns them, in lower case, because Find folds only
// the word it is given. The order here is also the order of SketchbookWords. Being a static local,
// the table is built once, even when several threads ask first.
const std::vector<std::pair<std::string_view, Drawing>>& Book() {
    static const std::vector<std::pair<std::string_view, Drawing>> book = {
        {"sun",
         [](Page& p) {
             p.Circle(kOrange, {0, 0}, 0.4f);
             // Eight rays, 45 degrees apart, start at 0.55 and so leave a gap of 0.15 around the
             // disc of radius 0.4.
             for (int i = 0; i < 8; ++i) {
                 float a = static_cast<float>(i) * kPi / 4;
                 p.Line(kYellow, {{0.55f * std::cos(a), 0.55f * std::sin(a)},
                                  {0.85f * std::cos(a), 0.85f * std::sin(a)}});
             }
         }},
        {"moon",
         [](Page& p) {
             // A crescent: the outer edge, then the inner one back to the top.
             const float from = kPi * 0.55f, to = kPi * 1.45f;
             // Runs counter-clockwise from just left of the top, through (-0.75, 0), to just left
             // of the bottom, so the crescent bulges to the left.
             std::vector<Vec2> edge;
             for (int i = 0; i <= 20; ++i) {
                 float a = from + (to - from) * static_cast<float>(i) / 20;
                 edge.push_back({0.75f * std::cos(a), 0.75f * std::sin(a)});
             }
             // The centre and height of the inner ellipse come from the ends of the outer edge,
             // about (-0.117, 0.741) and (-0.117, -0.741), so the two curves share both tips.
             const float cx = 0.75f * std::cos(from), ry = 0.75f * std::sin(from);
             // Starts at 1 because step 0 would repeat the lower tip, the last point of the outer
             // edge. Halfway up, x is -0.117 - 0.35 = -0.467, which leaves the moon about 0.28
             // thick there.
             for (int i = 1; i <= 20; ++i) {
                 float a = kPi * 1.5f - kPi * static_cast<float>(i) / 20;
                 edge.push_back({cx + 0.35f * std::cos(a), ry * std::sin(a)});
             }
             p.Line(kYellow, std::move(edge));
         }},
        {"star",
         [](Page& p) {
             p.Star(kYellow, {0, 0}, 0.85f);
         }},
        {"cloud",
         [](Page& p) {
             p.Arc(kSky, {-0.45f, -0.05f}, 0.35f, 0.3f, kPi * 0.5f, kPi * 1.5f);
             p.Arc(kSky, {-0.1f, 0.2f}, 0.4f, 0.35f, kPi * 0.1f, kPi * 0.95f);
             p.Arc(kSky, {0.4f, 0.05f}, 0.35f, 0.3f, -kPi * 0.5f, kPi * 0.6f);
             // The base joins the lower end of the left arc, (-0.45, -0.05 - 0.3), to that of the
             // right arc, (0.4, 0.05 - 0.3), which is why it slopes a little.
             p.Line(kSky, {{-0.45f, -0.35f}, {0.4f, -0.25f}});
         }},
        {"rainbow",
         [](Page& p) {
             const int bands[] = {kRed, kOrange, kYellow, kGreen, kBlue, kPurple};
             // The count must match the length of bands. Radii fall from 0.9 for red to 0.4 for
             // purple, 0.1 at a time, around a shared centre.
             for (int i = 0; i < 6; ++i) {
                 float r = 0.9f - 0.1f * static_cast<float>(i);
                 p.Arc(bands[i], {0, -0.5f}, r, r, 0, kPi);
             }
         }},
        {"tree",
         [](Page& p) {
             p.Box(kBrown, -0.12f, -0.9f, 0.12f, -0.2f);
             // The crown reaches down to 0.25 - 0.5 = -0.25, a little below the trunk's top at
             // -0.2, so no gap shows between them.
             p.Circle(kGreen, {0, 0.25f}, 0.5f);
             p.Arc(kGreen, {-0.1f, 0.3f}, 0.25f, 0.2f, 0, kPi);
         }},
        {"flower",
         [](Page& p) {
             p.Line(kGreen, {{0, -0.9f}, {0, 0.1f}});
             p.Arc(kGreen, {0.2f, -0.45f}, 0.2f, 0.1f, 0, 2 * kPi);
             // Six petals sit 60 degrees apart on a ring of 0.28, so neighbouring centres are also
             // 0.28 apart; with a radius of 0.16 each, the petals overlap slightly.
             for (int i = 0; i < 6; ++i) {
                 float a = static_cast<float>(i) * kPi / 3;
                 p.Circle(kPink, {0.28f * std::cos(a), 0.4f + 0.28f * std::sin(a)}, 0.16f);
             }
             p.Circle(kYellow, {0, 0.4f}, 0.13f);
         }},
        {"mountain",
         [](Page& p) {
             p.Line(kGrey, {{-0.95f, -0.6f},
                            {-0.3f, 0.6f},
                            {0.1f, -0.1f},
                            {0.45f, 0.35f},
                            {0.95f, -0.6f},
                            {-0.95f, -0.6f}});
             // The snow cap's lower corners lie on the slopes of the higher peak: at x = -0.48 the
             // left slope has dropped by 0.18 * 1.2 / 0.65 = 0.33 from 0.6, to 0.27.
             p.Line(kSky, {{-0.48f, 0.27f},
                           {-0.3f, 0.6f},
                           {-0.12f, 0.27f},
                           {-0.3f, 0.35f},
                           {-0.48f, 0.27f}});
         }},
        {"mushroom",
         [](Page& p) {
             p.Arc(kRed, {0, 0}, 0.7f, 0.55f, 0, kPi);
             // Closes the half ellipse of the cap along its flat side, at the height where the
             // stalk's box ends.
             p.Line(kRed, {{-0.7f, 0}, {0.7f, 0}});
             p.Box(kBrown, -0.18f, -0.7f, 0.18f, 0);
             p.Circle(kBlack, {-0.3f, 0.25f}, 0.08f);
             p.Circle(kBlack, {0.25f, 0.32f}, 0.08f);
         }},
        {"cactus",
         [](Page& p) {
             p.Closed(kGreen, {{-0.15f, -0.8f}, {-0.15f, 0.6f}, {0.15f, 0.6f}, {0.15f, -0.8f}});
             // The arms start on the trunk's sides, x = -0.15 and 0.15, at different heights so
             // that the shape is not symmetrical.
             p.Line(kGreen, {{-0.15f, -0.1f}, {-0.45f, -0.1f}, {-0.45f, 0.3f}});
             p.Line(kGreen, {{0.15f, 0.05f}, {0.45f, 0.05f}, {0.45f, 0.4f}});
             p.Line(kBrown, {{-0.5f, -0.8f}, {0.5f, -0.8f}});
         }},
        {"leaf",
         [](Page& p) {
             // The two sides mirror each other and meet at the bottom of one ellipse, (0, 0.6 -
             // 1.1) = (0, -0.5). The vein passes that point down to -0.8 and so also makes the
             // stalk.
             p.Arc(kGreen, {0, 0.6f}, 0.5f, 1.1f, kPi * 1.05f, kPi * 1.5f);
             p.Arc(kGreen, {0, 0.6f}, 0.5f, 1.1f, kPi * 1.5f, kPi * 1.95f);
             p.Line(kGreen, {{0, -0.8f}, {0, 0.55f}});
         }},
        {"love",
         [](Page& p) {
             p.Heart(kRed, {0, 0}, 0.75f);
         }},
        {"happy",
         [](Page& p) {
             p.Face({0, 0}, 0.75f, true);
         }},
        {"sad",
         [](Page& p) {
             p.Face({0, 0}, 0.75f, false);
         }},
        {"apple",
         [](Page& p) {
             p.Circle(kRed, {0, -0.1f}, 0.6f);
             // Begins at 0.45, just inside the fruit, whose top is at -0.1 + 0.6 = 0.5.
             p.Line(kBrown, {{0, 0.45f}, {0.05f, 0.8f}});
             p.Arc(kGreen, {0.25f, 0.65f}, 0.2f, 0.1f);
         }},
        {"cherry",
         [](Page& p) {
             p.Circle(kRed, {-0.35f, -0.45f}, 0.25f);
             p.Circle(kRed, {0.35f, -0.4f}, 0.25f);
             // One stroke makes both stalks: up from the top of the left cherry, over the joint at
             // (0, 0.6) and down to the right one, which hangs 0.05 higher.
             p.Line(kGreen, {{-0.3f, -0.2f}, {0, 0.6f}, {0.3f, -0.15f}});
         }},
        {"banana",
         [](Page& p) {
             // Two arcs that sag by different amounts make the body: their lowest points are 0.6 -
             // 1.0 = -0.4 and 0.75 - 0.85 = -0.1, so it is 0.3 thick in the middle and narrower
             // towards the ends.
             p.Arc(kYellow, {0, 0.6f}, 0.8f, 1.0f, kPi * 1.15f, kPi * 1.85f);
             p.Arc(kYellow, {0, 0.75f}, 0.75f, 0.85f, kPi * 1.18f, kPi * 1.82f);
             p.Line(kBrown, {{0.62f, 0.05f}, {0.75f, 0.2f}});
         }},
        {"carrot",
         [](Page& p) {
             p.Closed(kOrange, {{-0.3f, 0.4f}, {0.3f, 0.4f}, {0, -0.9f}});
             // The three leaves fan out from one point, the middle of the root's top edge.
             p.Line(kGreen, {{0, 0.4f}, {-0.2f, 0.85f}});
             p.Line(kGreen, {{0, 0.4f}, {0, 0.9f}});
             p.Line(kGreen, {{0, 0.4f}, {0.2f, 0.85f}});
         }},
        {"watermelon",
         [](Page& p) {
             p.Arc(kGreen, {0, 0.2f}, 0.85f, 0.85f, kPi, 2 * kPi);
             p.Line(kGreen, {{-0.85f, 0.2f}, {0.85f, 0.2f}});
             // Shares its centre with the green arc, so the rind is 0.85 - 0.7 = 0.15 thick all
             // along the curve.
             p.Arc(kRed, {0, 0.2f}, 0.7f, 0.7f, kPi, 2 * kPi);
             // Seeds further from the middle sit lower: at x = -0.4 the height is -0.1 - 0.08 =
             // -0.18.
             for (float x : {-0.4f, -0.1f, 0.2f, 0.45f})
                 p.Circle(kBlack, {x, -0.1f - std::abs(x) * 0.2f}, 0.04f);
         }},
        {"pizza",
         [](Page& p) {
             p.Closed(kOrange, {{-0.7f, 0.6f}, {0.7f, 0.6f}, {0, -0.85f}});
             // The crust has the half width of the slice's top edge, 0.7, so it starts and ends on
             // the two upper corners.
             p.Arc(kBrown, {0, 0.6f}, 0.7f, 0.15f, 0, kPi);
             for (Vec2 c : {Vec2{-0.2f, 0.3f}, Vec2{0.22f, 0.25f}, Vec2{0, -0.2f}})
                 p.Circle(kRed, c, 0.1f);
         }},
        {"ice cream",
         [](Page& p) {
             p.Closed(kBrown, {{-0.4f, 0.1f}, {0.4f, 0.1f}, {0, -0.9f}});
             // Both scoops run a little past a half turn so that their sides curl inwards. The
             // upper one ends at about 0.8 - 0.25 * sin(0.2) = 0.75, which is just the top of the
             // lower one, 0.35 + 0.4.
             p.Arc(kPink, {0, 0.35f}, 0.42f, 0.4f, -0.1f, kPi + 0.1f);
             p.Arc(kSky, {0, 0.8f}, 0.3f, 0.25f, -0.2f, kPi + 0.2f);
         }},
        {"cake",
         [](Page& p) {
             p.Box(kPink, -0.7f, -0.7f, 0.7f, 0.1f);
             p.Line(kRed, {{-0.7f, -0.3f}, {0.7f, -0.3f}});
             // Each candle stands on the cake's top edge at 0.1, and its flame's lower end, 0.55 -
             // 0.1, meets the candle's top at 0.45.
             for (float x : {-0.35f, 0.0f, 0.35f}) {
                 p.Line(kBlue, {{x, 0.1f}, {x, 0.45f}});
                 p.Arc(kOrange, {x, 0.55f}, 0.05f, 0.1f);
             }
         }},
        {"egg",
         [](Page& p) {
             p.Arc(kBrown, {0, -0.1f}, 0.5f, 0.7f);
         }},
        {"donut",
         [](Page& p) {
             p.Circle(kBrown, {0, 0}, 0.75f);
             p.Circle(kBrown, {0, 0}, 0.25f);
             // The icing runs between the hole at 0.25 and the rim at 0.75, over the upper half
             // only.
             p.Arc(kPink, {0, 0}, 0.55f, 0.55f, 0.2f, kPi - 0.2f);
         }},
        {"lollipop",
         [](Page& p) {
             p.Line(kBrown, {{0, -0.9f}, {0, 0.05f}});
             p.Circle(kPink, {0, 0.45f}, 0.45f);
             // Stops at 5 radians, short of the full 6.28, so the inner ring stays open and reads
             // as a swirl.
             p.Arc(kPurple, {0, 0.45f}, 0.25f, 0.25f, 0, 5);
         }},
        {"house",
         [](Page& p) {
             p.Box(kBlue, -0.6f, -0.8f, 0.6f, 0.2f);
             // The eaves stand out 0.15 beyond the walls on each side, at the height of the walls'
             // top edge.
             p.Line(kRed, {{-0.75f, 0.2f}, {0, 0.85f}, {0.75f, 0.2f}});
             p.Box(kBrown, -0.15f, -0.8f, 0.15f, -0.3f);
         }},
        {"door",
         [](Page& p) {
             p.Box(kBrown, -0.4f, -0.9f, 0.4f, 0.85f);
             p.Circle(kYellow, {0.25f, 0}, 0.06f);
         }},
        {"window",
         [](Page& p) {
             p.Box(kSky, -0.7f, -0.6f, 0.7f, 0.6f);
             p.Line(kSky, {{0, -0.6f}, {0, 0.6f}});
             p.Line(kSky, {{-0.7f, 0}, {0.7f, 0}});
         }},
        {"table",
         [](Page& p) {
             p.Line(kBrown, {{-0.85f, 0.2f}, {0.85f, 0.2f}});
             p.Line(kBrown, {{-0.7f, 0.2f}, {-0.7f, -0.7f}});
             p.Line(kBrown, {{0.7f, 0.2f}, {0.7f, -0.7f}});
         }},
        {"chair",
         [](Page& p) {
             // A chair from the side in three strokes: the back leg running up into the back, the
             // seat with the front leg, and the outline that gives the back its width.
             p.Line(kBrown, {{-0.4f, 0.85f}, {-0.4f, -0.8f}});
             p.Line(kBrown, {{-0.4f, -0.05f}, {0.4f, -0.05f}, {0.4f, -0.8f}});
             p.Line(kBrown, {{-0.4f, 0.85f}, {-0.1f, 0.85f}, {-0.1f, -0.05f}});
         }},
        {"bed",
         [](Page& p) {
             // The head end is taller than the foot end, 0.4 against 0.1, and the pillow lies
             // beside it.
             p.Line(kBrown, {{-0.85f, 0.4f}, {-0.85f, -0.6f}});
             p.Line(kBrown, {{0.85f, 0.1f}, {0.85f, -0.6f}});
             p.Box(kBlue, -0.85f, -0.3f, 0.85f, 0.05f);
             p.Arc(kSky, {-0.55f, 0.15f}, 0.2f, 0.1f);
         }},
        {"lamp",
         [](Page& p) {
             p.Closed(kYellow, {{-0.45f, 0.2f}, {0.45f, 0.2f}, {0.25f, 0.75f}, {-0.25f, 0.75f}});
             p.Line(kGrey, {{0, 0.2f}, {0, -0.7f}});
             p.Line(kGrey, {{-0.35f, -0.75f}, {0.35f, -0.75f}});
         }},
        {"clock",
         [](Page& p) {
             p.Circle(kBlack, {0, 0}, 0.8f);
             // The long hand points straight up and the short red one, about 0.45 long, down to
             // the right, so the clock shows about four.
             p.Line(kBlack, {{0, 0}, {0, 0.55f}});
             p.Line(kRed, {{0, 0}, {0.4f, -0.2f}});
         }},
        {"candle",
         [](Page& p) {
             p.Box(kPink, -0.2f, -0.8f, 0.2f, 0.35f);
             p.Line(kBlack, {{0, 0.35f}, {0, 0.5f}});
             p.Arc(kOrange, {0, 0.65f}, 0.1f, 0.18f);
         }},
        {"key",
         [](Page& p) {
             p.Circle(kYellow, {-0.55f, 0}, 0.28f);
             // Starts at the right edge of the ring, -0.55 + 0.28 = -0.27; the two teeth below
             // hang from this shaft.
             p.Line(kYellow, {{-0.27f, 0}, {0.8f, 0}});
             p.Line(kYellow, {{0.55f, 0}, {0.55f, -0.25f}});
             p.Line(kYellow, {{0.75f, 0}, {0.75f, -0.2f}});
         }},
        {"umbrella",
         [](Page& p) {
             p.Arc(kPurple, {0, 0.1f}, 0.8f, 0.6f, 0, kPi);
             p.Line(kPurple, {{-0.8f, 0.1f}, {0.8f, 0.1f}});
             p.Line(kBlack, {{0, 0.1f}, {0, -0.7f}});
             // The hook is a lower half circle whose right end, (-0.12 + 0.12, -0.7), is the foot
             // of the shaft.
             p.Arc(kBlack, {-0.12f, -0.7f}, 0.12f, 0.12f, kPi, 2 * kPi);
         }},
        {"balloon",
         [](Page& p) {
             p.Arc(kRed, {0, 0.3f}, 0.45f, 0.55f);
             // The string leaves the balloon at its lowest point, 0.3 - 0.55 = -0.25.
             p.Line(kGrey, {{0, -0.25f}, {-0.1f, -0.5f}, {0.1f, -0.7f}, {0, -0.9f}});
         }},
        {"kite",
         [](Page& p) {
             p.Closed(kRed, {{0, 0.85f}, {0.45f, 0.2f}, {0, -0.4f}, {-0.45f, 0.2f}});
             p.Line(kRed, {{0, 0.85f}, {0, -0.4f}});
             p.Line(kBlack, {{0, -0.4f}, {0.2f, -0.6f}, {-0.1f, -0.75f}, {0.15f, -0.95f}});
         }},
        {"ball",
         [](Page& p) {
             p.Circle(kBlue, {0, 0}, 0.7f);
             // As wide as the ball but only 0.25 high, the ellipse touches the outline at both
             // sides and looks like a band around it.
             p.Arc(kRed, {0, 0}, 0.7f, 0.25f, 0, 2 * kPi);
         }},
        {"crown",
         [](Page& p) {
             p.Closed(kYellow, {{-0.7f, -0.4f},
                                {-0.7f, 0.4f},
                                {-0.35f, 0.05f},
                                {0, 0.55f},
                                {0.35f, 0.05f},
                                {0.7f, 0.4f},
                                {0.7f, -0.4f}});
             p.Circle(kRed, {0, -0.15f}, 0.1f);
         }},
        {"diamond",
         [](Page& p) {
             p.Closed(kSky,
                      {{-0.7f, 0.3f}, {-0.35f, 0.65f}, {0.35f, 0.65f}, {0.7f, 0.3f}, {0, -0.8f}});
             p.Line(kSky, {{-0.7f, 0.3f}, {0.7f, 0.3f}});
         }},
        {"flag",
         [](Page& p) {
             p.Line(kBrown, {{-0.6f, -0.9f}, {-0.6f, 0.85f}});
             p.Closed(kRed, {{-0.6f, 0.85f}, {0.6f, 0.6f}, {-0.6f, 0.3f}});
         }},
        {"rocket",
         [](Page& p) {
             p.Closed(kGrey,
                      {{-0.25f, -0.5f}, {-0.25f, 0.4f}, {0, 0.85f}, {0.25f, 0.4f}, {0.25f, -0.5f}});
             p.Circle(kSky, {0, 0.2f}, 0.12f);
             // Each fin starts and ends on the hull's side, at x = -0.25 or 0.25, so it needs no
             // closing line.
             p.Line(kRed, {{-0.25f, -0.2f}, {-0.5f, -0.6f}, {-0.25f, -0.5f}});
             p.Line(kRed, {{0.25f, -0.2f}, {0.5f, -0.6f}, {0.25f, -0.5f}});
             p.Line(kOrange, {{-0.15f, -0.55f}, {0, -0.9f}, {0.15f, -0.55f}});
         }},
        {"snowman",
         [](Page& p) {
             p.Circle(kSky, {0, -0.45f}, 0.45f);
             p.Circle(kSky, {0, 0.35f}, 0.32f);
             p.Line(kOrange, {{0, 0.33f}, {0.25f, 0.3f}});
             // The hat's lower edge at 0.65 lies just below the top of the head, 0.35 + 0.32 =
             // 0.67, so the hat sits on it.
             p.Box(kBlack, -0.25f, 0.65f, 0.25f, 0.9f);
         }},
        {"ghost",
         [](Page& p) {
             p.Line(kGrey, {{-0.5f, -0.7f}, {-0.5f, 0.2f}});
             p.Arc(kGrey, {0, 0.2f}, 0.5f, 0.6f, 0, kPi);
             // Goes down the right side and back along the zigzag hem to (-0.5, -0.7), where the
             // left side began; with the half ellipse as the head, the three strokes form a closed
             // outline.
             p.Line(kGrey, {{0.5f, 0.2f},
                            {0.5f, -0.7f},
                            {0.25f, -0.5f},
                            {0, -0.7f},
                            {-0.25f, -0.5f},
                            {-0.5f, -0.7f}});
             p.Circle(kBlack, {-0.18f, 0.3f}, 0.07f);
             p.Circle(kBlack, {0.18f, 0.3f}, 0.07f);
         }},
        {"car",
         [](Page& p) {
             p.Line(kRed, {{-0.85f, -0.3f},
                           {-0.85f, 0.05f},
                           {-0.45f, 0.1f},
                           {-0.25f, 0.45f},
                           {0.3f, 0.45f},
                           {0.5f, 0.1f},
                           {0.85f, 0.05f},
                           {0.85f, -0.3f},
                           {-0.85f, -0.3f}});
             // The wheels' centres lie 0.05 below the body's lower edge, so each wheel crosses
             // that edge.
             p.Wheel({-0.45f, -0.35f}, 0.18f);
             p.Wheel({0.45f, -0.35f}, 0.18f);
         }},
        {"bus",
         [](Page& p) {
             p.Box(kYellow, -0.9f, -0.35f, 0.9f, 0.5f);
             // Four windows of 0.28 at steps of 0.4 leave gaps of 0.12; the last ends at 0.73,
             // inside the body's 0.9.
             for (float x : {-0.75f, -0.35f, 0.05f, 0.45f})
                 p.Box(kSky, x, 0.1f, x + 0.28f, 0.38f);
             p.Wheel({-0.5f, -0.4f}, 0.15f);
             p.Wheel({0.5f, -0.4f}, 0.15f);
         }},
        {"bicycle",
         [](Page& p) {
             p.Circle(kBlack, {-0.5f, -0.3f}, 0.35f);
             p.Circle(kBlack, {0.5f, -0.3f}, 0.35f);
             // The frame begins and ends on the centres of the two wheels, so moving a wheel means
             // moving these points too.
             p.Line(kBlue, {{-0.5f, -0.3f}, {-0.15f, 0.25f}, {0.35f, 0.25f}, {0.5f, -0.3f}});
             p.Line(kBlue, {{-0.15f, 0.25f}, {0, -0.3f}, {0.35f, 0.25f}});
             p.Line(kBlack, {{-0.25f, 0.4f}, {-0.05f, 0.4f}});
         }},
        {"boat",
         [](Page& p) {
             p.Closed(kBrown, {{-0.8f, -0.2f}, {0.8f, -0.2f}, {0.55f, -0.55f}, {-0.55f, -0.55f}});
             p.Line(kBlack, {{0, -0.2f}, {0, 0.8f}});
             p.Closed(kRed, {{0.05f, 0.75f}, {0.6f, 0}, {0.05f, 0}});
             p.Line(kBlue, {{-0.95f, -0.7f},
                            {-0.6f, -0.62f},
                            {-0.2f, -0.72f},
                            {0.2f, -0.62f},
                            {0.6f, -0.72f},
                            {0.95f, -0.64f}});
         }},
        {"fish",
         [](Page& p) {
             p.Arc(kOrange, {-0.1f, 0}, 0.6f, 0.35f);
             // The tail's point at 0.45 lies just inside the body, which ends at -0.1 + 0.6 = 0.5;
             // the eye on the other side makes the fish face left.
             p.Closed(kOrange, {{0.45f, 0}, {0.85f, 0.3f}, {0.85f, -0.3f}});
             p.Circle(kBlack, {-0.4f, 0.08f}, 0.06f);
         }},
        {"snake",
         [](Page& p) {
             std::vector<Vec2> body;
             for (int i = 0; i <= 30; ++i) {
                 // Thirty steps take x from -0.85 to 0.75 along a sine wave 0.3 high.
                 float x = -0.85f + 1.6f * static_cast<float>(i) / 30;
                 body.push_back({x, 0.3f * std::sin(x * 5)});
             }
             p.Line(kGreen, body);
             // The head takes its height from the wave at the body's last x, 0.3 * sin(0.75 * 5),
             // about -0.17, and the tongue starts at the head's right edge, 0.8 + 0.1. Changing
             // the body's length or wave means changing all three.
             p.Circle(kGreen, {0.8f, 0.3f * std::sin(0.75f * 5)}, 0.1f);
             p.Line(kRed, {{0.9f, 0.3f * std::sin(3.75f)}, {1.0f, 0.3f * std::sin(3.75f)}});
         }},
        {"snail",
         [](Page& p) {
             std::vector<Vec2> shell;
             for (int i = 0; i <= 50; ++i) {
                 // Two full turns, during which the radius grows evenly from 0.05 to 0.55. The
                 // shell's lowest point is at about -0.39, just above the foot drawn at -0.45.
                 float t = static_cast<float>(i) / 50 * 4 * kPi;
                 float r = 0.05f + 0.5f * t / (4 * kPi);
                 shell.push_back({r * std::cos(t), 0.1f + r * std::sin(t)});
             }
             p.Line(kBrown, shell);
             p.Line(kLime, {{-0.8f, -0.45f}, {0.7f, -0.45f}, {0.75f, 0.1f}});
             p.Line(kLime, {{0.72f, 0.05f}, {0.6f, 0.35f}});
             p.Line(kLime, {{0.75f, 0.05f}, {0.85f, 0.35f}});
         }},
        {"cat",
         [](Page& p) {
             p.Circle(kGrey, {0, 0}, 0.55f);
             // Both feet of the ear lie close to the head's outline: (-0.45, 0.3) is 0.54 from the
             // centre, against a radius of 0.55.
             p.Line(kGrey, {{-0.45f, 0.3f}, {-0.4f, 0.8f}, {-0.12f, 0.52f}});
             p.Line(kGrey, {{0.45f, 0.3f}, {0.4f, 0.8f}, {0.12f, 0.52f}});
             p.Circle(kGreen, {-0.2f, 0.1f}, 0.07f);
             p.Circle(kGreen, {0.2f, 0.1f}, 0.07f);
             // The sign mirrors the whiskers, two on each side, which reach out to 0.7 and so past
             // the edge of the face.
             for (float s : {-1.0f, 1.0f}) {
                 p.Line(kBlack, {{s * 0.1f, -0.12f}, {s * 0.7f, -0.05f}});
                 p.Line(kBlack, {{s * 0.1f, -0.18f}, {s * 0.7f, -0.25f}});
             }
         }},
        {"hat",
         [](Page& p) {
             p.Box(kBlack, -0.4f, -0.2f, 0.4f, 0.6f);
             p.Line(kBlack, {{-0.8f, -0.2f}, {0.8f, -0.2f}});
             p.Line(kRed, {{-0.4f, -0.05f}, {0.4f, -0.05f}});
         }},
        {"sunglasses",
         [](Page& p) {
             p.Arc(kBlack, {-0.4f, 0}, 0.3f, 0.22f);
             p.Arc(kBlack, {0.4f, 0}, 0.3f, 0.22f);
             // The bridge spans the gap between the inner edges of the lenses, -0.4 + 0.3 and 0.4
             // - 0.3; the arms likewise start at the outer edges.
             p.Line(kBlack, {{-0.1f, 0.05f}, {0.1f, 0.05f}});
             p.Line(kBlack, {{-0.7f, 0.05f}, {-0.9f, 0.2f}});
             p.Line(kBlack, {{0.7f, 0.05f}, {0.9f, 0.2f}});
         }},
        {"shirt",
         [](Page& p) {
             // The outline goes from the lower left hem around the sleeves and the neck to the
             // lower right; the second half mirrors the first, so a change on one side needs its
             // twin.
             p.Closed(kBlue, {{-0.4f, -0.8f},
                              {-0.4f, 0.3f},
                              {-0.7f, 0.1f},
                              {-0.85f, 0.4f},
                              {-0.35f, 0.75f},
                              {-0.12f, 0.65f},
                              {0.12f, 0.65f},
                              {0.35f, 0.75f},
                              {0.85f, 0.4f},
                              {0.7f, 0.1f},
                              {0.4f, 0.3f},
                              {0.4f, -0.8f}});
         }},
        {"guitar",
         [](Page& p) {
             // The two rounds of the body overlap, as their centres are about 0.51 apart and their
             // radii add up to 0.66.
             p.Circle(kBrown, {-0.2f, -0.45f}, 0.38f);
             p.Circle(kBrown, {0.05f, 0.0f}, 0.28f);
             p.Circle(kBlack, {-0.15f, -0.35f}, 0.1f);
             p.Line(kBrown, {{0.15f, 0.2f}, {0.7f, 0.85f}});
         }},
        {"drum",
         [](Page& p) {
             p.Arc(kRed, {0, 0.3f}, 0.6f, 0.18f);
             p.Line(kRed, {{-0.6f, 0.3f}, {-0.6f, -0.5f}});
             p.Line(kRed, {{0.6f, 0.3f}, {0.6f, -0.5f}});
             // Only the front half of the lower rim is drawn, as the back of it would be hidden;
             // its ends meet the two sides.
             p.Arc(kRed, {0, -0.5f}, 0.6f, 0.18f, kPi, 2 * kPi);
             p.Line(kBrown, {{-0.3f, 0.4f}, {-0.7f, 0.9f}});
             p.Line(kBrown, {{0.3f, 0.4f}, {0.7f, 0.9f}});
         }},
        {"music note",
         [](Page& p) {
             p.Circle(kBlack, {-0.35f, -0.5f}, 0.2f);
             // The stem rises from the right edge of the note's head, -0.35 + 0.2 = -0.15.
             p.Line(kBlack, {{-0.15f, -0.5f}, {-0.15f, 0.7f}, {0.45f, 0.45f}});
         }},
        {"bell",
         [](Page& p) {
             p.Line(kYellow, {{-0.6f, -0.45f}, {-0.45f, -0.3f}, {-0.4f, 0.3f}});
             p.Arc(kYellow, {0, 0.3f}, 0.4f, 0.4f, 0, kPi);
             // Continues from the right end of the dome down the side, then back along the rim to
             // the left foot, which closes the bell.
             p.Line(kYellow, {{0.4f, 0.3f}, {0.45f, -0.3f}, {0.6f, -0.45f}, {-0.6f, -0.45f}});
             p.Circle(kBrown, {0, -0.55f}, 0.1f);
         }},
        {"dice",
         [](Page& p) {
             p.Box(kBlack, -0.6f, -0.6f, 0.6f, 0.6f);
             // Three spots on the diagonal, from the upper left to the lower right, make the face
             // of a three.
             for (Vec2 c : {Vec2{-0.3f, 0.3f}, Vec2{0, 0}, Vec2{0.3f, -0.3f}})
                 p.Circle(kBlack, c, 0.08f);
         }},
        {"pencil",
         [](Page& p) {
             p.Closed(kYellow, {{-0.8f, -0.15f}, {0.45f, -0.15f}, {0.45f, 0.15f}, {-0.8f, 0.15f}});
             // The tip shares the edge x = 0.45 with the shaft, as the rubber shares x = -0.8 at
             // the other end.
             p.Closed(kBrown, {{0.45f, -0.15f}, {0.85f, 0}, {0.45f, 0.15f}});
             p.Box(kPink, -0.95f, -0.15f, -0.8f, 0.15f);
         }},
        {"domino",
         [](Page& p) {
             // Two tiles side by side, upright, each parted in two halves with their pips.
             for (float x : {-0.45f, 0.45f}) {
                 p.Box(kBlack, x - 0.3f, -0.75f, x + 0.3f, 0.75f);
                 p.Line(kBlack, {{x - 0.3f, 0}, {x + 0.3f, 0}});
             }
             auto pip = [&](float x, float y) { p.Spot(kBlack, {x, y}); };
             pip(-0.45f, 0.375f);
             // Using d for both coordinates puts the two pips on a diagonal, so the left tile
             // reads one over two.
             for (float d : {-0.15f, 0.15f})
                 pip(-0.45f + d, -0.375f + d);
             // Taking d and -d for the height gives the four corners of a half in two rounds. With
             // the middle pip added last, the right tile reads five over four.
             for (float d : {-0.15f, 0.15f}) {
                 pip(0.45f + d, 0.375f + d);
                 pip(0.45f + d, 0.375f - d);
                 pip(0.45f + d, -0.375f + d);
                 pip(0.45f + d, -0.375f - d);
             }
             pip(0.45f, 0.375f);
         }},
        {"stairs",
         [](Page& p) {
             // Each step goes 0.35 up and 0.4 to the right, four times; the last three points
             // close the side of the staircase along the ground.
             p.Line(kBrown, {{-0.9f, -0.8f},
                             {-0.9f, -0.45f},
                             {-0.5f, -0.45f},
                             {-0.5f, -0.1f},
                             {-0.1f, -0.1f},
                             {-0.1f, 0.25f},
                             {0.3f, 0.25f},
                             {0.3f, 0.6f},
                             {0.7f, 0.6f},
                             {0.7f, -0.8f},
                             {-0.9f, -0.8f}});
             // The rail climbs 1.05 over a width of 1.6, a slope of 0.656. The posts use that
             // factor for their upper ends: at x = -0.5 it gives -0.1 + 0.4 * 0.656 = 0.16.
             p.Line(kGrey, {{-0.9f, -0.1f}, {0.7f, 0.95f}});
             for (float x : {-0.9f, -0.5f, -0.1f, 0.3f, 0.7f})
                 p.Line(kGrey, {{x, -0.45f + (x + 0.9f) * 0.875f + 0.01f},
                                {x, -0.1f + (x + 0.9f) * 0.656f}});
         }},
        {"trophy",
         [](Page& p) {
             p.Arc(kYellow, {0, 0.45f}, 0.45f, 0.55f, kPi, 2 * kPi);
             p.Line(kYellow, {{-0.45f, 0.45f}, {0.45f, 0.45f}});
             // The stem joins the bottom of the bowl, 0.45 - 0.55 = -0.1, to the top of the base.
             p.Line(kYellow, {{0, -0.1f}, {0, -0.55f}});
             p.Box(kBrown, -0.35f, -0.85f, 0.35f, -0.55f);
             // The handles are half ellipses that open towards the cup: this one bulges to the
             // left, the next one to the right.
             p.Arc(kYellow, {-0.5f, 0.25f}, 0.18f, 0.2f, kPi * 0.5f, kPi * 1.5f);
             p.Arc(kYellow, {0.5f, 0.25f}, 0.18f, 0.2f, -kPi * 0.5f, kPi * 0.5f);
         }},
    };
    return book;
}

// Compares the folded word with each name in turn and gives null for a word that is not in the
// book. The pointer leads into the static table, so it stays good after the call.
const Drawing* Find(std::string_view word) {
    const std::string key = text::FoldCase(word);
    for (const auto& [name, drawing] : Book())
        if (name == key) return &drawing;
    return nullptr;
}

}  // namespace

bool InSketchbook(std::string_view word) {
    return Find(word) != nullptr;
}

// Draws anew on each call, so the caller may alter the result, as bot_pictures.cpp does when it
// widens it. An unknown word gives an empty sketch.
Sketch SketchFor(std::string_view word) {
    const Drawing* drawing = Find(word);
    if (!drawing) return {};
    Page page;
    (*drawing)(page);
    return page.strokes;
}

// The views point at the string literals of the table, so they stay valid after the returned
// vector is gone.
std::vector<std::string_view> SketchbookWords() {
    std::vector<std::string_view> words;
    for (const auto& entry : Book())
        words.push_back(entry.first);
    return words;
}

}  // namespace pendrix::bot
