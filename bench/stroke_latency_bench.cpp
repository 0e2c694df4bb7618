// Pointer-to-screen time of the drawing: one player of the stroke latency benchmark
// (bench/stroke_latency_bench.sh starts a room of five against a real pendrix-relay). The artist
// has a real window and draws with real mouse events, a point a frame, rows of 40 points 22
// pixels apart; each point has a colour of its own that names it (red and green carry its
// number, blue is 200). The guesser with a window looks, after each frame it presented, at
// where the next points lie on the picture it shows: a point whose colour (or its successor's,
// whose line starts there) is on show has reached the screen. The other three guessers run
// headless, so the relay fans out to a full room.
//
// With --live 0 the artist sends no strokes: the picture texts alone carry the drawing, as a
// client built without the live strokes does. That is the reference of the same run.
//
// Times are steady-clock nanoseconds, one clock for every process of the machine: the artist
// writes "K NS" for the moment point K's mouse event went into its window's queue, the
// guesser "K NS" for the end of the first frame that showed it (--times FILE). At the end each
// prints one line of counts: the artist its points, stroke batches and their bytes, pictures
// and theirs; the guesser the pictures it compared with the canvas its strokes painted.
//
//   stroke_latency_bench --role artist|guesser --relay URL --room NAME --times FILE
//                        [--window 0|1] [--live 0|1] [--seconds S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "drawing/drawing_room_player.h"
#include "drawing/game_drawing.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/relay/backends.h"
#include "platform/sdl/sdl_window.h"

namespace pendrix {
namespace {

constexpr Vec3 kCanvasAt{0, 40, 0};
constexpr int kPlayers = 5;
constexpr int kRowPoints = 40;
constexpr int kRows = 24;
constexpr int kSpacing = 22;
constexpr double kSetupTimeout = 60;
// How far ahead of the last point seen a guesser looks: more than a picture text brings.
constexpr int kLookAhead = 600;

long long SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Pixel {
    int x, y;
};
Pixel PointOf(int k) {
    return {60 + (k % kRowPoints) * kSpacing, 40 + ((k / kRowPoints) % kRows) * kSpacing};
}
Color ColourOf(int k) {
    return {static_cast<float>(k & 0xff) / 255.0f, static_cast<float>((k >> 8) & 0xff) / 255.0f,
            200.0f / 255.0f, 1};
}
// The point a shown colour names, or -1.
int PointNamedBy(Color32 c) {
    return c.b == 200 && c.a == 255 ? c.r | (c.g << 8) : -1;
}
Vec2 WorldOf(Pixel p) {
    return {kCanvasAt.x + static_cast<float>(p.x) - kCanvasWidth / 2.0f,
            kCanvasAt.y + static_cast<float>(p.y) - kCanvasHeight / 2.0f};
}

class Player : public DrawingRoomPlayer {
  public:
    bool live = true;
    SdlWindow* window = nullptr;
    FILE* times = nullptr;
    bool artistLeft = false;
    double drawingSince = -1;
    int points = 0;
    size_t pictures = 0;
    size_t pictureBytes = 0;

    void OnPlayerLeftRoom(const NetPlayer&) override {
        if (!artist) artistLeft = true;
    }

    void Update() override {
        if (!net().InRoom()) return;
        drawing.transfer->TransferStep();
        if (artist) CountPictures();
        const NetRoom* current = net().CurrentRoom();
        if (!artist || !current || current->playerCount() < kPlayers) return;
        if (drawingSince < 0) {
            drawingSince = runtime().time() + 1;  // a second for the last joiner to settle
            drawing.canvas->ResetCanvas();
        }
    }

    // Before the artist's frame: the next point's mouse event.
    void Point() {
        if (drawingSince < 0 || runtime().time() < drawingSince) return;
        const int k = points;
        if (k > 0 && k % kRowPoints == 0 && !released_) {
            // The row's end: the release, at the last point.
            Push(PointOf(k - 1), false);
            released_ = true;
            return;
        }
        released_ = false;
        Drawable::Pen_Colour = ColourOf(k);
        Drawable::Pen_Width = 2;
        std::fprintf(times, "%d %lld\n", k, SteadyNs());
        Push(PointOf(k), true);
        ++points;
    }

    // After the guesser's frame, presented: the points that reached the screen.
    void Look() {
        const auto& sprite = drawing.view->sprite;
        if (!sprite || !sprite->texture) return;
        const Texture& shown = *sprite->texture;
        const long long now = SteadyNs();
        int newest = -1;
        for (int k = seen_; k < seen_ + kLookAhead; ++k) {
            const Pixel p = PointOf(k);
            if (p.x >= shown.width() || p.y >= shown.height()) continue;
            const int named = PointNamedBy(shown.GetPixel(p.x, p.y));
            if (named == k || named == k + 1) newest = k;
        }
        for (; seen_ <= newest; ++seen_)
            std::fprintf(times, "%d %lld\n", seen_, now);
    }

