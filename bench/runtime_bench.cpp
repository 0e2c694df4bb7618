// The runtime's frame loop: 1,000 objects with an Update component, and with 1,000 timed tasks.
#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace pendrix

BENCHMARK_MAIN();
