// The scene "Menu" on the real relay core in memory (simulated clock) and the real web service
// on SQLite in this process: panels, slides, the username paths, the store, the leaderboard and
// the room list.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "audio/sound_manager.h"
#include "frontend/menu_script.h"
#include "platform/relay/testing/relay_simulation.h"
#include "profile/enter_username_script.h"
#include "profile/leaderboard_script.h"
#include "profile/profile_images.h"
#include "profile/store_script.h"
#include "rooms/lobby_script.h"
#include "rooms/message_box_script.h"
#include "rooms/network_lobby.h"
#include "rooms/room_button.h"
#include "round/game_engine.h"
#include "round/round_world.h"
#include "scenes/menu_scene.h"
#include "testing/api_client.h"

namespace pendrix {
namespace {

using api::testing::Body;

// Fixture that runs whole clients in one process: each gets a real menu, the relay runs in memory
// on a simulated clock, and the web service answers over HTTP on the loopback address. A test
// makes its accounts first, then calls Client, which loads the scene. From there it works on the
// objects inside With and moves time on with sim.Advance. Service and relay are members, so every
// test starts without accounts or rooms. Calls to the service finish without the simulated clock
// moving, while slides, delays and room traffic need it to advance.
class MenuTest : public testing::Test {
  protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a service that did not start is
    // reported once here and not as a string of odd menu failures.
    void SetUp() override { ASSERT_EQ(service.error(), ""); }

    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(service.port()) + "/Pendrix/api";
    }

    // A client whose device holds `username` on the service (none: a first start), in the menu.
    Runtime& Client(const std::string& username, const std::function<void(Runtime&)>& before = {},
                    const std::string& join = {}) {
        // The name comes from the number of clients so far, so two clients of one test never share
        // one. The address is set before the scenes are registered, and so before any menu can ask
        // the service.
        Runtime& rt = sim.AddClient("c" + std::to_string(sim.clients()), [&](Runtime& r) {
            r.settings().Set("api", Url());
            RegisterGameScenes(r, join);
        });
        // The account must exist before the scene loads, because the menu looks up the name of its
        // device while it starts. The hook runs after the address was set and before the load, so
        // it can still replace "api" or the device model. Picture 3 is the number that the store
        // and room tests expect later.
        if (!username.empty()) Register(rt, username, 3);
        With(rt, [&] {
            if (before) before(rt);
            rt.LoadScene(kMenuScene);
        });
        sim.Advance(0.1);
        return rt;
    }

    // Registers the name under the device id of that client, which is how the menu finds it again.
    // A failed ASSERT leaves only this helper, not the calling test, so the test goes on and fails
    // further down as well.
    void Register(Runtime& rt, const std::string& name, int picture, int score = 0) {
        std::string device = rt.deviceId();
        ASSERT_EQ(service
                      .Post("SetUsername", Body({{"deviceID", device},
                                                 {"username", name},
                                                 {"ProfImgID", std::to_string(picture)}}))
                      .retMsg,
                  "True");
        // Without a score the account has just a name and a picture, as Client wants it. A
        // positive score is a second request, and that one also passes the device id as an
        // argument of its own.
        if (score <= 0) return;
        ASSERT_EQ(service
                      .Post("SetScore",
                            Body({{"username", name}, {"score", std::to_string(score)}}), device)
                      .retMsg,
                  "True");
    }

    // A user of the service on a device of its own (not a client here).
    void Stranger(const std::string& name, int score, int picture = 2) {
        // The counter lives as long as the process, so device ids do not repeat even across tests.
        // Each id is 32 hex digits, padded with zeros: the first ends in 5000, the second in 5001.
        // The buffer has one more byte for the terminator.
        static int n = 0;
        char device[33];
        std::snprintf(device, sizeof device, "%032x", 0x5000 + n++);
        ASSERT_EQ(service
                      .Post("SetUsername", Body({{"deviceID", device},
                                                 {"username", name},
                                                 {"ProfImgID", std::to_string(picture)}}))
                      .retMsg,
                  "True");
        ASSERT_EQ(service
                      .Post("SetScore",
                            Body({{"username", name}, {"score", std::to_string(score)}}), device)
                      .retMsg,
                  "True");
    }

    // Take the reference after the last scene load: a load builds the menu anew, and a reference
    // from before it would point at the old one. Tests that load again therefore call Menu(rt)
    // again.
    static MenuScript& Menu(Runtime& rt) {
        return *With(rt, [&] { return MenuScript::instance->get(); });
    }
    // Counts the clicks since the client began, so a test takes the number before a tap and
    // compares the difference.
    static size_t Clicks(Runtime& rt) {
        return With(rt,
                    [&] { return SoundManager::instance->get()->CountPlayed(SoundType::Click); });
    }
    // Lists the texts of the boxes that exist at this moment, not of those already closed.
    // Refusals pile up when nobody closes them, which is why some tests compare the size before
    // and after and read the last entry.
    static std::vector<std::string> Messages(Runtime& rt) {
        std::vector<std::string> out;
        With(rt, [&] {
            for (auto* box : rt.FindObjectsOfType<MessageBoxScript>())
                if (box->txtMessage) out.push_back(box->txtMessage->text);
        });
        return out;
    }
    // rfind with position 0 can match only at the start of a line, so this is a prefix test and a
    // line with the text further in does not count. The log keeps growing, so take a count before
    // the step when only new lines matter.
    static int CountLines(Runtime& rt, const std::string& start) {
        const auto& lines = rt.log().lines();
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(start, 0) == 0; }));
    }
    // The button is named by a pointer to member and clicked directly. No screen position is
    // involved, so what lies over the button does not matter here.
    void Tap(Runtime& rt, Ref<Button> MenuScript::*button) {
        With(rt, [&] { (Menu(rt).*button)->Click(); });
    }

    // Declared before the relay, and so destroyed after it: a client that still sends something
    // while it is taken down finds the service running.
    api::testing::TestService service{api::testing::Backend::kSqlite};
    RelaySimulation sim;
};

