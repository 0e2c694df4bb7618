// The main menu in a real window (run under a virtual X server) with a social app configured and
// a stand-in of the network on loopback: the player taps "Invite friends", the code to confirm
// appears, the test plays the person confirming it in the browser, the first name shows in the
// username field; a tap on "Friends who play" lists them. Without an app id the menu has no
// social buttons. The captures are kept beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "frontend/menu_script.h"
#include "platform/relay/backends.h"
#include "platform/sdl/sdl_window.h"
#include "platform/social/testing/graph_standin.h"
#include "scenes/menu_scene.h"
#include "social/fb_manager.h"

namespace pendrix {
namespace {

using testing::GraphStandin;

void Keep(const Texture& shot, const char* file) {
    std::vector<uint8_t> png = EncodePNG(shot);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

int Distance(Color32 a, Color32 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Pixels that differ between two captures inside a widget's rect.
int ChangedInside(Runtime& rt, const Texture& a, const Texture& b, Rect world) {
    Vec2 lo = rt.screen().WorldToScreen({world.x, world.y});
    Vec2 hi = rt.screen().WorldToScreen({world.x + world.width, world.y + world.height});
    int changed = 0;
    for (int y = std::max(0, static_cast<int>(lo.y));
         y < std::min(a.height(), static_cast<int>(hi.y)); ++y)
        for (int x = std::max(0, static_cast<int>(lo.x));
             x < std::min(a.width(), static_cast<int>(hi.x)); ++x)
            changed += Distance(a.GetPixel(x, y), b.GetPixel(x, y)) >= 40;
    return changed;
}

class SocialMenuWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        profile = std::filesystem::temp_directory_path() /
                  ("pendrix-social-window-" + std::to_string(::getpid()));
        std::filesystem::create_directories(profile);
    }
    void TearDown() override {
        window.reset();
        scope.reset();
        runtime.reset();
        std::filesystem::remove_all(profile);
    }
    void Start(std::vector<std::string> args) {
        RuntimeOptions options;
        options.clock = clock;
        options.logToStderr = false;
        options.profileDir = profile;
        options.args = std::move(args);
        options.args.insert(options.args.end(), {"--api", "http://127.0.0.1:9/Pendrix/api"});
        runtime = std::make_unique<Runtime>(options);
        scope = std::make_unique<Runtime::Scope>(*runtime);
        InstallRelayBackends(*runtime);
        // A returning player: the main screen, not the first start's name panel.
        runtime->prefs().SetString("Username", "Zed");
        // The browser: the person reads the code off the menu and confirms it on the page.
        runtime->platform().openURL = [this](const std::string& url) {
            opened.push_back(url);
            if (url != standin.base() + "/device") return;
            browserVisits.push_back(url);
        };
        WindowOptions windowOptions;
        windowOptions.vsync = false;
        std::string error;
        window = SdlWindow::Open(*runtime, windowOptions, &error);
        ASSERT_TRUE(window) << error;
        RegisterGameScenes(*runtime);
        runtime->LoadScene("Menu");
        Pump([] { return false; }, 0.5);
    }
    bool Pump(const std::function<bool()>& done, double seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            clock->Advance(1.0 / 60);
            runtime->Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return false;
    }
    GameObject* Named(std::string_view name) {
        for (GameObject* object : runtime->AllObjects())
            if (object->name() == name && object->activeInHierarchy()) return object;
        return nullptr;
    }
    void Tap(std::string_view buttonName) {
        GameObject* object = Named(buttonName);
        ASSERT_TRUE(object) << buttonName;
        Rect r = object->GetComponent<Button>()->WorldRect();
        Vec2 p = window->WorldToWindowPoint({r.x + r.width / 2, r.y + r.height / 2});
        window->PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), true);
        Pump([] { return false; }, 0.05);
        window->PushMouseButton(static_cast<int>(p.x), static_cast<int>(p.y), false);
        Pump([] { return false; }, 0.05);
    }

    GraphStandin standin;
    std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();
    std::filesystem::path profile;
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<Runtime::Scope> scope;
    std::unique_ptr<SdlWindow> window;
    std::vector<std::string> opened;
    std::vector<std::string> browserVisits;
};

TEST_F(SocialMenuWindow, InviteLoginTheProposedNameAndTheFriendsOnScreen) {
    standin.SetFriends({{"1", "Grace"}, {"2", "Alan"}});
    standin.SetPollInterval(2);
    Start(standin.Args());
    auto before = window->Capture();
    ASSERT_TRUE(before);
    Keep(*before, "tests/social_menu_start.png");
    FBManager* fb = runtime->FindObjectOfType<FBManager>();
    ASSERT_TRUE(fb);
    MenuScript& menu = *MenuScript::instance->get();
    EXPECT_EQ(menu.inputUsername->text, "Zed");

    Tap("btnInvite");
    ASSERT_TRUE(opened.size() >= 1 && opened[0].find("/dialog/apprequests?") != std::string::npos);
    // The code shows on the menu while the login waits for the person.
    ASSERT_TRUE(Pump([&] { return !browserVisits.empty() && !fb->txtLoginCode->text.empty(); }));
    std::string shown = fb->txtLoginCode->text;
    EXPECT_EQ(shown,
              "Enter " + standin.LatestUserCode() + " at " + standin.base().substr(7) + "/device");
    auto waiting = window->Capture();
    Keep(*waiting, "tests/social_menu_code.png");
    EXPECT_GT(ChangedInside(*runtime, *before, *waiting, fb->txtLoginCode->WorldRect()), 50);

    // The person types the code they read on the menu.
    std::string code = shown.substr(6, shown.find(" at ") - 6);
    standin.Confirm(code);
    ASSERT_TRUE(Pump([&] { return menu.inputUsername->text == "Ada"; }));
    EXPECT_EQ(fb->txtLoginCode->text, "");

    Tap("btnFriends");
    ASSERT_TRUE(Pump([&] { return fb->FriendsText->text == "GraceAlan"; }));
    Pump([] { return false; }, 0.2);
    auto after = window->Capture();
    Keep(*after, "tests/social_menu_friends.png");
    EXPECT_GT(ChangedInside(*runtime, *before, *after, fb->FriendsText->WorldRect()), 50);
    EXPECT_GT(ChangedInside(*runtime, *before, *after, menu.inputUsername->WorldRect()), 20);
}

TEST_F(SocialMenuWindow, WithoutAnAppIdTheMenuShowsNoSocialButtons) {
    Start({});
    auto shot = window->Capture();
    ASSERT_TRUE(shot);
    Keep(*shot, "tests/social_menu_off.png");
    for (const char* name : {"btnInvite", "btnShare", "btnFriends", "FriendsText"})
        EXPECT_EQ(Named(name), nullptr) << name;
    EXPECT_EQ(runtime->FindObjectOfType<FBManager>(true), nullptr);
    EXPECT_TRUE(standin.requests().empty());
}

}  // namespace
}  // namespace pendrix
