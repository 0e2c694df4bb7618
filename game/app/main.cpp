// pendrix: the game client. Settings come from the settings table (defaults, the profile's
// settings.conf, then --name value flags); --headless, --frames and --screenshot are the
// program's own.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_options.h"
#include "platform/relay/backends.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_voice_audio.h"
#include "platform/sdl/sdl_window.h"
#include "platform/voice.h"
#include "scenes/menu_scene.h"

int main(int argc, char** argv) {
    using namespace pendrix;
    std::string error;
    std::optional<AppOptions> parsed =
        ParseAppOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!parsed) {
        std::cerr << "pendrix: " << error << " (pendrix --help lists the flags)\n";
        return 2;
    }
    const AppOptions& app = *parsed;
    if (app.help) {
        std::cout << AppUsage();
        return 0;
    }
    // The flags are checked before anything starts: a typo should not open a game that then
    // talks to the wrong server.
    Settings flags;
    std::vector<std::string> unknown = flags.ParseArgs(app.rest);
    if (!unknown.empty() || !flags.errors().empty()) {
        std::cerr << "pendrix: "
                  << (unknown.empty() ? flags.errors().front() : "unknown argument " + unknown[0])
                  << " (pendrix --help lists them)\n";
        return 2;
    }

    RuntimeOptions options;
    std::string profile = flags.Get("profile");
    options.profileDir = profile.empty() ? DefaultProfileDir() : std::filesystem::path(profile);
    options.args = app.rest;
    Runtime runtime(options);
    Runtime::Scope scope(runtime);
    InstallRelayBackends(runtime);

    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<SdlAudio> audio;
    if (!app.headless) {
        WindowOptions windowOptions;
        windowOptions.width = runtime.settings().GetInt("window-width");
        windowOptions.height = runtime.settings().GetInt("window-height");
        windowOptions.fullscreen = runtime.settings().GetFlag("fullscreen");
        window = SdlWindow::Open(runtime, windowOptions, &error);
        if (!window) {
            runtime.log().Error("window: " + error + " (--headless runs without one)");
            return 1;
        }
        audio = SdlAudio::OpenOrRunSilently(runtime);
        VoiceService::SetAudioIoFactory(runtime, SdlVoiceAudioFactory());
    }

    RegisterGameScenes(runtime, app.join);
    runtime.LoadScene(kLoaderScene);

    runtime.Run([&] {
        if (window && window->closed()) return false;
        return app.frames <= 0 || runtime.frameCount() < static_cast<uint64_t>(app.frames);
    });

    // A run ended by a quit (the window closed, SIGINT or SIGTERM, which SDL turns into one) still
    // writes it: the window stays readable until it is destroyed.
    if (!app.screenshot.empty() && window) {
        if (!window->SaveScreenshot(app.screenshot, &error)) {
            runtime.log().Error("screenshot: " + error);
            return 1;
        }
        runtime.log().Line("screenshot: " + app.screenshot.string());
    }
    return 0;
}