TEST_F(MenuTest, PanelsToggleAndAnotherPanelWaitsForTheGuard) {
    Runtime& rt = Client("Ann");
    MenuScript& menu = Menu(rt);
    GameObject& settings = *menu.SettingsCanvas;
    GameObject& board = *menu.LeaderboardCanvas;
    // A closed panel is scaled to zero, not deactivated, so the checks below read the scale: zero
    // is closed, one is fully open, and anything between is a panel on its way.
    EXPECT_EQ(settings.localScale, (Vec3{0, 0, 0}));
    EXPECT_TRUE(menu.profileCanvas->activeSelf());

    // Two taps 0.3 s apart: open, then closed (closing is not guarded).
    size_t clicks = Clicks(rt);
    Tap(rt, &MenuScript::btnSettings);
    sim.Advance(0.3);
    EXPECT_NE(settings.localScale, (Vec3{0, 0, 0}));
    EXPECT_FALSE(menu.profileCanvas->activeSelf());
    Tap(rt, &MenuScript::btnSettings);
    sim.Advance(0.5);
    EXPECT_EQ(settings.localScale, (Vec3{0, 0, 0}));
    EXPECT_EQ(menu.btnSettings->gameObject().localScale, (Vec3{1, 1, 1}));
    EXPECT_TRUE(menu.profileCanvas->activeSelf());
    EXPECT_EQ(Clicks(rt), clicks + 2);

    // The leaderboard over the settings panel: one click closes it, a second opens the board,
    // and the header stays hidden.
    sim.Advance(1);
    Tap(rt, &MenuScript::btnSettings);
    sim.Advance(1);
    clicks = Clicks(rt);
    Tap(rt, &MenuScript::btnLeaderboard);
    sim.Advance(0.5);
    EXPECT_EQ(Clicks(rt), clicks + 2);
    EXPECT_EQ(settings.localScale, (Vec3{0, 0, 0}));
    EXPECT_EQ(board.localScale, (Vec3{1, 1, 1}));
    EXPECT_FALSE(menu.profileCanvas->activeSelf());

    // The store right after the board opened: the board closes, the store does not open.
    Tap(rt, &MenuScript::btnLeaderboard);  // closes the board
    sim.Advance(1);
    Tap(rt, &MenuScript::btnLeaderboard);
    // 0.3 s after the board opened the guard still holds, so the store tap only closes the board.
    // Above, the leaderboard was tapped a full second after the settings had opened, and there one
    // tap both closed and opened.
    sim.Advance(0.3);
    Tap(rt, &MenuScript::btnStore);
    sim.Advance(0.5);
    EXPECT_EQ(board.localScale, (Vec3{0, 0, 0}));
    EXPECT_EQ(menu.StoreCanvas->localScale, (Vec3{0, 0, 0}));
    EXPECT_TRUE(menu.profileCanvas->activeSelf());
    // A panel still shrinking counts as open: its close steps run once more (one click more).
    sim.Advance(1);
    Tap(rt, &MenuScript::btnLeaderboard);
    sim.Advance(1);
    Tap(rt, &MenuScript::btnLeaderboard);
    sim.Advance(0.05);
    // Fatal on purpose: had the board finished shrinking within 0.05 s, the rest would test an
    // ordinary opening. The count is taken after the closing tap, so the two clicks expected below
    // are the repeated close and the opening of the settings.
    ASSERT_NE(board.localScale, (Vec3{0, 0, 0}));
    clicks = Clicks(rt);
    Tap(rt, &MenuScript::btnSettings);
    sim.Advance(0.5);
    EXPECT_EQ(Clicks(rt), clicks + 2);
    EXPECT_EQ(board.localScale, (Vec3{0, 0, 0}));
    EXPECT_EQ(settings.localScale, (Vec3{1, 1, 1}));
    Tap(rt, &MenuScript::btnSettings);
    sim.Advance(1);

    // The finger trail follows a held pointer and stays where it was let go.
    GameObject* trail = rt.Find("SwipeTrail");
    ASSERT_TRUE(trail);
    // The point is given in world units and turned into screen pixels, as real input would deliver
    // it. The second call moves the pointer and lifts it at once, so a trail that followed without
    // looking at the held state would jump to (-300, 50).
    rt.input().SetPointer(rt.screen().WorldToScreen({200, -100}), true);
    sim.Advance(0.05);
    EXPECT_EQ(trail->WorldPosition().xy(), (Vec2{200, -100}));
    rt.input().SetPointer(rt.screen().WorldToScreen({-300, 50}), false);
    sim.Advance(0.05);
    EXPECT_EQ(trail->WorldPosition().xy(), (Vec2{200, -100}));
}

