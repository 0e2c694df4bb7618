// Frame times of a 5-player room while the picture travels: one player of the frame benchmark
// (bench/frame_bench.sh starts five of them against a real pendrix-relay). Each player is a
// runtime with the game's drawing as the game screen builds it (canvas, tools, picture view,
// transfer); the artist and one guesser have a real window, the other three guessers run
// headless. The artist draws all the time with real mouse events, so that every 3-second pass
// encodes and sends a new picture and every guesser decodes and shows it.
//
// Two figures per frame: its work (from its start to the end of its rendering, without the wait
// for the next frame), and the interval from the previous frame's present to its own, which is
// what a player sees: a frame whose work overruns, or that starts late, stretches it. Picture
// work falls on one frame in 180 (one pass in 3 seconds), so p99 cannot show it: p99.9, the
// slowest and the count of intervals that missed a refresh (over 25 ms, one and a half of
// 16.7 ms) do. Printed at the end, with the pictures sent (artist) or shown (guesser).
//
//   frame_bench --role artist|guesser --relay ws://HOST:PORT --room NAME [--window 0|1]
//               [--codec worker|inline] [--seconds S]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "drawing/drawing_room_player.h"
#include "drawing/game_drawing.h"
#include "drawing/picture_worker.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/relay/backends.h"
#include "platform/sdl/sdl_window.h"

namespace pendrix {
namespace {

constexpr Vec3 kCanvasAt{0, 40, 0};
constexpr int kPlayers = 5;
constexpr double kSetupTimeout = 60;

class Player : public DrawingRoomPlayer {
  public:
    SdlWindow* window = nullptr;
    double measuringSince = -1;

    void Update() override {
        if (!net().InRoom()) return;
        const NetRoom* current = net().CurrentRoom();
        if (measuringSince < 0 && current && current->playerCount() >= kPlayers)
            measuringSince = runtime().clock().Now() + 1;  // a second to settle
        drawing.transfer->TransferStep();
        if (artist && window && measuringSince >= 0) Scribble();
    }

  private:
    // A point a frame, as a finger moves; a new stroke every second.
    void Scribble() {
        ++step_;
        float t = static_cast<float>(step_ % 60) / 60.0f;
        float turn = static_cast<float>(step_ / 60);
        Vec2 world{-350 + 700 * t, kCanvasAt.y + 150 * std::sin(turn * 1.7f + t * 6.28f)};
        Vec2 p = window->WorldToWindowPoint(world);
        window->PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), step_ % 60 != 59);
    }

    long step_ = 0;
};

size_t Count(const Log& log, std::string_view line) {
    size_t n = 0;
    for (const auto& l : log.lines())
        if (l.find(line) != std::string::npos) ++n;
    return n;
}

int Run(const std::string& role, const std::string& relay, const std::string& room, bool withWindow,
        bool inlineCodec, double seconds) {
    RuntimeOptions options;
    options.logPrefix = role;
    options.logToStderr = false;
    Runtime rt(options);
    Runtime::Scope scope(rt);
    InstallRelayBackends(rt);
    if (inlineCodec) rt.SetService(std::make_shared<PictureWorker>(false));
    std::unique_ptr<SdlWindow> window;
    if (withWindow && !(window = OpenBenchWindow(rt, "Pendrix frame benchmark: " + role))) return 2;
    auto [controllerObject, drawing] = SetUpDrawingRoom(rt, relay, kCanvasAt);
    GameObject& controller = *controllerObject;
    auto& player = controller.AddComponent<Player>();
    player.artist = role == "artist";
    player.room = room;
    player.maxPlayers = kPlayers;
    player.window = window.get();
    player.drawing = drawing;

    // The game's loop (Runtime::Run), with each frame's work timed.
    const double interval = 1.0 / 60.0;
    const double start = rt.clock().Now();
    double next = start;
    std::vector<double> frames, presents;
    double lastPresent = -1;
    while (!player.failed && (!window || !window->closed())) {
        double now = rt.clock().Now();
        if (player.measuringSince < 0 && now - start > kSetupTimeout) break;
        if (player.measuringSince >= 0 && now >= player.measuringSince + seconds) break;
        double t0 = rt.clock().Now();
        rt.Frame();
        double t1 = rt.clock().Now();
        if (player.measuringSince >= 0 && t0 >= player.measuringSince) {
            frames.push_back(t1 - t0);
            if (lastPresent >= 0) presents.push_back(t1 - lastPresent);
            lastPresent = t1;
        }
        next += interval;
        if (next < t1 - interval) next = t1;
        if (next > t1) std::this_thread::sleep_for(std::chrono::duration<double>(next - t1));
    }
    if (frames.empty() || presents.empty()) {
        std::fprintf(stderr, "%s: the room never filled\n", role.c_str());
        return 1;
    }
    std::sort(frames.begin(), frames.end());
    std::sort(presents.begin(), presents.end());
    auto of = [](const std::vector<double>& sorted, double q) {
        size_t i = std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()));
        return sorted[i] * 1000;
    };
    auto at = [&](double q) { return of(frames, q); };
    size_t pictures = player.artist ? Count(rt.log(), "Image Sent To masterclient")
                                    : Count(rt.log(), "displaying image");
    // The picture work comes once in 3 seconds, a frame in 180: p99 can hide it, the frames
    // that miss the 16.7 ms budget and the slowest one do not.
    auto late = std::count_if(frames.begin(), frames.end(), [](double f) { return f > 1 / 60.0; });
    auto missed =
        std::count_if(presents.begin(), presents.end(), [](double f) { return f > 0.025; });
    std::printf(
        "role=%s window=%d codec=%s frames=%zu p50_ms=%.2f p99_ms=%.2f p999_ms=%.2f "
        "max_ms=%.2f over_16.7ms=%ld present_p50_ms=%.2f present_p99_ms=%.2f "
        "present_p999_ms=%.2f present_max_ms=%.2f presents_over_25ms=%ld pictures=%zu\n",
        role.c_str(), withWindow ? 1 : 0, inlineCodec ? "inline" : "worker", frames.size(), at(0.5),
        at(0.99), at(0.999), frames.back() * 1000, static_cast<long>(late), of(presents, 0.5),
        of(presents, 0.99), of(presents, 0.999), presents.back() * 1000, static_cast<long>(missed),
        pictures);
    std::fflush(stdout);
    // The others measure as long: linger so that the room stays full until they are done.
    double lingerUntil = rt.clock().Now() + 3;
    while (rt.clock().Now() < lingerUntil) {
        rt.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return 0;
}

}  // namespace
}  // namespace pendrix

int main(int argc, char** argv) {
    std::string role, relay, room = "frames";
    bool window = true, inlineCodec = false;
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--role") role = value;
        if (name == "--relay") relay = value;
        if (name == "--room") room = value;
        if (name == "--window") window = value != "0";
        if (name == "--codec") inlineCodec = value == "inline";
        if (name == "--seconds") seconds = std::stod(value);
    }
    if ((role != "artist" && role != "guesser") || relay.empty()) {
        std::fprintf(stderr, "usage: frame_bench --role artist|guesser --relay URL [...]\n");
        return 2;
    }
    return pendrix::Run(role, relay, room, window, inlineCodec, seconds);
}
