// Pictures the scenes paint in code: soft-edged cards for backgrounds and white icons that the
// widgets tint. Shapes are signed distances in pixels (negative inside), so every edge is
// anti-aliased the same way. A painted sprite is never written afterwards, so a scene may paint
// its pictures once per process and share them between its loads and runtimes.
#pragma once

#include <functional>
#include <memory>

#include "platform/engine.h"

namespace pendrix::art {

using Shape = std::function<float(float x, float y)>;

Shape Circle(float cx, float cy, float r);
// A box centred at (cx, cy) with half sizes hw, hh and corner radius r.
Shape RoundedBox(float cx, float cy, float hw, float hh, float r);
// A stroke of width w from a to b with round ends.
Shape Segment(float ax, float ay, float bx, float by, float w);
Shape Ring(float cx, float cy, float r, float w);
// A five-pointed star, points up; inner radius as a fraction of the outer one.
Shape Star(float cx, float cy, float r, float inner = 0.45f);
Shape Union(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);
Shape Subtract(Shape a, Shape b);

// A w x h sprite of `colour` where the shape is, transparent elsewhere.
std::shared_ptr<Sprite> Paint(int w, int h, const Shape& shape, Color colour = {1, 1, 1, 1});

// A rounded card with a vertical gradient (top to bottom) and a thin lighter rim.
std::shared_ptr<Sprite> Card(int w, int h, float radius, Color top, Color bottom);

// White icons, size x size.
std::shared_ptr<Sprite> ClockIcon(int size);
std::shared_ptr<Sprite> TrophyIcon(int size);
std::shared_ptr<Sprite> StarIcon(int size);
// A microphone; struck through when muted.
std::shared_ptr<Sprite> MicIcon(int size, bool muted);

}  // namespace pendrix::art