TEST_F(MenuTest, ScreensSlideAndTheCreateGameScreenIsOffOnTablets) {
    // The model is matched without regard to case and anywhere in the text, as "my iPaD mini"
    // shows. Each case needs a client of its own, because the model has to be in place before the
    // menu loads.
    struct Case {
        const char* model;
        bool createGame;
    } cases[] = {{"PC", true}, {"iPad8,1", false}, {"IPAD", false}, {"my iPaD mini", false}};
    for (const Case& c : cases) {
        Runtime& rt = Client("", [&](Runtime& r) { r.platform().deviceModel = c.model; });
        MenuScript& menu = Menu(rt);
        EXPECT_EQ(menu.CreateGameCanvas->activeSelf(), c.createGame) << c.model;
        EXPECT_EQ(menu.PlayCanvas->localPosition.x, -1500) << c.model;
        EXPECT_TRUE(menu.PlayCanvas->activeSelf());
    }

    Runtime& rt = Client("Ann");
    MenuScript& menu = Menu(rt);
    With(rt, [&] { menu.GoToPlayCanvas(); });
    sim.Advance(1);
    // The screen in use rests at x 0 and the others wait beside the view. With the reference width
    // of 1334 the view ends at 667, and a screen of that width centred at 1500 begins at 833, so
    // nothing of it shows. The play and main screens wait at -1500, the create-game screen at
    // 1500.
    EXPECT_EQ(menu.PlayCanvas->localPosition.x, 0);
    EXPECT_EQ(menu.MenuCanvas->localPosition.x, -1500);
    With(rt, [&] { menu.GoToCreateGameCanvas(); });
    sim.Advance(1);
    EXPECT_EQ(menu.CreateGameCanvas->localPosition.x, 0);
    With(rt, [&] { menu.BackFromCreateGameCanvas(); });
    sim.Advance(1);
    EXPECT_EQ(menu.CreateGameCanvas->localPosition.x, 1500);
    EXPECT_EQ(menu.PlayCanvas->localPosition.x, 0);
    With(rt, [&] { menu.BackFromPlayCanvas(); });
    sim.Advance(1);
    EXPECT_EQ(menu.MenuCanvas->localPosition.x, 0);
}

// Escape, one press at a time: the message box on top, then the open panel, then one screen
// back, and back again.
TEST_F(MenuTest, EscapeClosesTheBoxThenThePanelThenGoesBackOneScreen) {
    Runtime& rt = Client("Ann");
    MenuScript& menu = Menu(rt);
    // The full second after each press lets the shrinking or sliding finish, so the next press
    // meets a settled state and takes away exactly one layer.
    auto escape = [&] {
        rt.input().PressKey(Key::Escape);
        sim.Advance(1);
    };
    // Stacks up every layer that Escape can undo: play screen, create-game screen, settings panel
    // and message box. Four presses take them off in reverse order, and a fifth must change
    // nothing.
    With(rt, [&] { menu.GoToPlayCanvas(); });
    sim.Advance(1);
    With(rt, [&] { menu.GoToCreateGameCanvas(); });
    sim.Advance(1);
    Tap(rt, &MenuScript::btnSettings);
    sim.Advance(1);
    With(rt, [&] { NetworkLobby::lobby->get()->ShowInfoMessage("Name taken"); });
    sim.Advance(0.1);
    ASSERT_EQ(Messages(rt).size(), 1u);

    escape();
    EXPECT_TRUE(Messages(rt).empty());
    EXPECT_NE(menu.SettingsCanvas->localScale.y, 0);
    escape();
    EXPECT_EQ(menu.SettingsCanvas->localScale.y, 0);
    EXPECT_EQ(menu.CreateGameCanvas->localPosition.x, 0);
    escape();
    EXPECT_EQ(menu.PlayCanvas->localPosition.x, 0);
    EXPECT_NE(menu.CreateGameCanvas->localPosition.x, 0);
    escape();
    EXPECT_EQ(menu.MenuCanvas->localPosition.x, 0);
    escape();
    EXPECT_EQ(menu.MenuCanvas->localPosition.x, 0) << "the main screen stays";
}

TEST_F(MenuTest, FirstStartDrawsAPictureButNeverTheLastAndMailAndInviteOpenTheirLinks) {
    // No web service: nothing stores a picture for this device but the menu.
    Runtime& rt =
        Client("", [](Runtime& r) { r.settings().Set("api", "http://127.0.0.1:1/Pendrix/api"); });
    size_t pictures = With(rt, [&] { return GameEngine::instance->get()->profileImages.size(); });
    std::set<int> drawn;
    // Storing 0 means that no picture has been chosen, so every load draws afresh. Forty draws
    // make it very likely that a number outside the range would turn up.
    for (int i = 0; i < 40; ++i) {
        With(rt, [&] {
            rt.prefs().SetInt("ProfileImageID", 0);
            rt.LoadScene(kMenuScene);
        });
        sim.Advance(0.05);
        drawn.insert(rt.prefs().GetInt("ProfileImageID"));
    }
    // The set is sorted, so its first and last elements are the smallest and largest numbers
    // drawn. Picture numbers start at 1: with ten pictures, 1 to 9 may come up and 10 may not.
    // More than three different values show that the draw really varies.
    EXPECT_GE(*drawn.begin(), 1);
    EXPECT_LE(*drawn.rbegin(), static_cast<int>(pictures) - 1);
    EXPECT_GT(drawn.size(), 3u);

    std::vector<std::string> opened;
    // Replaces the opener of the platform with a recorder, so no mail program or browser starts
    // and the order of the links can be checked.
    rt.platform().openURL = [&](const std::string& url) { opened.push_back(url); };
    rt.settings().Set("discord-invite", "http://127.0.0.1:1/invite");
    MenuScript& menu = Menu(rt);
    With(rt, [&] {
        menu.SendEmail();
        menu.JoinDiscord();
    });
    // Only the mail link is there so far. The invite link waits for the outcome of a request,
    // which fails here because nothing listens at that address, and it must open all the same.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "mailto:feedback@pendrix.example?subject=Pendrix%20Feedback%21&body=");
    // A space becomes %20 and not a plus, and a real plus becomes %2B, so the two stay apart
    // whichever way the receiver decodes them. An ampersand must be escaped too, or it would end
    // the parameter of a mail link.
    EXPECT_EQ(MenuScript::MyEscapeURL("a b+c&d"), "a%20b%2Bc%26d");
    // The request runs off the frame loop; the link opens on the frame after it has failed.
    menu.WaitForInviteRequest();
    ASSERT_EQ(opened.size(), 1u);
    sim.Step();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "http://127.0.0.1:1/invite");
    EXPECT_TRUE(rt.log().Contains("WWW Error: "));
    EXPECT_TRUE(rt.log().Contains(" Opening Safari..."));
}

