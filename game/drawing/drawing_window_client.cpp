// One client of the two-window drawing test: a real window, a real connection to a relay, and
// the drawing as the game screen builds it (canvas, picture view, transfer and live strokes on
// a scene view).
//
//   drawing_window_client --role artist|guesser --relay ws://HOST:PORT --room NAME
//
// The artist creates the room, waits for the guesser, then, with real mouse events in its
// window's queue, draws one stroke across its canvas, fills the canvas around it in green, and
// takes the fill back with Undo, a second and a half apart. Once its own window shows each, it
// prints "STAGE-done <ms> sent <pictures taken before it>" (stroke, fill, undo). The guesser joins
// and reads its window back after every frame; once it shows a stage it prints "STAGE-shown <ms>
// shown <pictures shown so far>", and after the last it leaves. A stage shown with no more pictures
// than the artist had sent before drawing it reached the guesser by the live strokes. Times are
// wall-clock milliseconds, so that the test can compare the two processes. Exit status 0 when the
// role's part was done in time.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "drawing/drawing_room_player.h"
#include "drawing/game_drawing.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/relay/backends.h"
#include "platform/sdl/sdl_window.h"

namespace pendrix {
namespace {

constexpr Vec3 kCanvasAt{0, 40, 0};
constexpr float kStrokeHalfLength = 300;
constexpr int kStrokePoints = 30;
constexpr double kTimeout = 40;

long long WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Vec2 StrokePoint(int i) {
    float t = static_cast<float>(i) / (kStrokePoints - 1);
    return {-kStrokeHalfLength + 2 * kStrokeHalfLength * t, kCanvasAt.y + 60 * t};
}

class Driver : public DrawingRoomPlayer {
  public:
    SdlWindow* window = nullptr;
    bool done = false;

    void OnPlayerLeftRoom(const NetPlayer&) override {
        if (artist && stage_ > kUndo) done = true;
    }

    void Update() override {
        if (!net().InRoom()) return;
        drawing.transfer->TransferStep();
        if (artist)
            DrawWhenTheGuesserIsThere();
        else
            LookForTheStages();
    }

  private:
    void DrawWhenTheGuesserIsThere() {
        const NetRoom* current = net().CurrentRoom();
        if (stage_ > kUndo || !current || current->playerCount() < 2) return;
        if (guesserSeenAt_ < 0) {
            guesserSeenAt_ = runtime().time();
            // As a turn starts: every canvas clear, the strokes painted from here.
            drawing.canvas->ResetCanvas();
        }
        if (runtime().time() - guesserSeenAt_ < 1 || runtime().time() < nextStageAt_) return;
        if (made_) {
            ReportWhenMade();
            return;
        }
        if (stage_ == kStroke) {
            // One point per frame, as a finger would move; then the release.
            if (nextPoint_ < kStrokePoints) {
                Push(StrokePoint(nextPoint_++), true);
                return;
            }
            Push(StrokePoint(kStrokePoints - 1), false);
        } else if (stage_ == kFill) {
            if (!fillPressed_) {
                drawing.canvas->SetFillBrush();
                Drawable::Pen_Colour = kGreen;
                Push(kBackgroundPoint, true);
                fillPressed_ = true;
                return;
            }
            Push(kBackgroundPoint, false);
        } else {
            drawing.canvas->Undo();
        }
        made_ = true;
    }

    // The stage counts as made once this window shows it: the mouse events are taken a frame
    // or more after they are queued. A picture taken before then cannot hold the stage, and one
    // taken is sent before the next is taken, so the pictures sent once the encoding in hand
    // (if any) is done are the pictures the guesser may see without the live strokes.
    void ReportWhenMade() {
        if (madeAt_ < 0) {
            auto shot = window->Capture();
            if (!shot || !Shows(*shot, stage_)) return;
            madeAt_ = WallMs();
        }
        if (drawing.transfer->pictureBeingEncoded()) return;
        std::printf("%s-done %lld sent %zu\n", kStageNames[stage_], madeAt_,
                    Count("Image Sent To masterclient"));
        std::fflush(stdout);
        ++stage_;
        made_ = false;
        madeAt_ = -1;
        nextStageAt_ = runtime().time() + 1.5;
    }

