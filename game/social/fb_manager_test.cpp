// FBManager in the real menu against a stand-in of the social network's endpoints on loopback:
// the test plays the person in the browser (confirming or declining the login code).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "frontend/menu_script.h"
#include "platform/relay/backends.h"
#include "platform/social/testing/graph_standin.h"
#include "rooms/message_box_script.h"
#include "round/game_engine.h"
#include "scenes/menu_scene.h"
#include "social/fb_manager.h"

namespace pendrix {
namespace {

using testing::GraphStandin;

// A file that cannot be opened reads as an empty string, so an expectation that some text is found
// in it also proves that the file was written.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FBManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus clock count give each test a directory of its own, so a token or a
        // username stored by one test cannot turn up in the next.
        profile = std::filesystem::temp_directory_path() /
                  ("pendrix-fb-" + std::to_string(::getpid()) + "-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(profile);
    }
    // The scope was built on the runtime, so it goes first; the directory is removed last, once
    // the runtime that keeps its log and prefs there is gone.
    void TearDown() override {
        scope.reset();
        runtime.reset();
        std::filesystem::remove_all(profile);
    }
    // The menu of a client whose browser is the test: it confirms (or declines) every login code
    // it is shown.
    void Start(std::vector<std::string> args) {
        RuntimeOptions options;
        options.logToStderr = false;
        options.profileDir = profile;
        options.args = std::move(args);
        // Added to whatever the caller passes, so that no test talks to a game API outside this
        // machine.
        options.args.insert(options.args.end(), {"--api", "http://127.0.0.1:9/Pendrix/api"});
        runtime = std::make_unique<Runtime>(options);
        scope = std::make_unique<Runtime::Scope>(*runtime);
        InstallRelayBackends(*runtime);
        // Each URL is recorded before it is answered, so `opened` keeps the order in which pages
        // were asked for. `decline` is read when the login page opens, not when Start runs.
        runtime->platform().openURL = [this](const std::string& url) {
            opened.push_back(url);
            if (url == standin.base() + "/device") {
                if (decline)
                    standin.Decline(standin.LatestUserCode());
                else
                    standin.Confirm(standin.LatestUserCode());
            }
        };
        RegisterGameScenes(*runtime);
        LoadMenu();
    }
    // Also called in the middle of a test to replace the menu. The short Pump gives the new scene
    // some frames before anyone looks at its objects.
    void LoadMenu() {
        runtime->LoadScene("Menu");
        Pump([] { return false; }, 0.05);
    }
    FBManager* manager() { return runtime->FindObjectOfType<FBManager>(true); }
    // Looked up on every call, because a pointer kept across LoadMenu would belong to the previous
    // menu.
    MenuScript* menu() { return MenuScript::instance->get(); }
    // The condition is tried after each frame, and false means that time ran out. A condition that
    // is never true turns this into a plain wait: 0.05 seconds with 5 ms sleeps is at most about
    // ten frames.
    bool Pump(const std::function<bool()>& done, double seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            runtime->Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool Logged(std::string_view line) { return runtime->log().Contains(line); }
    // Compares whole lines, so it can tell one occurrence from two, which Logged cannot.
    int Count(std::string_view line) {
        int n = 0;
        for (const auto& l : runtime->log().lines())
            n += l == line;
        return n;
    }
    // Returns once the login has ended without success, or the profile fetch after it has
    // succeeded or failed. An ASSERT leaves only this helper: on a timeout the test is marked
    // failed, but its body goes on.
    void Invite() {
        manager()->FacebookGameRequest();
        ASSERT_TRUE(Pump([&] {
            return Logged("FB NOT Logged in.") || Logged("Profile: received") ||
                   Logged("social: /me failed");
        }));
    }

    // Declared before the runtime and so destroyed after it: the browser callback and the client's
    // requests both use it. Tests set its profile and friends before Start.
    GraphStandin standin;
    std::filesystem::path profile;
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<Runtime::Scope> scope;
    std::vector<std::string> opened;
    bool decline = false;
};

TEST_F(FBManagerTest, InviteLogsInProposesTheFirstNameAndASecondMenuOnlyRecordsAnActivation) {
    Start(standin.Args());
    ASSERT_TRUE(manager());
    // Startup must have settled on "not logged in" before the invite, so that the login seen below
    // is the one the invite starts.
    ASSERT_TRUE(Pump([&] { return Logged("FB not logged in"); }));
    EXPECT_TRUE(Logged("FB Init done."));
    // A name different from the profile's, so that the replacement by "Ada" is visible.
    menu()->inputUsername->text = "Zed";

    Invite();
    // The invite dialog opens at once, before the login's page.
    ASSERT_GE(opened.size(), 2u);
    EXPECT_TRUE(opened[0].starts_with(standin.base() + "/v22.0/dialog/apprequests?"));
    EXPECT_NE(opened[0].find("message=Hey%21%20Come%20play%20this%20game%20with%20us%21"),
              std::string::npos);
    EXPECT_NE(opened[0].find("title=Pendrix"), std::string::npos);
    EXPECT_EQ(opened[1], standin.base() + "/device");
    EXPECT_TRUE(Logged("FB Logged in."));
    EXPECT_TRUE(Logged("Profile: first name: Ada"));
    EXPECT_FALSE(Logged("Lovelace")) << "nothing personal in the log";
    EXPECT_FALSE(Logged("ada@example.org"));
    EXPECT_FALSE(Logged("10150000000000001"));
    GameEngine& engine = *GameEngine::instance->get();
    EXPECT_EQ(engine.myPlayer.firstname, "Ada");
    EXPECT_EQ(engine.myPlayer.lastname, "Lovelace");
    EXPECT_EQ(engine.myPlayer.Id, "10150000000000001");
    // The profile fills in the id, first and last name only; the full name is not put together
    // from them.
    EXPECT_EQ(engine.myPlayer.fullname, "");
    // Proposed, not stored: the usual username path confirms it.
    EXPECT_EQ(menu()->inputUsername->text, "Ada");
    EXPECT_EQ(runtime->prefs().GetString("Username"), "");
    ASSERT_TRUE(Pump([&] { return standin.activations() == 1; }));

    LoadMenu();
    // The second menu raises the activations from 1 to 2 while the init line stays at one:
    // initialization is not repeated.
    ASSERT_TRUE(Pump([&] { return standin.activations() == 2; }));
    EXPECT_EQ(Count("FB Init done."), 1);
    // The token is in its own file only.
    std::string token = standin.IssuedToken();
    EXPECT_EQ(ReadAll(profile / "pendrix.log").find(token), std::string::npos);
    EXPECT_EQ(ReadAll(profile / "pendrix.log").find("ada@example.org"), std::string::npos);
    EXPECT_EQ(ReadAll(profile / "prefs.json").find(token), std::string::npos);
    EXPECT_NE(ReadAll(profile / "social-token").find(token), std::string::npos);
}

TEST_F(FBManagerTest, ALoginConfirmedAfterTheMenuWasLoadedAgainReachesTheNewMenu) {
    Start(standin.Args());
    bool confirmNow = false;
    // Replaces the fixture's browser, which would confirm at once. This one only notes that the
    // login page was opened, leaving the login pending while the menu is loaded again.
    runtime->platform().openURL = [&](const std::string& url) {
        opened.push_back(url);
        // Once true it stays true, even if another URL is opened later.
        confirmNow = confirmNow || url == standin.base() + "/device";
    };
    manager()->FacebookGameRequest();
    ASSERT_TRUE(Pump([&] { return confirmNow; }));
    LoadMenu();
    // Set after the reload, since the new menu has its own field.
    menu()->inputUsername->text = "Zed";
    standin.Confirm(standin.LatestUserCode());
    ASSERT_TRUE(Pump([&] { return menu()->inputUsername->text == "Ada"; }));
    EXPECT_EQ(Count("FB Logged in."), 1);
}

TEST_F(FBManagerTest, AnEmptyFirstNameEmptiesTheFieldAndAnErrorReplyChangesNothing) {
    standin.SetProfile("42", "", "Nobody", "n@example.org");
    Start(standin.Args());
    menu()->inputUsername->text = "Zed";
    Invite();
    // An empty first name is still a received value and overwrites "Zed"; it is not treated as
    // missing.
    EXPECT_EQ(menu()->inputUsername->text, "");
    EXPECT_EQ(GameEngine::instance->get()->myPlayer.Id, "42");

    // Filled again, because a field left empty could not show whether the error reply had cleared
    // it.
    menu()->inputUsername->text = "Zed";
    standin.ReplaceReply("/me", 400,
                         R"({"error":{"message":"Unsupported get request.","type":)"
                         R"("GraphMethodException","code":100,"error_subcode":33}})");
    manager()->FetchFBProfile();
    // The number logged is the code inside the JSON body, 100, not the HTTP status 400.
    ASSERT_TRUE(Pump([&] { return Logged("social: /me failed: Graph error 100"); }));
    // A few more frames, so that a write to the field coming after the log line would still be
    // caught.
    Pump([] { return false; }, 0.05);
    EXPECT_EQ(menu()->inputUsername->text, "Zed");
    EXPECT_EQ(GameEngine::instance->get()->myPlayer.Id, "42");
    EXPECT_EQ(GameEngine::instance->get()->myPlayer.lastname, "Nobody");
}

TEST_F(FBManagerTest, ADeclinedLoginOnlyLogsAndTheInviteOpensAnyway) {
    decline = true;
    Start(standin.Args());
    menu()->inputUsername->text = "Zed";
    Invite();
    EXPECT_TRUE(Logged("FB NOT Logged in."));
    EXPECT_FALSE(Logged("FB Logged in."));
    EXPECT_TRUE(opened.at(0).find("/dialog/apprequests?") != std::string::npos);
    EXPECT_EQ(menu()->inputUsername->text, "Zed");
    for (const auto& r : standin.requests())
        EXPECT_FALSE(r.path.ends_with("/me")) << "no profile is fetched";
}

TEST_F(FBManagerTest, WithTheNetworkDownTheLoginFailsQuietlyAndTheMenuGoesOn) {
    std::string deadBase;
    {
        // Lives just long enough to yield an address; after this block nothing answers there.
        GraphStandin gone;
        deadBase = gone.base();
    }
    std::vector<std::string> args = standin.Args();
    args.insert(args.end(), {"--social-graph", deadBase});
    Start(args);
    menu()->inputUsername->text = "Zed";
    uint64_t before = runtime->frameCount();
    Invite();
    EXPECT_TRUE(Logged("social: login could not start"));
    std::vector<std::string> notices;
    for (auto* box : runtime->FindObjectsOfType<MessageBoxScript>())
        if (box->txtMessage) notices.push_back(box->txtMessage->text);
    // Comparing the whole list demands exactly one notice: a missing box fails, and so does a
    // repeated one.
    EXPECT_EQ(notices, std::vector<std::string>{"Facebook cannot be reached. Try again later."});
    EXPECT_GT(runtime->frameCount(), before);
    // The login never got a code, so there was no page to send the person to.
    EXPECT_EQ(opened.size(), 1u) << "the invite dialog only";
    EXPECT_EQ(menu()->inputUsername->text, "Zed");
    manager()->GetFriendsPlayingThisGame();
    Pump([] { return false; }, 0.05);
    EXPECT_TRUE(Logged("social: /me/friends: not logged in"));
    EXPECT_EQ(manager()->FriendsText->text, "");
}

TEST_F(FBManagerTest, FriendsRunTogetherInFriendsTextAndAReplyWithoutDataChangesNothing) {
    standin.SetFriends({{"1", "Grace Hopper"}, {"2", "Alan Turing"}});
    Start(standin.Args());
    Invite();
    FBManager& fb = *manager();
    fb.GetFriendsPlayingThisGame();
    // The names are joined in reply order with no separator, hence "HopperAlan".
    ASSERT_TRUE(Pump([&] { return fb.FriendsText->text == "Grace HopperAlan Turing"; }));

    standin.ReplaceReply("/me/friends", 200, R"({"summary":{"total_count":0}})");
    fb.GetFriendsPlayingThisGame();
    size_t sent = standin.requests().size();
    ASSERT_TRUE(Pump([&] { return standin.requests().size() > sent; }));
    // The request count rises before the client has handled the reply, so it gets time to do so
    // before the text is checked.
    Pump([] { return false; }, 0.1);
    EXPECT_EQ(fb.FriendsText->text, "Grace HopperAlan Turing");

    // The token revoked: one log line, nothing changes, the menu goes on.
    standin.ReplaceReply("/me/friends", 0, "");
    // The client still holds its token and sends the request; the refusal comes back as error 190
    // and the earlier names stay.
    standin.RevokeTokens();
    fb.GetFriendsPlayingThisGame();
    ASSERT_TRUE(Pump([&] { return Logged("social: /me/friends failed: Graph error 190"); }));
    EXPECT_EQ(fb.FriendsText->text, "Grace HopperAlan Turing");
}

TEST_F(FBManagerTest, WithoutAnAppIdTheMenuHasNoSocialButtonsAndNothingIsSent) {
    Start({});
    Pump([] { return false; }, 0.1);
    for (const char* name : {"btnInvite", "btnShare", "btnFriends"}) {
        // Either outcome is accepted: the button does not exist, or it exists but is inactive.
        GameObject* button = nullptr;
        for (GameObject* object : runtime->AllObjects())
            if (object->name() == name) button = object;
        EXPECT_TRUE(!button || !button->activeInHierarchy()) << name;
    }
    EXPECT_EQ(manager(), nullptr);
    // A manager made anyway stays silent.
    FBManager& fb = runtime->CreateObject("Stray").AddComponent<FBManager>();
    // Wakes the new component now, without waiting for a frame, so the calls below meet an
    // initialized manager.
    runtime->FlushPendingAwake();
    fb.FacebookGameRequest();
    fb.FBShare();
    fb.GetFriendsPlayingThisGame();
    // Gives anything the three calls might have queued time to go out before the checks that
    // nothing did.
    Pump([] { return false; }, 0.1);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(standin.requests().empty());
    EXPECT_FALSE(Logged("FB Init done."));
}

}  // namespace
}  // namespace pendrix
