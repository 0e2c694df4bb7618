// The runtime's frame loop: 1,000 objects with an Update component, and with 1,000 timed tasks;
// PNG encode and load.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>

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

// Loading a picture from another client: an honest full-canvas drawing, the same picture
// carrying compressed text chunks that inflate to 8 MB each, as many as fit in the largest
// picture message (about 2.6 MB of PNG), and the same rows in a stream that goes on for 256 MB
// of zeros past the last row (refused). The last two must cost about the first. The reference
// is libpng's own simplified reader on the same bytes.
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

enum Kind { kHonest = 0, kTextBombs = 1, kRowsGoOn = 2 };

Texture Canvas() {
    Texture canvas(1334, 750, {255, 255, 255, 255});
    for (int y = 100; y < 700; y += 7)
        for (int x = 50 + y % 97; x < 1300; x += 3)
            canvas.SetPixel(x, y, {0, 0, 0, 255});
    return canvas;
}

// The canvas's rows as one zlib stream followed by `zeros` zero bytes, deflated in pieces.
std::vector<uint8_t> RowStream(const Texture& t, uint64_t zeros) {
    std::vector<uint8_t> rows;
    auto* pixels = reinterpret_cast<const uint8_t*>(t.GetPixels32().data());
    const size_t stride = size_t(t.width()) * 4;
    for (int r = 0; r < t.height(); ++r) {
        rows.push_back(0);
        const uint8_t* row = pixels + stride * size_t(t.height() - 1 - r);
        rows.insert(rows.end(), row, row + stride);
    }
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15, 9, Z_RLE);
    std::vector<uint8_t> out, buffer(1 << 16), zeroBlock(1 << 20);
    auto pump = [&](const uint8_t* in, size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    pump(rows.data(), rows.size(), Z_NO_FLUSH);
    for (uint64_t left = zeros; left > 0; left -= std::min<uint64_t>(left, zeroBlock.size()))
        pump(zeroBlock.data(), size_t(std::min<uint64_t>(left, zeroBlock.size())), Z_NO_FLUSH);
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> CanvasPng(int kind) {
    Texture canvas = Canvas();
    auto png = EncodePNG(canvas);
    if (kind == kHonest) return png;
    std::vector<uint8_t> out(png.begin(), png.begin() + 33);
    if (kind == kRowsGoOn) {
        auto stream = RowStream(canvas, 256ull << 20);
        for (size_t at = 0; at < stream.size(); at += 65536) {
            auto end = stream.begin() + long(std::min(stream.size(), at + 65536));
            auto chunk = PngChunk("IDAT", std::vector<uint8_t>(stream.begin() + long(at), end));
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        auto iend = PngChunk("IEND", {});
        out.insert(out.end(), iend.begin(), iend.end());
        return out;
    }
    std::vector<uint8_t> zeros(8'000'000);
    uLongf size = compressBound(static_cast<uLong>(zeros.size()));
    std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    text.resize(text.size() + size);
    compress2(text.data() + 9, &size, zeros.data(), static_cast<uLong>(zeros.size()), 9);
    text.resize(9 + size);
    auto chunk = PngChunk("zTXt", text);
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