    // Whether a shot of a window holds the stage: the stroke's points red, and the canvas
    // around it white before the fill and after its undo, green in between.
    bool Shows(const Texture& shot, int stage) const {
        auto at = [&](Vec2 world) {
            Vec2 s = runtime().screen().WorldToScreen(world);
            return shot.GetPixel(static_cast<int>(s.x), static_cast<int>(s.y));
        };
        int red = 0;
        for (int i = 0; i < kStrokePoints; ++i) {
            Color32 c = at(StrokePoint(i));
            if (c.r > 200 && c.g < 80 && c.b < 80) ++red;
        }
        const Color32 background = at(kBackgroundPoint);
        const bool green = background.g > 100 && background.r < 80 && background.b < 80;
        const bool white = background.r > 240 && background.g > 240 && background.b > 240;
        const bool stroke = red >= kStrokePoints * 9 / 10;
        const bool seen[] = {stroke && white, stroke && green, stroke && white};
        return seen[stage];
    }

    void LookForTheStages() {
        if (done) return;
        auto shot = window->Capture();
        if (!shot || !Shows(*shot, stage_)) return;
        std::printf("%s-shown %lld shown %zu\n", kStageNames[stage_], WallMs(),
                    Count("displaying image"));
        std::fflush(stdout);
        std::string error;
        window->SaveScreenshot(
            std::string("tests/drawing_window_guesser_") + kStageNames[stage_] + ".png", &error);
        if (++stage_ > kUndo) {
            net().LeaveRoom();
            done = true;
        }
    }

    void Push(Vec2 world, bool down) {
        Vec2 p = window->WorldToWindowPoint(world);
        window->PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), down);
    }
    size_t Count(std::string_view line) const {
        size_t n = 0;
        for (const auto& l : runtime().log().lines())
            if (l.find(line) != std::string::npos) ++n;
        return n;
    }

    enum Stage { kStroke, kFill, kUndo };
    static constexpr const char* kStageNames[] = {"stroke", "fill", "undo"};
    static constexpr Color kGreen{0.1f, 0.6f, 0.2f, 1};
    // On the canvas, well away from the stroke.
    static constexpr Vec2 kBackgroundPoint{-300, kCanvasAt.y - 200};

    int stage_ = kStroke;
    double guesserSeenAt_ = -1;
    double nextStageAt_ = 0;
    int nextPoint_ = 0;
    bool fillPressed_ = false;
    bool made_ = false;
    long long madeAt_ = -1;
};

int Run(const std::string& role, const std::string& relay, const std::string& room) {
    RuntimeOptions options;
    options.logPrefix = role;
    Runtime rt(options);
    Runtime::Scope scope(rt);
    InstallRelayBackends(rt);
    WindowOptions windowOptions;
    windowOptions.title = "Pendrix drawing test: " + role;
    windowOptions.vsync = false;
    std::string error;
    auto window = SdlWindow::Open(rt, windowOptions, &error);
    if (!window) {
        std::printf("no window: %s\n", error.c_str());
        return 2;
    }

    auto [controllerObject, drawing] = SetUpDrawingRoom(rt, relay, kCanvasAt);
    GameObject& controller = *controllerObject;
    auto& driver = controller.AddComponent<Driver>();
    driver.artist = role == "artist";
    driver.room = room;
    driver.window = window.get();
    driver.drawing = drawing;

    const double start = rt.clock().Now();
    rt.Run([&] {
        return !driver.done && !driver.failed && !window->closed() &&
               rt.clock().Now() - start < kTimeout;
    });
    if (!driver.done) std::printf("%s: not done in time\n", role.c_str());
    return driver.done ? 0 : 1;
}

}  // namespace
}  // namespace pendrix

int main(int argc, char** argv) {
    std::string role, relay, room = "drawing-test";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--role") role = argv[i + 1];
        if (name == "--relay") relay = argv[i + 1];
        if (name == "--room") room = argv[i + 1];
    }
    if ((role != "artist" && role != "guesser") || relay.empty()) {
        std::fprintf(stderr, "usage: drawing_window_client --role artist|guesser --relay URL\n");
        return 2;
    }
    return pendrix::Run(role, relay, room);
}