    int pointsSeen() const { return seen_; }

  private:
    void Push(Pixel p, bool down) {
        const Vec2 at = window->WorldToWindowPoint(WorldOf(p));
        window->PushMouseButton(static_cast<int>(at.x), static_cast<int>(at.y), down);
    }
    void CountPictures() {
        const std::string& sent = drawing.transfer->prevImageStr;
        if (sent.empty() || sent == lastPicture_) return;
        lastPicture_ = sent;
        ++pictures;
        pictureBytes += sent.size();
    }

    bool released_ = false;
    int seen_ = 0;
    std::string lastPicture_;
};

int Run(const std::string& role, const std::string& relay, const std::string& room, bool withWindow,
        bool live, double seconds, const std::string& timesPath) {
    RuntimeOptions options;
    options.logPrefix = role;
    options.logToStderr = false;
    Runtime rt(options);
    Runtime::Scope scope(rt);
    InstallRelayBackends(rt);
    std::unique_ptr<SdlWindow> window;
    if (withWindow && !(window = OpenBenchWindow(rt, "Pendrix stroke latency: " + role))) return 2;
    FILE* times = timesPath.empty() ? nullptr : std::fopen(timesPath.c_str(), "w");
    if (!times && (role == "artist" || withWindow)) {
        std::fprintf(stderr, "cannot write the times to '%s'\n", timesPath.c_str());
        return 2;
    }
    auto [controllerObject, drawing] = SetUpDrawingRoom(rt, relay, kCanvasAt);
    GameObject& controller = *controllerObject;
    const bool isArtist = role == "artist";
    if (isArtist && !live) drawing.live->isLocalArtist = [] { return false; };
    auto& player = controller.AddComponent<Player>();
    player.artist = isArtist;
    player.live = live;
    player.room = room;
    player.maxPlayers = kPlayers;
    player.window = window.get();
    player.drawing = drawing;
    player.times = times;

    // The game's loop (Runtime::Run) at 60 frames a second.
    const double interval = 1.0 / 60.0;
    const double start = rt.clock().Now();
    double next = start;
    auto drawingDone = [&] {
        return player.drawingSince >= 0 && rt.time() >= player.drawingSince + seconds;
    };
    while (!player.failed && (!window || !window->closed())) {
        const double now = rt.clock().Now();
        if (now - start > kSetupTimeout + seconds + 10) break;
        if (isArtist && drawingDone()) break;
        if (!isArtist && player.artistLeft) break;
        if (isArtist) player.Point();
        rt.Frame();
        if (!isArtist && times) player.Look();
        const double t1 = rt.clock().Now();
        next += interval;
        if (next < t1 - interval) next = t1;
        if (next > t1) std::this_thread::sleep_for(std::chrono::duration<double>(next - t1));
    }
    if (isArtist) {
        // A last picture text carries the last points; then the room is left.
        const double lingerUntil = rt.clock().Now() + 4;
        while (rt.clock().Now() < lingerUntil) {
            rt.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        std::printf(
            "role=artist live=%d points=%d batches=%llu batch_bytes=%llu pictures=%zu "
            "picture_bytes=%zu seconds=%.1f\n",
            live ? 1 : 0, player.points,
            static_cast<unsigned long long>(drawing.live->batchesSent()),
            static_cast<unsigned long long>(drawing.live->batchBytesSent()), player.pictures,
            player.pictureBytes, seconds);
    } else if (times) {
        const StrokePainterStats& s = drawing.live->painter().stats();
        std::printf(
            "role=guesser live=%d points_seen=%d ops_painted=%llu ops_dropped=%llu "
            "gaps=%llu pictures_matched=%llu pictures_repaired=%llu "
            "pictures_uncompared=%llu\n",
            live ? 1 : 0, player.pointsSeen(), static_cast<unsigned long long>(s.opsPainted),
            static_cast<unsigned long long>(s.opsDropped), static_cast<unsigned long long>(s.gaps),
            static_cast<unsigned long long>(s.picturesMatched),
            static_cast<unsigned long long>(s.picturesRepaired),
            static_cast<unsigned long long>(s.picturesUncompared));
    }
    std::fflush(stdout);
    if (times) std::fclose(times);
    return player.failed ? 1 : 0;
}

}  // namespace
}  // namespace pendrix

int main(int argc, char** argv) {
    std::string role, relay, room = "strokes", times;
    bool window = true, live = true;
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--role") role = value;
        if (name == "--relay") relay = value;
        if (name == "--room") room = value;
        if (name == "--window") window = value != "0";
        if (name == "--live") live = value != "0";
        if (name == "--seconds") seconds = std::stod(value);
        if (name == "--times") times = value;
    }
    if ((role != "artist" && role != "guesser") || relay.empty()) {
        std::fprintf(stderr,
                     "usage: stroke_latency_bench --role artist|guesser --relay URL [...]\n");
        return 2;
    }
    return pendrix::Run(role, relay, room, window, live, seconds, times);
}
