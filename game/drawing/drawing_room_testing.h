// A room of three clients for the drawing's tests: real client runtimes and the real relay core
// in memory, on one simulated clock, each with the drawing as the game screen builds it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "drawing/game_drawing.h"
#include "drawing/picture_texture.h"
#include "platform/relay/testing/relay_simulation.h"

namespace pendrix::drawing_testing {

// The game controller's part in the transfer: its per-frame step while the turn names an
// artist, and the turn's artist (the test sets it on every client, as the turn would).
struct TurnStandIn : Component {
    const int* artistActor = nullptr;
    DrawingTransfer* transfer = nullptr;
    void Update() override {
        if (Network::Of(runtime()).InRoom() && *artistActor >= 1) transfer->TransferStep();
    }
};

class DrawingRoom : public ::testing::Test {
  protected:
    // Three clients in one room; a created it. `threaded`: the picture codecs run on worker
    // threads, as with the real clock, instead of at once. `live`: the live strokes go too.
    explicit DrawingRoom(bool threaded = false, bool live = false)
        : threaded_(threaded), live_(live) {
        for (const char* name : {"a", "b", "c"})
            AddClient(name);
        sim_.Advance(0.5);
    }

    // A client that connects and enters the room (the first one creates it); it is client
    // number clients_.size() before the call.
    void AddClient(const char* name) {
        Runtime& rt = sim_.AddClient(name, [this](Runtime& r) { SetUpScene(r); });
        Network::Of(rt).ConnectUsingSettings();
        EXPECT_TRUE(sim_.RunUntil([&] { return Network::Of(rt).IsConnectedAndReady(); }));
        if (clients_.empty())
            Network::Of(rt).CreateRoom("room", NetRoomOptions{});
        else
            Network::Of(rt).JoinRoom("room");
        EXPECT_TRUE(sim_.RunUntil([&] { return Network::Of(rt).InRoom(); }));
        clients_.push_back(&rt);
    }

    void SetUpScene(Runtime& rt) {
        if (threaded_) rt.SetService(std::make_shared<PictureWorker>(true));
        rt.RegisterScene("Draw", [this](Runtime& r) {
            GameObject& controller = r.CreateObject("Controller");
            controller.AddComponent<NetworkView>().sceneViewId = 2;
            GameDrawingLayout layout;
            GameDrawing drawing = BuildGameDrawing(r, controller, layout);
            auto isArtist = [&r, this] { return IsLocalArtist(Network::Of(r), artistActor_); };
            auto fromArtist = [this](int sender) { return sender == artistActor_; };
            if (live_) {
                SetArtistTests(drawing, isArtist, fromArtist);
            } else {
                drawing.transfer->isLocalArtist = isArtist;
                drawing.transfer->acceptsPictureFrom = fromArtist;
            }
            auto& turn = controller.AddComponent<TurnStandIn>();
            turn.artistActor = &artistActor_;
            turn.transfer = drawing.transfer;
            drawings_[&r] = drawing;
        });
        rt.LoadScene("Draw");
    }

    Runtime& client(int i) { return *clients_[i]; }
    GameDrawing& of(int i) { return drawings_[clients_[i]]; }
    int actor(int i) { return Network::Of(client(i)).LocalPlayer()->actorNumber; }
    size_t Count(int i, std::string_view line) {
        size_t n = 0;
        for (const auto& l : client(i).log().lines())
            if (l.find(line) != std::string::npos) ++n;
        return n;
    }
    size_t Sent(int i) { return Count(i, "Image Sent To masterclient"); }
    size_t Shown(int i) { return Count(i, "displaying image"); }

    // The turn passes to client i; with the live strokes every canvas starts the turn clear,
    // as the round flow's turn change leaves it.
    void MakeArtist(int i) {
        artistActor_ = actor(i);
        for (int k = 0; k < 3; ++k) {
            of(k).canvas->SetEnabled(k == i);
            if (!live_) continue;
            Runtime::Scope scope(client(k));
            of(k).canvas->ResetCanvas();
            of(k).live->ResetForTurn();
        }
    }
    // A short stroke on client i's canvas, with its pointer.
    void Stroke(int i, Vec2 from, Vec2 to) {
        Input& input = client(i).input();
        Screen& screen = client(i).screen();
        input.SetPointer(screen.WorldToScreen(from), true);
        sim_.Step();
        input.SetPointer(screen.WorldToScreen(to), true);
        sim_.Step();
        input.SetPointer(screen.WorldToScreen(to), false);
        sim_.Step();
    }
    // Whether client j shows exactly the pixels of client i's canvas.
    bool ShowsCanvasOf(int j, int i) {
        const auto& sprite = of(j).view->sprite;
        const std::shared_ptr<Texture> shown = sprite ? sprite->texture : nullptr;
        auto& canvas = *of(i).canvas->drawable_texture;
        if (!shown || shown->width() != canvas.width() || shown->height() != canvas.height())
            return false;
        auto a = shown->GetPixels32();
        auto b = canvas.GetPixels32();
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // Frames on the simulated clock while the workers run in real time, a millisecond apart.
    bool RunWithWorkers(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            sim_.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool threaded_;
    // The live strokes on: without them only the picture texts carry the drawing.
    bool live_;
    RelaySimulation sim_;
    std::vector<Runtime*> clients_;
    std::map<Runtime*, GameDrawing> drawings_;
    int artistActor_ = -1;
};

}  // namespace pendrix::drawing_testing
