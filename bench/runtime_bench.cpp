// The runtime's frame loop: 1,000 objects with an Update component, and with 1,000 timed tasks;
// PNG encode and load.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>

#include "platform/engine.h"
#include "platform/runtime/png_crafting.h"

namespace pendrix {
namespace {

using namespace png_crafting;

struct Spinner : Component {
    float angle = 0;
    void Update() override { angle += 0.5f; }
};

struct Ticking : Component {
    int ticks = 0;
    Task EveryFrame() {
        while (true) {
            ++ticks;
            co_await NextFrame();
        }
    }
    Task EverySecond() {
        while (true) {
            ++ticks;
            co_await Seconds(1);
        }
    }
};

void BM_Frame_1000Updates(benchmark::State& state) {
    Runtime rt(RuntimeOptions::Simulated());
    for (int i = 0; i < 1000; ++i)
        rt.CreateObject("o").AddComponent<Spinner>();
    rt.Frame();
    for (auto _ : state)
        rt.Advance(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Frame_1000Updates);

void TasksBench(benchmark::State& state, bool everyFrame) {
    Runtime rt(RuntimeOptions::Simulated());
    for (int i = 0; i < 1000; ++i) {
        auto& t = rt.CreateObject("o").AddComponent<Ticking>();
        t.StartTask("Tick", everyFrame ? t.EveryFrame() : t.EverySecond());
    }
    rt.Frame();
    for (auto _ : state)
        rt.Advance(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * 1000);
}

// Every task resumes in every frame: the worst case.
void BM_Frame_1000TasksResumingEachFrame(benchmark::State& state) {
    TasksBench(state, true);
}
BENCHMARK(BM_Frame_1000TasksResumingEachFrame);

// The game's usual shape: tasks asleep on a Seconds wait most frames.
void BM_Frame_1000TasksWaitingSeconds(benchmark::State& state) {
    TasksBench(state, false);
}
BENCHMARK(BM_Frame_1000TasksWaitingSeconds);

// A drawing on the 1024x768 canvas: mostly one colour with strokes.
void BM_EncodePNG_1024x768Drawing(benchmark::State& state) {
    Texture canvas(1024, 768, {255, 255, 255, 255});
    for (int y = 100; y < 700; y += 7)
        for (int x = 50 + y % 97; x < 1000; x += 3)
            canvas.SetPixel(x, y, {0, 0, 0, 255});
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = EncodePNG(canvas);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePNG_1024x768Drawing)->Unit(benchmark::kMillisecond);

// Loading a picture from another client: an honest full-canvas drawing, the same picture
// carrying compressed text chunks that inflate to 8 MB each, as many as fit in the largest
// picture message (about 2.6 MB of PNG), and the same rows in a stream that goes on for 256 MB
// of zeros past the last row (refused). The last two must cost about the first. The reference
// is libpng's own simplified reader on the same bytes.
enum Kind { kHonest = 0, kTextBombs = 1, kRowsGoOn = 2 };

Texture Canvas() {
    Texture canvas(1334, 750, {255, 255, 255, 255});
    for (int y = 100; y < 700; y += 7)
        for (int x = 50 + y % 97; x < 1300; x += 3)
            canvas.SetPixel(x, y, {0, 0, 0, 255});
    return canvas;
}

std::vector<uint8_t> CanvasPng(int kind) {
    Texture canvas = Canvas();
    auto png = EncodePNG(canvas);
    if (kind == kHonest) return png;
    std::vector<uint8_t> out(png.begin(), png.begin() + 33);
    if (kind == kRowsGoOn) {
        return Joined({out,
                       IdatChunks(DeflateThenZeros(UnfilteredRows(canvas), 256ull << 20), 65536),
                       Chunk("IEND", {})});
    }
    auto chunk = Chunk(
        "zTXt", Joined({{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}, CompressedZeros(8'000'000)}));
    while (out.size() + chunk.size() < 2'600'000)
        out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

void BM_LoadPNG_Canvas(benchmark::State& state) {
    const int kind = int(state.range(0));
    auto png = CanvasPng(kind);
    PngLimits limits{1334, 750, 1334 * 750};
    for (auto _ : state) {
        auto texture = LoadPNG(png, limits);
        if (bool(texture) != (kind != kRowsGoOn)) state.SkipWithError("unexpected outcome");
        benchmark::DoNotOptimize(texture.get());
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
    state.counters["loads_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadPNG_Canvas)
    ->ArgName("kind")
    ->Arg(kHonest)
    ->Arg(kTextBombs)
    ->Arg(kRowsGoOn)
    ->Unit(benchmark::kMillisecond);

// The reference: libpng's simplified reader, which inflates everything it is given (the text
// bombs take seconds each, so they are left out here).
void BM_LibpngSimplified_Canvas(benchmark::State& state) {
    auto png = CanvasPng(int(state.range(0)));
    std::vector<uint8_t> pixels(size_t(1334) * 750 * 4);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        bool ok = png_image_begin_read_from_memory(&image, png.data(), png.size()) != 0;
        image.format = PNG_FORMAT_RGBA;
        ok = ok && PNG_IMAGE_SIZE(image) == pixels.size() &&
             png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
        png_image_free(&image);
        if (!ok && state.range(0) == kHonest) state.SkipWithError("refused");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["loads_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibpngSimplified_Canvas)
    ->ArgName("kind")
    ->Arg(kHonest)
    ->Arg(kRowsGoOn)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pendrix

BENCHMARK_MAIN();
