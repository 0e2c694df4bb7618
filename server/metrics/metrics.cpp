/*
 * Measurements are recorded in atomics and turned into Prometheus text on request. Registration
 * takes the registry's mutex, stores the metric in a deque and files a pointer to it under the
 * family of its name; the caller keeps the returned reference and updates the metric through it
 * without that mutex. Render takes the same mutex, walks the families in order of first
 * registration and reads the current values. A histogram's bounds are fixed at construction, so
 * finding a bucket needs no lock.
 */
#include "server/metrics/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pendrix::metrics {

// One bucket more than there are bounds, for values above the last one. The size is read from
// bounds_, not from the moved-from parameter, which relies on bounds_ being declared before
// buckets_ in the class.
Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)),
      buckets_(std::make_unique<std::atomic<uint64_t>[]>(bounds_.size() + 1)) {
    // Bucket() does a binary search, which needs ascending bounds; callers may pass them in any
    // order.
    std::sort(bounds_.begin(), bounds_.end());
}

// Finds the first bound not less than v, so a bound belongs to its own bucket. With bounds {0.001,
// 0.01}, 0.001 gives 0, 0.005 gives 1 and 0.5 gives 2, the extra bucket.
size_t Histogram::Bucket(double v) const {
    return static_cast<size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), v) -
                               bounds_.begin());
}

void Histogram::Observe(double v) {
    buckets_[Bucket(v)].fetch_add(1, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_relaxed);
    double old = sum_.load(std::memory_order_relaxed);
    // A failed exchange loads the current sum into old, so the next try adds v to the fresh value
    // and no other thread's addition is lost.
    while (!sum_.compare_exchange_weak(old, old + v, std::memory_order_relaxed)) {
    }
}

// For a histogram with a single writing thread. Each load and store pair is not one atomic step,
// so a second writer could overwrite an increment; readers may still run at the same time.
void Histogram::ObserveOwn(double v) {
    auto& b = buckets_[Bucket(v)];
    b.store(b.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    sum_.store(sum_.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
}

std::vector<uint64_t> Histogram::counts() const {
    std::vector<uint64_t> out(bounds_.size() + 1);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = buckets_[i].load(std::memory_order_relaxed);
    return out;
}

std::vector<double> TimeBounds() {
    return {0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
            0.025,   0.05,   0.1,     0.25,   0.5,   1,      2.5,   10};
}

std::string Label(std::string_view name, std::string_view value) {
    std::string out(name);
    out += "=\"";
    // Backslash, quote and line feed would otherwise end the value or the line early. The value
    // a"b becomes a\"b, and a line feed becomes a backslash followed by n.
    for (char ch : value) {
        if (ch == '\\' || ch == '"') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// The caller must hold mutex_. When the name is already known, the help and kind passed here are
// dropped.
Registry::Family& Registry::FamilyOf(std::string_view name, std::string_view help, Kind kind) {
    for (auto& f : families_)
        if (f.name == name) return f;
    families_.push_back({std::string(name), std::string(help), kind, {}});
    return families_.back();
}

Counter& Registry::AddCounter(std::string_view name, std::string_view help, std::string labels) {
    std::lock_guard lock(mutex_);
    // A deque does not move its elements when it grows at the end, so the returned reference and
    // the pointer kept in the series stay valid through later registrations.
    Counter& c = counters_.emplace_back();
    FamilyOf(name, help, Kind::kCounter)
        .series.push_back({std::move(labels), &c, nullptr, nullptr, {}});
    return c;
}

Gauge& Registry::AddGauge(std::string_view name, std::string_view help, std::string labels) {
    std::lock_guard lock(mutex_);
    Gauge& g = gauges_.emplace_back();
    FamilyOf(name, help, Kind::kGauge)
        .series.push_back({std::move(labels), nullptr, &g, nullptr, {}});
    return g;
}

Histogram& Registry::AddHistogram(std::string_view name, std::string_view help,
                                  std::vector<double> bounds, std::string labels) {
    std::lock_guard lock(mutex_);
    Histogram& h = histograms_.emplace_back(std::move(bounds));
    FamilyOf(name, help, Kind::kHistogram)
        .series.push_back({std::move(labels), nullptr, nullptr, &h, {}});
    return h;
}

// Render calls read while it holds mutex_, so read must not register a metric or render this
// registry: the mutex is not recursive.
void Registry::AddGaugeFn(std::string_view name, std::string_view help,
                          std::function<double()> read, std::string labels) {
    std::lock_guard lock(mutex_);
    FamilyOf(name, help, Kind::kGauge)
        .series.push_back({std::move(labels), nullptr, nullptr, nullptr, std::move(read)});
}

namespace {

void Number(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
    } else if (v == std::floor(v) && std::fabs(v) < 1e15) {
        out += std::to_string(static_cast<int64_t>(v));
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", v);
        out += text;
    }
}

void Line(std::string& out, std::string_view name, std::string_view labels, double v) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    Number(out, v);
    out += '\n';
}

// Avoids a leading comma when the series has no labels of its own: shard="0" and le="0.01" give
// shard="0",le="0.01", while an empty set gives just le="0.01".
std::string Joined(const std::string& labels, const std::string& more) {
    return labels.empty() ? more : labels + "," + more;
}

}  // namespace

std::string Registry::Render() const {
    std::lock_guard lock(mutex_);
    std::string out;
    out.reserve(8192);
    for (const auto& f : families_) {
        out += "# HELP " + f.name + " " + f.help + "\n";
        out += "# TYPE " + f.name + " ";
        out += f.kind == Kind::kCounter ? "counter\n"
               : f.kind == Kind::kGauge ? "gauge\n"
                                        : "histogram\n";
        for (const auto& s : f.series) {
            // A series has at most one of these four sources set. One registered with an empty
            // function has none and writes no line.
            if (s.counter) {
                Line(out, f.name, s.labels, static_cast<double>(s.counter->value()));
            } else if (s.gauge) {
                Line(out, f.name, s.labels, s.gauge->value());
            } else if (s.read) {
                Line(out, f.name, s.labels, s.read());
            } else if (s.histogram) {
                const Histogram& h = *s.histogram;
                std::vector<uint64_t> counts = h.counts();
                uint64_t running = 0;
                std::string bucket = f.name + "_bucket";
                for (size_t i = 0; i < counts.size(); ++i) {
                    // Bucket counts {2, 0, 1} are written as 2, 2, 3: each line counts the
                    // observations up to its bound, and the +Inf line counts all of them.
                    running += counts[i];
                    std::string le;
                    if (i < h.bounds().size()) {
                        Number(le, h.bounds()[i]);
                    } else {
                        le = "+Inf";
                    }
                    Line(out, bucket, Joined(s.labels, Label("le", le)),
                         static_cast<double>(running));
                }
                // The count is the buckets' sum, so a scrape that races an observation stays
                // consistent with its own buckets.
                Line(out, f.name + "_sum", s.labels, h.sum());
                Line(out, f.name + "_count", s.labels, static_cast<double>(running));
            }
        }
    }
    return out;
}

}  // namespace pendrix::metrics
