// Figures for operators, in the Prometheus text format: counters, gauges and histograms kept in
// one registry, rendered whole on each scrape.
//
// Threads: a series is registered once (any thread; the registry keeps it at a fixed address
// until it is destroyed) and then written without a lock. A series that one thread alone writes
// (a relay shard's) is written with the *Own calls, a plain load and store, so that counting a
// message costs no locked instruction on the hot path; a series that several threads write
// (the web service's request threads) uses the others. Render may run on any thread at any
// time and reads every series with relaxed loads: a scrape sees each value as it was at some
// moment during the scrape, which is what Prometheus expects of a counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pendrix::metrics {

class Counter {
  public:
    void Add(uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
    void AddOwn(uint64_t n = 1) {
        value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
    uint64_t value() const { return value_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> value_{0};
};

class Gauge {
  public:
    void Set(double v) { value_.store(v, std::memory_order_relaxed); }
    void AddOwn(double d) { Set(value() + d); }
    void Add(double d) {
        double old = value_.load(std::memory_order_relaxed);
        while (!value_.compare_exchange_weak(old, old + d, std::memory_order_relaxed)) {
        }
    }
    double value() const { return value_.load(std::memory_order_relaxed); }

  private:
    std::atomic<double> value_{0};
};

// Observations in buckets with upper bounds (seconds, for times); the render makes them
// cumulative, as the format wants.
class Histogram {
  public:
    explicit Histogram(std::vector<double> bounds);
    void Observe(double v);
    void ObserveOwn(double v);
    const std::vector<double>& bounds() const { return bounds_; }
    // Per bucket, not cumulative; the last is above every bound.
    std::vector<uint64_t> counts() const;
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    double sum() const { return sum_.load(std::memory_order_relaxed); }

  private:
    size_t Bucket(double v) const;
    std::vector<double> bounds_;
    std::unique_ptr<std::atomic<uint64_t>[]> buckets_;
    std::atomic<uint64_t> count_{0};
    std::atomic<double> sum_{0};
};

// Bounds from 50 µs to 10 s, about three per decade: turn times and request times alike.
std::vector<double> TimeBounds();

enum class Kind { kCounter, kGauge, kHistogram };

class Registry {
  public:
    // `labels` is the series' label set as the format writes it, without braces:
    // `shard="0",reason="timeout"` (values are escaped by Label()). Series of one name share
    // its help and kind; the first registration sets them.
    Counter& AddCounter(std::string_view name, std::string_view help, std::string labels = {});
    Gauge& AddGauge(std::string_view name, std::string_view help, std::string labels = {});
    Histogram& AddHistogram(std::string_view name, std::string_view help,
                            std::vector<double> bounds, std::string labels = {});
    // A gauge computed at each scrape (it runs on the scraping thread).
    void AddGaugeFn(std::string_view name, std::string_view help, std::function<double()> read,
                    std::string labels = {});

    std::string Render() const;

  private:
    struct Series {
        std::string labels;
        Counter* counter = nullptr;
        Gauge* gauge = nullptr;
        Histogram* histogram = nullptr;
        std::function<double()> read;
    };
    struct Family {
        std::string name;
        std::string help;
        Kind kind;
        std::vector<Series> series;
    };
    Family& FamilyOf(std::string_view name, std::string_view help, Kind kind);

    mutable std::mutex mutex_;
    std::deque<Family> families_;
    std::deque<Counter> counters_;
    std::deque<Gauge> gauges_;
    std::deque<Histogram> histograms_;
};

// `name="value"` with the value escaped as the format wants.
std::string Label(std::string_view name, std::string_view value);

}  // namespace pendrix::metrics