// A port that accepts connections (the kernel does) and never answers.
class Stalled {
  public:
    // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then
    // tells which. Nothing here calls accept: the kernel completes connections up to the backlog
    // by itself, so a client connects, sends its request and waits for an answer until its own
    // time limit.
    Stalled() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        // In and out: it holds the size of the buffer before the call and the size of the address
        // after it.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Stalled() { ::close(fd_); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/Pendrix/api"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(MenuTest, AServiceThatNeverAnswersHoldsTheMenuForOneTimeLimitOnly) {
    Stalled stalled;
    Runtime& rt = Client("", [&](Runtime& r) { r.settings().Set("api", stalled.Url()); });
    // Exactly one call may run into the time limit. The ones after it, such as the leaderboard,
    // are skipped and logged as such; otherwise the start would take one limit for each request.
    EXPECT_EQ(CountLines(rt, "Operation timed out"), 1);
    EXPECT_GE(CountLines(rt, "/GetLeaderboard: skipped"), 1);
    EXPECT_TRUE(Menu(rt).enterUsernameObject->activeSelf()) << "no name: the panel";
}

TEST_F(MenuTest, ShortNamesAreRefusedWithoutAskingTheService) {
    Runtime& rt = Client("Ann");
    MenuScript& menu = Menu(rt);
    // The length counts after trimming and in characters, not bytes: "  ab  " is two, and the last
    // entry is two accented letters in four bytes. "Ann", with three, is long enough.
    for (const char* typed : {"", "    ", "ab", "  ab  ", "\xC3\xA9\xC3\xA9"}) {
        size_t before = Messages(rt).size();
        int asked = CountLines(rt, "CheckIfUsernameIsValid ret:");
        With(rt, [&] {
            menu.inputUsername->text = typed;
            menu.GoToPlayCanvas();
        });
        ASSERT_EQ(Messages(rt).size(), before + 1) << '"' << typed << '"';
        EXPECT_EQ(Messages(rt).back(), "Username should not be empty");
        // Each answered check writes one such line, so an unchanged count shows that the name was
        // refused without a request.
        EXPECT_EQ(CountLines(rt, "CheckIfUsernameIsValid ret:"), asked);
    }
    // UTF-16 stores such a character as a surrogate pair, so this one character, four bytes in
    // UTF-8, has length 2.
    EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u) << "a character above U+FFFF counts two";
    EXPECT_EQ(rt.prefs().GetString("Username"), "Ann");
}

TEST_F(MenuTest, FirstStartAsksForANameAndATakenNameLeavesItEmpty) {
    // The account has to be on the service before the name is typed, or the check would find the
    // name free.
    Stranger("Taken", 10);
    Runtime& rt = Client("");
    MenuScript& menu = Menu(rt);
    ASSERT_TRUE(menu.enterUsernameObject->activeSelf());
    auto* panel =
        With(rt, [&] { return menu.enterUsernameObject->GetComponent<EnterUsernameScript>(); });
    EXPECT_TRUE(panel->input->isFocused()) << "the keys go to the panel, not under it";
    EXPECT_EQ(rt.prefs().GetString("Username"), "");

    With(rt, [&] {
        panel->input->text = "Taken";
        panel->btnEnterUsernameTapped();
    });
    // No time is advanced between the tap and this check: the answer of the service has been
    // handled by the time the tap returns.
    EXPECT_EQ(Messages(rt), std::vector<std::string>{"Username is taken!"});
    EXPECT_TRUE(menu.enterUsernameObject->activeSelf()) << "asked again, never left without";
    EXPECT_EQ(panel->input->text, "") << "a fresh panel";
    EXPECT_EQ(menu.inputUsername->text, "") << "no name in force";
    EXPECT_EQ(rt.prefs().GetString("Username"), "");
    With(rt, [&] {
        auto& services = *GameEngine::instance->get()->services;
        // The handler of the check must be gone after its answer. One left behind would run again
        // with the next attempt, and a second try would be handled twice.
        EXPECT_EQ(services.CheckUsernameResult.registrations(), 0u);
    });

    // A free name: stored at once, sent a second later, and the play screen opens.
    With(rt, [&] {
        panel->input->text = "  Newbie ";
        panel->btnEnterUsernameTapped();
    });
    EXPECT_EQ(rt.prefs().GetString("Username"), "Newbie");
    // "True" means that the name is still free, so the service does not know the account yet. It
    // is still free after 0.5 s, and at 0.5 + 0.7 = 1.2 s the delay of one second has passed and
    // the answer turns to "False".
    EXPECT_EQ(service.Post("CheckIfUsernameIsValid", Body({{"username", "Newbie"}})).retMsg,
              "True");
    sim.Advance(0.5);
    EXPECT_EQ(service.Post("CheckIfUsernameIsValid", Body({{"username", "Newbie"}})).retMsg,
              "True");
    sim.Advance(0.7);
    EXPECT_EQ(service.Post("CheckIfUsernameIsValid", Body({{"username", "Newbie"}})).retMsg,
              "False")
        << "the account was sent";
    EXPECT_EQ(menu.PlayCanvas->localPosition.x, 0);
    EXPECT_FALSE(menu.enterUsernameObject->activeSelf());

    // A name accepted just before the menu goes (straight into a room) is sent as it goes.
    Runtime& quick = Client("");
    With(quick, [&] {
        Menu(quick).inputUsername->text = "Speedy";
        Menu(quick).GoToPlayCanvas();
        quick.LoadScene("RoomOptions");
    });
    // A tenth of a second is well short of the delay of one second, so the account can only have
    // gone out because the scene was left.
    sim.Advance(0.1);
    EXPECT_EQ(service.Post("CheckIfUsernameIsValid", Body({{"username", "Speedy"}})).retMsg,
              "False");
}

