// pendrix-icongen FILE SIZE: draws the game's icon (a sheet of paper on a rounded tile, a pencil
// across it and a scribble in the pen's colours) as a SIZE x SIZE PNG. Run by the build; the
// same pixels on every run.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/engine/texture.h"

namespace {

using pendrix::Color32;

// Coverage of a pixel by a shape given by its signed distance (negative inside), in pixels.
float Cover(float distance) {
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

float RoundedBox(float x, float y, float cx, float cy, float half, float radius) {
    float qx = std::abs(x - cx) - half + radius, qy = std::abs(y - cy) - half + radius;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float Segment(float x, float y, float ax, float ay, float bx, float by) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - t * dx, py - t * dy);
}

void Blend(Color32& dst, Color32 src, float cover) {
    if (cover <= 0) return;
    float a = cover * static_cast<float>(src.a) / 255.0f;
    auto mix = [a](uint8_t d, uint8_t s) {
        return static_cast<uint8_t>(std::lround(static_cast<float>(d) * (1 - a) + s * a));
    };
    float da = static_cast<float>(dst.a) / 255.0f;
    dst = {mix(dst.r, src.r), mix(dst.g, src.g), mix(dst.b, src.b),
           static_cast<uint8_t>(std::lround((a + da * (1 - a)) * 255))};
}

}  // namespace

int main(int argc, char** argv) {
    int size = argc == 3 ? std::atoi(argv[2]) : 0;
    if (size < 16 || size > 1024) {
        std::cerr << "usage: pendrix-icongen FILE SIZE (16..1024)\n";
        return 2;
    }
    pendrix::Texture icon(size, size);
    const float s = static_cast<float>(size) / 128.0f;  // drawn on a 128-pixel grid
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            // Top-down coordinates on the grid, at the pixel's centre.
            float x = (static_cast<float>(px) + 0.5f) / s;
            float y = 128 - (static_cast<float>(py) + 0.5f) / s;
            Color32 c{};
            Blend(c, {255, 170, 40, 255}, Cover(RoundedBox(x, y, 64, 64, 60, 22) * s));
            Blend(c, {255, 255, 255, 255}, Cover(RoundedBox(x, y, 60, 66, 38, 6) * s));
            // The scribble: three strokes in the pen's colours.
            Blend(c, {230, 60, 70, 255}, Cover((Segment(x, y, 34, 48, 58, 40) - 4) * s));
            Blend(c, {50, 140, 230, 255}, Cover((Segment(x, y, 36, 70, 66, 58) - 4) * s));
            Blend(c, {70, 180, 90, 255}, Cover((Segment(x, y, 40, 90, 58, 84) - 4) * s));
            // The pencil: body, wooden tip and lead, from the top right to the bottom left.
            Blend(c, {60, 60, 70, 255}, Cover((Segment(x, y, 104, 24, 62, 66) - 9) * s));
            Blend(c, {250, 210, 60, 255}, Cover((Segment(x, y, 104, 24, 66, 62) - 7) * s));
            Blend(c, {240, 200, 150, 255}, Cover((Segment(x, y, 64, 64, 54, 74) - 5) * s));
            Blend(c, {60, 60, 70, 255}, Cover((Segment(x, y, 55, 73, 51, 77) - 2.5f) * s));
            icon.SetPixel(px, py, c);
        }
    }
    std::vector<uint8_t> png = pendrix::EncodePNG(icon);
    std::string temp = std::string(argv[1]) + ".tmp";
    std::ofstream(temp, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return std::rename(temp.c_str(), argv[1]) == 0 ? 0 : 1;
}
