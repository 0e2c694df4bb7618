// The runtime's frame loop: 1,000 objects with an Update component, and with 1,000 timed tasks;
// PNG encode and load.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "platform/engine.h"

namespace pendrix {
namespace {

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

// Loading a picture from another client: an honest full-canvas drawing (the reference), and
// the same picture carrying compressed text chunks that inflate to 8 MB each, as many as fit
// in the largest picture message (about 2.6 MB of PNG). The second must cost about the first.
std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<uint8_t>(v >> s));
    };
    be32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()))));
    return out;
}

std::vector<uint8_t> CanvasPng(bool bombs) {
    Texture canvas(1334, 750, {255, 255, 255, 255});
    for (int y = 100; y < 700; y += 7)
        for (int x = 50 + y % 97; x < 1300; x += 3)
            canvas.SetPixel(x, y, {0, 0, 0, 255});
    auto png = EncodePNG(canvas);
    if (!bombs) return png;
    std::vector<uint8_t> zeros(8'000'000);
    uLongf size = compressBound(static_cast<uLong>(zeros.size()));
    std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    text.resize(text.size() + size);
    compress2(text.data() + 9, &size, zeros.data(), static_cast<uLong>(zeros.size()), 9);
    text.resize(9 + size);
    auto chunk = PngChunk("zTXt", text);
    std::vector<uint8_t> out(png.begin(), png.begin() + 33);
    while (out.size() + chunk.size() < 2'600'000)
        out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

void BM_LoadPNG_Canvas(benchmark::State& state) {
    auto png = CanvasPng(state.range(0) != 0);
    PngLimits limits{1334, 750, 1334 * 750};
    for (auto _ : state) {
        auto texture = LoadPNG(png, limits);
        if (!texture) state.SkipWithError("refused");
        benchmark::DoNotOptimize(texture.get());
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_LoadPNG_Canvas)->ArgName("bombs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pendrix

BENCHMARK_MAIN();