// Names the service could not accept are told what is wrong before it is asked; the fields stop
// at the longest name; a taken name leaves the name in force where it was.
TEST_F(MenuTest, ANameIsToldWhatIsWrongAndATakenOneKeepsTheNameInForce) {
    Stranger("Taken", 10);
    Runtime& rt = Client("Ann");
    MenuScript& menu = Menu(rt);
    const std::string longest(24, 'W');
    struct Case {
        std::string typed, message;
    };
    // The limit counts characters: the first name has 24 + 1 = 25, and the second has 20 + 5 = 25
    // in 30 bytes. The third is short enough but has two spaces in a row. The texts are assigned
    // directly, since typing would cut the long ones before they could be refused.
    const Case cases[] = {
        {longest + "W", "Username should be at most 24 characters"},
        {std::string(20, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "Username should be at most 24 characters"},
        {"Bo  b", "Username may use letters, digits, signs and single spaces"},
    };
    for (const Case& c : cases) {
        int asked = CountLines(rt, "CheckIfUsernameIsValid ret:");
        With(rt, [&] {
            menu.inputUsername->text = c.typed;
            menu.GoToPlayCanvas();
        });
        EXPECT_EQ(Messages(rt).back(), c.message) << c.typed;
        EXPECT_EQ(CountLines(rt, "CheckIfUsernameIsValid ret:"), asked) << c.typed;
    }
    // Typing and pasting stop at the limit, in characters.
    With(rt, [&] {
        menu.inputUsername->text.clear();
        menu.inputUsername->ActivateInputField();
        // 27 characters are typed and the first 24 stay. The field is emptied and given the focus
        // first, as a player would have it.
        menu.inputUsername->Type(longest + "XYZ");
    });
    EXPECT_EQ(menu.inputUsername->text, longest);
    // Unicode white space at the ends is no part of a name: "Ann\u00a0" is the stored "Ann".
    With(rt, [&] {
        // The literal is in two pieces because a hex escape takes in every hex digit that follows:
        // written as one, the A of "Ann" would become part of the last escape. The bytes are an
        // ideographic space in front and a no-break space behind.
        menu.inputUsername->text =
            "\xE3\x80\x80"
            "Ann\xC2\xA0";
        menu.GoToPlayCanvas();
    });
    sim.Advance(1);
    EXPECT_EQ(menu.PlayCanvas->localPosition.x, 0) << "no check: the name in force";
    With(rt, [&] { menu.BackFromPlayCanvas(); });
    sim.Advance(1);
    // The same refusal as on a first start, but here a name is in force, so the field falls back
    // to "Ann" and the username panel stays closed.
    With(rt, [&] {
        menu.inputUsername->text = "Taken";
        menu.GoToPlayCanvas();
    });
    EXPECT_EQ(Messages(rt).back(), "Username is taken!");
    EXPECT_FALSE(menu.enterUsernameObject->activeSelf()) << "no first-run panel for Ann";
    EXPECT_EQ(menu.inputUsername->text, "Ann");
    EXPECT_EQ(rt.prefs().GetString("Username"), "Ann");
}

TEST_F(MenuTest, TheStoreSelectsTheStoredPictureOnceAndChoosingOneStoresIt) {
    Runtime& rt = Client("Ann");
    // Client registered picture 3, so the icon with that number selects itself as the scene loads.
    // That stores the profile once, and a second line would mean that loading the menu sends it
    // twice.
    EXPECT_EQ(CountLines(rt, "set username:"), 1) << "the stored picture's icon selected itself";
    EXPECT_EQ(rt.prefs().GetInt("ProfileImageID"), 3);
    auto icons = With(rt, [&] { return StoreScript::instance->get()->profileIconsScripts; });
    ASSERT_EQ(icons.size(), static_cast<size_t>(kProfileImageCount));
    for (auto& icon : icons) {
        // Picture numbers start at 1 and the list at 0, so picture 3 is icons[2]. The selected
        // icon shows neither text nor lock; the others say "owned" or "locked", and the lock image
        // goes with "locked" only.
        bool mine = icon->profileID == 3;
        EXPECT_EQ(icon->isSelected, mine) << icon->profileID;
        EXPECT_EQ(icon->profileFrame->sprite, mine ? icon->frameSelected : icon->frameUnselected);
        EXPECT_EQ(icon->txtInfo->text, mine ? "" : icon->isLocked ? "locked" : "owned");
        EXPECT_EQ(icon->profileLocked->gameObject().activeSelf(), !mine && icon->isLocked);
    }
    auto& locked = *icons.back();
    ASSERT_TRUE(locked.isLocked);
    With(rt, [&] { locked.SetSelected(true); });
    // One choice has three effects: the number is stored on the device, the icon selected before
    // goes back to "owned", and the service gets the new picture. Ann is the only account of this
    // test, so she is row 0 of its list.
    EXPECT_EQ(rt.prefs().GetInt("ProfileImageID"), kProfileImageCount);
    EXPECT_FALSE(icons[2]->isSelected);
    EXPECT_EQ(icons[2]->txtInfo->text, "owned");
    auto board = service.Post("GetLeaderboard", "{ }").Doc();
    ASSERT_TRUE(board.is_array());
    EXPECT_EQ(board[0]["profileImageID"], kProfileImageCount) << board.dump();

    // A picture number the game does not have shows the neutral picture.
    rt.prefs().SetInt("ProfileImageID", 99);
    With(rt, [&] { Menu(rt).SetProfileValues(); });
    EXPECT_EQ(Menu(rt).profileImage->sprite, DefaultProfileImage());
}

TEST_F(MenuTest, LeaderboardRowsMarkAndShowTheOwnRow) {
    Stranger("Zed", 900, 1);
    Stranger("Yul", 800, 0);
    Runtime& rt = Client("");
    // Client registers names without a score, so this one starts nameless and gets its account
    // with 700 points here. The scene is loaded again because the first load ran before the
    // account existed.
    Register(rt, "Ann", 4, 700);
    With(rt, [&] { rt.LoadScene(kMenuScene); });
    sim.Advance(0.1);
    MenuScript& menu = Menu(rt);
    LeaderboardScript& board = *menu.leaderboard;
    ASSERT_EQ(board.content->children().size(), 3u);
    std::vector<float> ys;
    for (GameObject* row : board.content->children())
        ys.push_back(row->localPosition.y);
    // Rows of the screen's own height, from the top of the view.
    const float h = kLeaderboardRowHeight;
    // With a height of 74 the centres are at -37, -116 and -195: half a row down for the first,
    // then 79 for each further one. The content is 3 * 74 plus two gaps of 5, so 232.
    EXPECT_EQ(ys, (std::vector<float>{-h / 2, -h / 2 - (h + 5), -h / 2 - 2 * (h + 5)}));
    EXPECT_EQ(board.contentSize.y, 3 * h + 10);
    EXPECT_EQ(menu.txtRank->text, "3");
    EXPECT_EQ(menu.txtScore->text, "700");

    // Looks the row up by its place at every call, because a refresh rebuilds the rows. A
    // reference such as "mine" below is good only until the next refresh.
    auto entry = [&](int i) {
        return board.content->children()[i]->GetComponent<LeaderboardEntry>();
    };
    EXPECT_EQ(entry(0)->txtUsername->text, "Zed");
    // Zed has picture 1, which is element 0 of the list. Yul has 0, which stands for no picture.
    EXPECT_EQ(entry(0)->profileImage->sprite,
              With(rt, [&] { return GameEngine::instance->get()->profileImages[0]; }));
    EXPECT_EQ(entry(1)->profileImage->sprite, DefaultProfileImage())
        << "no picture: the template's";
    LeaderboardEntry& mine = *entry(2);
    EXPECT_EQ(board.myTarget.get(), &mine.gameObject());
    EXPECT_TRUE(mine.bgMine->gameObject().activeSelf());
    EXPECT_FALSE(mine.imgBehindRank->gameObject().activeSelf());
    for (Widget* w : std::initializer_list<Widget*>{mine.txtRank.get(), mine.txtUsername.get(),
                                                    mine.txtScore.get(), mine.imgStar.get()})
        EXPECT_EQ(w->color, (Color{1, 1, 1, 1}));
    EXPECT_FALSE(entry(0)->bgMine->gameObject().activeSelf());

    // A short list: all of it in view from #1, nothing pinned.
    EXPECT_FALSE(board.pinnedMine->activeSelf());
    // A long list opens at #1; the own row, out of the view, is pinned at its bottom until the
    // player scrolls down to it.
    for (int i = 0; i < 8; ++i)
        Stranger("Top" + std::to_string(i), 1000 + i);
    With(rt, [&] { menu.ShowLeaderBoard(); });
    sim.Advance(0.5);
    // The eight newcomers score 1000 to 1007 and all pass Zed, Yul and Ann, so there are 11 rows
    // and Ann is last. The view holds five rows, so her own is out of sight.
    ASSERT_EQ(board.content->children().size(), 11u);
    Rect view = board.scrollRect->WorldRect();
    Rect first = entry(0)->GetComponent<Widget>()->WorldRect();
    EXPECT_EQ(entry(0)->txtRank->text, "1");
    // The y of a rect is its lower edge, so y plus height is the top. Half a row of tolerance, 37,
    // still tells the first row from the second, which starts 79 lower.
    EXPECT_NEAR(first.y + first.height, view.y + view.height, h / 2) << "#1 at the top";
    EXPECT_EQ(board.myTarget->GetComponent<LeaderboardEntry>()->txtRank->text, "11");
    ASSERT_TRUE(board.pinnedMine->activeSelf());
    auto* pinned = board.pinnedMine->GetComponent<LeaderboardEntry>();
    EXPECT_EQ(pinned->txtRank->text, "11");
    EXPECT_EQ(pinned->txtUsername->text, "Ann");
    EXPECT_TRUE(pinned->bgMine->gameObject().activeSelf());
    Rect pin = board.pinnedMine->GetComponent<Widget>()->WorldRect();
    EXPECT_GE(pin.y, view.y - 0.5f);
    EXPECT_LE(pin.y + pin.height, view.y + view.height + 0.5f);
    // Eleven rows and ten gaps make 864, so 2000 is more than the whole list and the scroll ends
    // at the bottom, where Ann's row is.
    With(rt, [&] { board.scrollRect->ScrollBy(2000); });
    sim.Advance(0.1);
    EXPECT_FALSE(board.pinnedMine->activeSelf()) << "the row itself in view";

    // Without the player on the list: nothing marked, nothing pinned, the list at its top.
    rt.prefs().SetString("Username", "Nobody");
    With(rt, [&] { board.UpdateLeaderBoard(); });
    sim.Advance(0.05);
    EXPECT_FALSE(board.myTarget);
    EXPECT_FALSE(board.pinnedMine->activeSelf());
    EXPECT_EQ(entry(0)->txtRank->text, "1");
    for (GameObject* r : board.content->children())
        EXPECT_FALSE(r->GetComponent<LeaderboardEntry>()->bgMine->gameObject().activeSelf());
    // An empty list clears the rows and keeps the size.
    Vec2 size = board.contentSize;
    With(rt, [&] {
        // Mind the spelling: this method takes the rows themselves, while UpdateLeaderBoard above,
        // with a capital B, takes none and refreshes the list.
        board.UpdateLeaderboard({});
        rt.FlushPendingAwake();
    });
    sim.Advance(0.05);
    EXPECT_TRUE(board.content->children().empty());
    EXPECT_EQ(board.contentSize, size);
}

TEST_F(MenuTest, AMenuLoadedTenTimesLeavesOneHandlerOfEachKind) {
    Runtime& rt = Client("Ann");
    for (int i = 0; i < 10; ++i) {
        With(rt, [&] { rt.LoadScene(kMenuScene); });
        sim.Advance(0.05);
    }
    // The services belong to the game engine and not to the menu, so they outlive each scene, and
    // so would a handler that a menu failed to remove. After ten more loads the count must still
    // be one, and zero once a scene without these handlers is in place.
    Services& services = *With(rt, [&] { return GameEngine::instance->get()->services.get(); });
    EXPECT_EQ(services.GetUsernameResult.registrations(), 1u);
    EXPECT_EQ(services.GetLeaderboardResult.registrations(), 1u);
    With(rt, [&] { rt.LoadScene("RoomOptions"); });
    sim.Advance(0.05);
    EXPECT_EQ(services.GetUsernameResult.registrations(), 0u);
    EXPECT_EQ(services.GetLeaderboardResult.registrations(), 0u);
}

// Makes a list entry as the lobby would deliver it, with all four properties that a row displays.
// The removed flag makes the same entry stand for a room that has gone.
NetRoomInfo Room(const std::string& name, int players, bool removed = false) {
    NetRoomInfo r;
    r.name = name;
    r.playerCount = players;
    r.maxPlayers = 5;
    r.removedFromList = removed;
    r.customProperties = {{"roomImg", NetValue(int32_t{1})},
                          {"Lang", NetValue(std::string("FR"))},
                          {"Score", NetValue(int32_t{1500})},
                          {"Time", NetValue(int32_t{80})}};
    return r;
}

TEST_F(MenuTest, RoomListMergesEachUpdateAndRebuildsItsRows) {
    Runtime& rt = Client("Ann");
    MenuScript& menu = Menu(rt);
    // Passes only the rooms that changed, as the lobby does, and returns the rows now on the
    // screen as "name players/max". The short advance lets the old rows go before the new ones are
    // read.
    auto update = [&](std::vector<NetRoomInfo> changed) {
        With(rt, [&] { menu.OnRoomListUpdate(changed); });
        sim.Advance(0.02);
        std::vector<std::string> rows;
        for (GameObject* row : menu.scrollContent->children()) {
            auto* b = row->GetComponent<RoomButton>();
            rows.push_back(b->txtName->text + " " + b->txtNumber->text);
        }
        return rows;
    };
    using Rows = std::vector<std::string>;
    EXPECT_EQ(update({}), Rows{});
    EXPECT_TRUE(menu.txtNoRoomsAvailable->activeSelf());
    EXPECT_EQ(update({Room("Den", 1)}), Rows{"Den 1/5"});
    EXPECT_FALSE(menu.txtNoRoomsAvailable->activeSelf());
    EXPECT_EQ(update({Room("Den", 1, true)}), Rows{});
    EXPECT_TRUE(menu.txtNoRoomsAvailable->activeSelf());
    EXPECT_EQ(menu.scrollContentSize.y, 180) << "the container keeps its last size";
    EXPECT_EQ(update({Room("Den", 1), Room("Lair", 2)}), (Rows{"Den 1/5", "Lair 2/5"}));
    // A changed room is taken out and added again at the end, so Den moves behind Lair. The
    // removal of a room that was never listed, as with Ghost below, changes nothing.
    EXPECT_EQ(update({Room("Den", 2)}), (Rows{"Lair 2/5", "Den 2/5"}));
    EXPECT_EQ(update({Room("Ghost", 0, true)}), (Rows{"Lair 2/5", "Den 2/5"}));
    // The container grows by 180 for each room: 180 with one, 360 with two.
    EXPECT_EQ(menu.scrollContentSize.y, 360);
    EXPECT_EQ(menu.scrollContent->children()[1]->localPosition.y, -240);

    RoomButton& row = *menu.scrollContent->children()[0]->GetComponent<RoomButton>();
    EXPECT_EQ(row.txtLang->text, "FR");
    EXPECT_EQ(row.txtScore->text, "1500");
    EXPECT_EQ(row.txttime->text, "80");
    EXPECT_EQ(row.roomImage->sprite,
              With(rt, [&] { return GameEngine::instance->get()->profileImages[0]; }));
    // A room without any of the properties must still get a row: a dash in each of the three
    // fields, joined here to "---", and the neutral picture.
    NetRoomInfo bare;
    bare.name = "Bare";
    bare.playerCount = 1;
    bare.maxPlayers = 5;
    update({bare});
    RoomButton& plain = *menu.scrollContent->children()[2]->GetComponent<RoomButton>();
    EXPECT_EQ(plain.txtLang->text + plain.txtScore->text + plain.txttime->text, "---");
    EXPECT_EQ(plain.roomImage->sprite, DefaultProfileImage());
}

TEST_F(MenuTest, ARoomMadeOnTheCreateScreenIsListedAndItsRowJoinsIt) {
    Runtime& host = Client("Hal");
    Runtime& guest = Client("Gus");
    // The button can be clicked only once the host is ready, and the guest must be in the lobby to
    // be told of the new room, so the test waits for all three conditions.
    ASSERT_TRUE(sim.RunUntil([&] {
        return Network::Of(host).InLobby() && Network::Of(guest).InLobby() &&
               Menu(host).createRoomBtn->interactable;
    }));
    With(host, [&] {
        LobbyScript& screen = *LobbyScript::instance->get();
        screen.txtRoomName->text = "Den";
        screen.SetMaxScore(1500);
        screen.SetDrawingTime(80);
        screen.SetLanguage("SP");
        Menu(host).createRoomBtn->Click();
    });
    ASSERT_TRUE(sim.RunUntil([&] { return Menu(guest).rooms.size() == 1; }));
    MenuScript& menu = Menu(guest);
    auto* row = menu.scrollContent->children().at(0)->GetComponent<RoomButton>();
    EXPECT_EQ(row->txtName->text, "Den");
    EXPECT_EQ(row->txtLang->text, "SP");
    EXPECT_EQ(row->txtScore->text, "1500");
    EXPECT_EQ(row->txttime->text, "80");
    EXPECT_EQ(row->txtNumber->text, "1/5");
    // The room carries the picture of its maker: Hal has number 3, which is element 2.
    EXPECT_EQ(row->roomImage->sprite,
              With(guest, [&] { return GameEngine::instance->get()->profileImages[2]; }));
    With(guest, [&] {
        // The name is typed but never confirmed by going to the play screen. Joining from a row
        // takes it from the field, as the nickname below shows.
        menu.inputUsername->text = "Gus the Great";
        row->JoinRoom();
    });
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(guest).InRoom(); }));
    EXPECT_EQ(Network::Of(guest).CurrentRoom()->name, "Den");
    EXPECT_EQ(Network::Of(guest).LocalPlayer()->nickName, "Gus the Great");
    // Each player object is named after its owner on every client.
    ASSERT_TRUE(sim.RunUntil([&] { return guest.FindObjectsWithTag("Player").size() == 2; }));
    std::set<std::string> names;
    for (GameObject* player : guest.FindObjectsWithTag("Player"))
        names.insert(player->name());
    for (const NetPlayer& p : Network::Of(guest).PlayerList())
        EXPECT_TRUE(names.count("ActorNumber " + std::to_string(p.actorNumber))) << p.actorNumber;

    // Back in the menu while still in the lobby: the list comes whole again.
    Runtime& late = Client("Lou");
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(late).InLobby(); }));
    sim.Advance(0.5);
    With(late, [&] { late.LoadScene(kMenuScene); });
    ASSERT_TRUE(sim.RunUntil([&] { return Menu(late).rooms.size() == 1; }));

    // Quick play puts a third player into the room.
    With(late, [&] { Menu(late).OnJoinRandomButtonClicked(); });
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(late).InRoom(); }));
    EXPECT_EQ(Network::Of(late).CurrentRoom()->name, "Den");
}

TEST_F(MenuTest, TheJoinShortcutWaitsForItsRoomAndSaysOnceThatItIsMissing) {
    Runtime& window = Client("Pat", {}, "Den");
    Runtime& host = Client("Hal");
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(host).InLobby(); }));
    // Five seconds are enough for more than one attempt at one every two seconds, so the single
    // message below shows that later failures stay silent.
    sim.Advance(5);
    EXPECT_FALSE(Network::Of(window).InRoom()) << "no random room in its place";
    EXPECT_EQ(Messages(window), std::vector<std::string>{"There is no room named Den yet"});
    With(host, [&] {
        LobbyScript::instance->get()->txtRoomName->text = "Den";
        Menu(host).OnCreateRoomButtonClicked();
    });
    // Nothing is done on the waiting client: its next attempt finds the room and joins under the
    // name that the service holds for its device.
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(window).InRoom(); }));
    EXPECT_EQ(Network::Of(window).CurrentRoom()->name, "Den");
    EXPECT_EQ(Network::Of(window).LocalPlayer()->nickName, "Pat");
}

}  // namespace
}  // namespace pendrix
