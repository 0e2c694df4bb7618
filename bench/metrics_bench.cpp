// What the servers' figures cost where they are counted, against the least the same count can
// cost: a plain addition to a field (what a relay shard does per read and per write) and a
// locked addition (what a figure shared between threads would cost), and a turn's histogram
// observation against both. The relay counts once per read or write and once per loop turn, not
// per message, so a message's share is these costs divided by the messages a read or turn
// carries.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "server/metrics/metrics.h"

namespace {

void PlainField(benchmark::State& state) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes += 1500;
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(PlainField);

void LockedAddition(benchmark::State& state) {
    std::atomic<uint64_t> bytes{0};
    for (auto _ : state)
        bytes.fetch_add(1500, std::memory_order_relaxed);
    benchmark::DoNotOptimize(bytes.load());
}
BENCHMARK(LockedAddition);

void CounterAddOwn(benchmark::State& state) {
    pendrix::metrics::Registry registry;
    auto& counter = registry.AddCounter("bench_total", "a counter");
    for (auto _ : state)
        counter.AddOwn(1500);
    benchmark::DoNotOptimize(counter.value());
}
BENCHMARK(CounterAddOwn);

// A relay shard's turn histogram (written by its thread alone), or one that several threads
// share (the web service's request times).
template <bool kShared>
void HistogramObserve(benchmark::State& state) {
    pendrix::metrics::Registry registry;
    auto& h = registry.AddHistogram("bench_seconds", "a histogram", pendrix::metrics::TimeBounds());
    double v = 0.0001;
    for (auto _ : state) {
        if constexpr (kShared) {
            h.Observe(v);
        } else {
            h.ObserveOwn(v);
        }
        v = v < 0.01 ? v * 1.37 : 0.0001;
    }
    benchmark::DoNotOptimize(h.count());
}
BENCHMARK_TEMPLATE(HistogramObserve, false)->Name("HistogramObserveOwn");
BENCHMARK_TEMPLATE(HistogramObserve, true)->Name("HistogramObserveShared");

}  // namespace

BENCHMARK_MAIN();
