// The drawing's costs: one frame of drawing against one copy of the canvas's pixels, and the
// picture text's encode and decode for canvases of little, typical and much drawing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>

#include "drawing/drawable.h"
#include "drawing/drawing_canvas.h"
#include "drawing/picture_texture.h"

namespace pendrix {
namespace {

// A runtime with one canvas of the game's size.
struct Canvas {
    // The order matters: the scope refers to the runtime, so it is made after it and ends before
    // it.
    Runtime rt{RuntimeOptions::Simulated()};
    Runtime::Scope scope{rt};
    // Set from the reference that BuildDrawingCanvas returns. Canvas does not free it.
    Drawable* drawable;
    Canvas() {
        drawable = &BuildDrawingCanvas(rt, nullptr, {0, 0, 0});
        rt.Frame();
    }
    // World point of a canvas pixel.
    static Vec2 World(float x, float y) {
        // The canvas is built around the origin, so pixel (0, 0) lies at minus half the width and
        // height, and the middle pixel at (0, 0).
        return {x - kCanvasWidth / 2.0f, y - kCanvasHeight / 2.0f};
    }
};

// Random-walk strokes in random palette colours and widths, as the brush paints them.
void Scribble(Canvas& c, int strokes, int segments, uint32_t seed) {
    // The same seed gives the same picture, so the encode and decode runs of one kind work on
    // equal canvases.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(0, kCanvasWidth - 1), y(0, kCanvasHeight - 1);
    std::uniform_real_distribution<float> step(-25, 25), channel(0, 1);
    std::uniform_int_distribution<int> width(1, 6);
    for (int s = 0; s < strokes; ++s) {
        // Pen colour and width are static, shared by all canvases, and keep their last values
        // after this function. A benchmark that depends on them sets its own.
        Drawable::Pen_Colour = Color{channel(rng), channel(rng), channel(rng), 1};
        Drawable::Pen_Width = width(rng);
        // Cleared for each stroke but not for each segment, so the end of one stroke is not
        // carried into the next.
        c.drawable->previous_drag_position = {0, 0};
        float px = x(rng), py = y(rng);
        for (int k = 0; k < segments; ++k) {
            c.drawable->PenBrush(Canvas::World(px, py));
            // Steps past an edge stop at the last pixel, so each point stays on the canvas.
            px = std::clamp(px + step(rng), 0.0f, kCanvasWidth - 1.0f);
            py = std::clamp(py + step(rng), 0.0f, kCanvasHeight - 1.0f);
        }
    }
}

// The mean of 200 copies at 4 bytes a pixel, as the unit for BM_FrameOfDrawing. Filling the
// vectors touches their pages before the clock starts.
double MemcpyNanoseconds() {
    const size_t bytes = size_t{kCanvasWidth} * kCanvasHeight * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    const int rounds = 200;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        // Makes the compiler assume the memory is read, so it cannot drop the repeated copies.
        benchmark::ClobberMemory();
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / rounds;
}

void BM_MemcpyOfTheCanvas(benchmark::State& state) {
    const size_t bytes = size_t{kCanvasWidth} * kCanvasHeight * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyOfTheCanvas);

// One frame of drawing: a 20-pixel segment at width 2, the whole texture copied in and out.
void BM_FrameOfDrawing(benchmark::State& state) {
    Canvas c;
    Drawable::Pen_Width = 2;
    Drawable::Pen_Colour = Color{0, 0, 0, 1};
    float x = 100;
    // Timed by hand as well, because the counter needs the time per frame inside the function.
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        c.drawable->PenBrush(Canvas::World(x, 300));
        // Runs 100, 120 and so on up to 920, then starts again at 100.
        x = x > 900 ? 100 : x + 20;
    }
    auto end = std::chrono::steady_clock::now();
    const double frameNs = std::chrono::duration<double, std::nano>(end - start).count() /
                           static_cast<double>(state.iterations());
    // A frame of 300000 ns against a copy of 100000 ns shows as 3.
    state.counters["memcpys"] = frameNs / MemcpyNanoseconds();
}
BENCHMARK(BM_FrameOfDrawing);

struct Kind {
    const char* name;
    int strokes;
    int segments;
};
// Strokes times segments gives 60, 1600 and 24000 brush calls. The benchmarks pick an entry by
// index, so DenseRange(0, 2) must grow with this table.
constexpr Kind kKinds[] = {{"sparse", 3, 20}, {"typical", 40, 40}, {"busy", 400, 60}};

void BM_EncodePictureText(benchmark::State& state) {
    const Kind& kind = kKinds[state.range(0)];
    Canvas c;
    // Painted before the loop, so the drawing is not in the measured time.
    Scribble(c, kind.strokes, kind.segments, 42);
    std::string text;
    for (auto _ : state) {
        text = EncodePictureText(*c.drawable->drawable_texture);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(kind.name);
    // An extra encode after the timed loop, to set the PNG's size beside that of the finished
    // text.
    state.counters["png_bytes"] =
        static_cast<double>(EncodePNG(*c.drawable->drawable_texture).size());
    state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_EncodePictureText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DecodePictureText(benchmark::State& state) {
    const Kind& kind = kKinds[state.range(0)];
    Canvas c;
    Scribble(c, kind.strokes, kind.segments, 42);
    // Encoded once outside the loop, so only decoding is timed.
    const std::string text = EncodePictureText(*c.drawable->drawable_texture);
    for (auto _ : state) {
        auto texture = DecodePictureText(text, kCanvasBounds);
        if (!texture) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(texture.get());
    }
    state.SetLabel(kind.name);
    state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodePictureText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pendrix

BENCHMARK_MAIN();
