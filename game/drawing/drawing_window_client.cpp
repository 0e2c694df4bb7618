// One client of the two-window drawing test: a real window, a real connection to a relay, and
// the drawing as the game screen builds it (canvas, picture view, transfer on a scene view).
//
//   drawing_window_client --role artist|guesser --relay ws://HOST:PORT --room NAME
//
// The artist creates the room, waits for the guesser, then draws one stroke across its canvas
// with real mouse events in its window's queue and prints "stroke-done <ms>". The guesser joins,
// and whenever a new picture is on show it reads its window back; once the stroke's pixels show
// it prints "stroke-shown <ms>" and leaves. Times are wall-clock milliseconds, so that the test
// can compare the two processes. Exit status 0 when the role's part was done in time.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "drawing/game_drawing.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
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

class Driver : public Component, public NetCallbacks {
  public:
    bool artist = false;
    std::string room;
    SdlWindow* window = nullptr;
    GameDrawing drawing;
    bool done = false;
    bool failed = false;

    Network& net() const { return Network::Of(runtime()); }

    void OnEnable() override { net().AddCallbackTarget(this); }
    void OnDisable() override { net().RemoveCallbackTarget(this); }
    void Start() override { net().ConnectUsingSettings(); }

    void OnConnectedToMaster() override { Enter(); }
    void OnJoinRoomFailed(int, const std::string&) override {
        Invoke("Enter", 0.3, [this] { Enter(); });
    }
    void OnCreateRoomFailed(int, const std::string& message) override {
        std::printf("cannot create the room: %s\n", message.c_str());
        failed = true;
    }
    void OnJoinedRoom() override {
        drawing.canvas->gameObject().SetActive(artist);
        drawing.canvas->SetEnabled(artist);
        drawing.view->gameObject().SetActive(!artist);
    }
    void OnPlayerLeftRoom(const NetPlayer&) override {
        if (artist && strokeDone_) done = true;
    }

    void Update() override {
        if (!net().InRoom()) return;
        drawing.transfer->TransferStep();
        if (artist)
            DrawWhenTheGuesserIsThere();
        else
            LookForTheStroke();
    }

  private:
    void Enter() {
        if (artist) {
            NetRoomOptions options;
            options.maxPlayers = 2;
            net().CreateRoom(room, options);
        } else {
            net().JoinRoom(room);
        }
    }

    void DrawWhenTheGuesserIsThere() {
        const NetRoom* current = net().CurrentRoom();
        if (strokeDone_ || !current || current->playerCount() < 2) return;
        if (guesserSeenAt_ < 0) guesserSeenAt_ = runtime().time();
        if (runtime().time() - guesserSeenAt_ < 1) return;
        // One point per frame, as a finger would move; then the release.
        if (nextPoint_ < kStrokePoints) {
            Vec2 p = window->WorldToWindowPoint(StrokePoint(nextPoint_++));
            window->PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), true);
            return;
        }
        Vec2 p = window->WorldToWindowPoint(StrokePoint(kStrokePoints - 1));
        window->PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), false);
        strokeDone_ = true;
        std::printf("stroke-done %lld\n", WallMs());
        std::fflush(stdout);
    }

    void LookForTheStroke() {
        if (done || drawing.transfer->sprite == shownSprite_) return;
        shownSprite_ = drawing.transfer->sprite;
        auto shot = window->Capture();
        if (!shot) return;
        int red = 0;
        for (int i = 0; i < kStrokePoints; ++i) {
            Vec2 s = runtime().screen().WorldToScreen(StrokePoint(i));
            Color32 c = shot->GetPixel(static_cast<int>(s.x), static_cast<int>(s.y));
            if (c.r > 200 && c.g < 80 && c.b < 80) ++red;
        }
        std::printf("picture shown, %d of %d stroke points red\n", red, kStrokePoints);
        if (red < kStrokePoints * 9 / 10) return;
        std::printf("stroke-shown %lld\n", WallMs());
        std::fflush(stdout);
        std::string error;
        window->SaveScreenshot("tests/drawing_window_guesser.png", &error);
        net().LeaveRoom();
        done = true;
    }

    bool strokeDone_ = false;
    double guesserSeenAt_ = -1;
    int nextPoint_ = 0;
    std::shared_ptr<Sprite> shownSprite_;
};

int Run(const std::string& role, const std::string& relay, const std::string& room) {
    RuntimeOptions options;
    options.logPrefix = role;
    Runtime rt(options);
    Runtime::Scope scope(rt);
    WindowOptions windowOptions;
    windowOptions.title = "Pendrix drawing test: " + role;
    windowOptions.vsync = false;
    std::string error;
    auto window = SdlWindow::Open(rt, windowOptions, &error);
    if (!window) {
        std::printf("no window: %s\n", error.c_str());
        return 2;
    }
    Network& net = Network::Of(rt);
    net.SetSettings({relay, rt.settings().Get("app-id"), rt.settings().Get("game-version"),
                     rt.settings().Get("region")});

    GameObject& controller = rt.CreateObject("Controller");
    controller.AddComponent<NetworkView>().sceneViewId = 1;
    GameDrawingLayout layout;
    layout.canvasPosition = kCanvasAt;
    layout.viewPosition = kCanvasAt;
    GameDrawing drawing = BuildGameDrawing(rt, controller, layout);
    SetArtistTests(drawing, [&net] { return net.InRoom() && net.IsMasterClient(); }, {});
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
