// The drawing's costs: one frame of drawing against one copy of the canvas's pixels, the
// picture text's encode and decode for canvases of little, typical and much drawing, the flood
// fill on a 1024 x 768 picture, and a guesser's frame of painting live strokes in a flood at
// the bound.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>

#include "drawing/brush.h"
#include "drawing/drawable.h"
#include "drawing/drawing_canvas.h"
#include "drawing/picture_texture.h"
#include "drawing/stroke_painter.h"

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

// The fill of a 1024 x 768 picture from one pixel: the empty canvas (one run per row), a comb of
// one-pixel teeth (the work list's worst case: a run per tooth on every row), and a checker
// board of 2 x 2 squares (a diagonal fill that finds no way through, many tiny fills' setup).
void BM_FloodFill(benchmark::State& state) {
    constexpr int w = 1024, h = 768;
    const Color32 white{255, 255, 255, 255}, black{0, 0, 0, 255}, red{220, 40, 40, 255};
    std::vector<Color32> picture(size_t{w} * h, white);
    const int kind = static_cast<int>(state.range(0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (kind == 1 && x % 2 == 1 && y > 0) picture[size_t(y) * w + x] = black;
            if (kind == 2 && ((x / 2 + y / 2) % 2) == 1) picture[size_t(y) * w + x] = black;
        }
    std::vector<Color32> pixels;
    int64_t changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pixels = picture;
        state.ResumeTiming();
        changed = FloodFill({pixels, w}, 0, 0, red);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(kind == 0 ? "empty" : kind == 1 ? "comb" : "checker");
    state.counters["pixels_changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_FloodFill)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A guesser's frame while an artist floods it at the bound, as full batches of
//   1: the widest lines from edge to edge (each some 1.3 million pixel writes),
//   2: undoable steps, each with one dot (each step keeps a copy of the canvas for its undo),
//   3: undos of nothing and clears (whole-canvas writes),
//   4: fills of the whole canvas, each in another colour,
// more than the budget can paint, so every frame paints up to its budget. Against it: 0, a
// frame of a hand's strokes (a full batch of short segments at width 2), and one copy of the
// canvas.
std::vector<StrokeOp> FloodBatch(int kind) {
    std::vector<StrokeOp> batch;
    for (size_t k = 0; k < kMaxOpsPerBatch; ++k) {
        const auto colour = Color32{static_cast<uint8_t>(k), 0, 0, 255};
        const bool even = k % 2 == 0;
        StrokeOp op{.kind = k == 0 ? StrokeOpKind::Dot : StrokeOpKind::Line, .colour = colour};
        if (kind == 0) {
            op.x = static_cast<int16_t>(100 + (k * 3) % 800);
            op.y = static_cast<int16_t>(300 + (k % 7));
            op.width = 2;
        } else if (kind == 1) {
            op.x = static_cast<int16_t>(even ? 0 : kCanvasWidth);
            op.y = static_cast<int16_t>(k % 4 < 2 ? 0 : kCanvasHeight);
            op.width = kMaxBrushWidth;
        } else if (kind == 2) {
            op = even ? StrokeOp{.kind = StrokeOpKind::Step}
                      : StrokeOp{.kind = StrokeOpKind::Dot,
                                 .x = static_cast<int16_t>(k),
                                 .y = 10,
                                 .colour = colour};
        } else if (kind == 3) {
            op = even ? StrokeOp{.kind = StrokeOpKind::Undo}
                      : StrokeOp{.kind = StrokeOpKind::Clear, .colour = colour};
        } else {
            op = StrokeOp{.kind = StrokeOpKind::Fill, .x = 5, .y = 5, .colour = colour};
        }
        batch.push_back(op);
    }
    return batch;
}

void BM_GuesserFrame(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    auto target =
        std::make_shared<Texture>(kCanvasWidth, kCanvasHeight, Color32{255, 255, 255, 255});
    StrokePainter painter;
    painter.SetTarget(target);
    painter.Reset({255, 255, 255, 255});
    const std::vector<StrokeOp> batch = FloodBatch(kind);
    uint32_t seq = 0;
    double now = 0;
    int64_t cost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!painter.pending()) {
            painter.Receive(seq, batch, now);
            seq += static_cast<uint32_t>(batch.size());
        }
        state.ResumeTiming();
        painter.Paint(kPaintBudgetPerFrame, now);
        cost = painter.stats().lastPaintCost;
        now += 1e-9;  // nothing waits long enough to be dropped: every frame paints its budget
    }
    const char* labels[] = {"a hand's strokes", "flood of widest lines", "flood of steps",
                            "flood of undos and clears", "flood of fills"};
    state.SetLabel(labels[kind]);
    state.counters["budget_spent"] = static_cast<double>(cost);
    state.counters["canvas_memcpy_us"] = MemcpyNanoseconds() / 1000;
}
BENCHMARK(BM_GuesserFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pendrix

BENCHMARK_MAIN();
