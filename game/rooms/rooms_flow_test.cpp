// Room creation, joining and the waiting room, with real clients on the real relay core in
// memory (simulated clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "audio/sound_manager.h"
#include "ingame/friend_button.h"
#include "platform/relay/testing/relay_simulation.h"
#include "platform/toolkit.h"
#include "rooms/lobby_script.h"
#include "rooms/network_lobby.h"
#include "rooms/room_options_script.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "round/round_test_scenes.h"

namespace pendrix {
namespace {

// The waiting room's controls without their looks (the scene "RoomOptions" of game/scenes has
// the same wiring).
void BuildWaitingRoom(Runtime& rt) {
    GameObject& root = rt.CreateObject("RoomOptions");
    // The view sits on the same object as the script, because Awake looks for it there with
    // GetComponent. The fixed id is the same on every client, so a call sent from one waiting room
    // reaches the matching view in the others.
    root.AddComponent<NetworkView>().sceneViewId = kRoomOptionsViewId;
    auto& script = root.AddComponent<RoomOptionsScript>();
    auto label = [&](const char* name) {
        return &rt.CreateObject(name, &root).AddComponent<Label>();
    };
    // Five entries match the maxPlayers of 5 that CreateRoom sets, so a full room has a place for
    // each player.
    for (int i = 0; i < 5; ++i) {
        GameObject& object = rt.CreateObject("Entry" + std::to_string(i), &root);
        auto& entry = object.AddComponent<FriendButton>();
        entry.txtName = &rt.CreateObject("Name", &object).AddComponent<Label>();
        entry.kingImg = &rt.CreateObject("King", &object);
        entry.kingFrame = &rt.CreateObject("Frame", &object);
        script.friendsList.emplace_back(&entry);
    }
    script.btnPlay = &rt.CreateObject("Play", &root).AddComponent<Button>();
    script.btnCancel = &rt.CreateObject("Cancel", &root).AddComponent<Button>();
    // Starts hidden so that a test can see Start switch it on.
    script.btnCancel->gameObject().SetActive(false);
    script.txtMaxScore = label("MaxScore");
    script.txtDrawTime = label("DrawTime");
    script.txtEn = label("Lang");
    script.txtRoomName = label("RoomName");
    script.txtPlayersInroom = label("Players");
    // The listener holds a Ref, so a click that comes after the script has gone does nothing.
    Ref<RoomOptionsScript> self(&script);
    script.btnPlay->onClick.AddListener([self] {
        if (self) self->OnPlayClicked();
    });
}

// Fixture for the path from the menu to the waiting room. Add brings a client into the lobby,
// Create or Join sends the request through NetworkLobby, and InWaitingRoom tells when the scene
// can be inspected. The other helpers open the client's scope themselves, so tests can switch
// between clients freely.
class Rooms : public ::testing::Test {
  protected:
    Runtime& Add(const std::string& name) {
        Runtime& rt = sim.AddClient(name, [](Runtime& r) {
            RegisterRoundTestScenes(r);
            // Registered after the shared test scenes, so the waiting room that opens is the one
            // with the controls built above.
            r.RegisterScene("RoomOptions", BuildWaitingRoom);
        });
        Runtime::Scope scope(rt);
        // The name and picture are saved before the menu loads, so they are in place for whatever
        // reads them from then on.
        rt.prefs().SetString("Username", name);
        rt.prefs().SetInt("ProfileImageID", 3);
        rt.LoadScene("Menu");
        // EXPECT instead of ASSERT, since a fatal assertion returns without a value and this
        // function has to return the client.
        EXPECT_TRUE(sim.RunUntil([&] { return Network::Of(rt).InLobby(); })) << name;
        return rt;
    }

    // What the menu's buttons do: the nickname from the username, then the request.
    void Create(Runtime& rt, const std::string& room) {
        Runtime::Scope scope(rt);
        GameEngine& engine = *GameEngine::instance->get();
        Network::Of(rt).SetNickName(rt.prefs().GetString("Username"));
        NetworkLobby::lobby->get()->CreateRoom(room, engine.lang, 3, engine.MaxRoundScore,
                                               engine.DrawingTime);
    }
    void Join(Runtime& rt, const std::string& room) {
        Runtime::Scope scope(rt);
        Network::Of(rt).SetNickName(rt.prefs().GetString("Username"));
        NetRoomInfo info;
        // OnJoinRoom uses only the name, so the rest of the entry stays at its defaults. This is
        // the path of a tapped list entry, which falls back to a random room on failure.
        info.name = room;
        NetworkLobby::lobby->get()->OnJoinRoom(info);
    }
    // A room of 1500 points, 80 s turns and French words, with its creator in the waiting room.
    void CreateWithSettings(Runtime& rt, const std::string& room) {
        // The settings go into the engine first, because Create copies them from there into the
        // room's properties. A failed ASSERT in this helper only leaves the helper, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        Engine(rt).MaxRoundScore = 1500;
        Engine(rt).DrawingTime = 80;
        Engine(rt).lang = "FR";
        Create(rt, room);
        ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(rt); }));
    }
    bool InWaitingRoom(Runtime& rt) {
        Runtime::Scope scope(rt);
        // The scene name alone is not enough. The instance is set in Start, so finding it means
        // Start has run, and no further scene load may be waiting.
        return rt.activeScene() == "RoomOptions" && RoomOptionsScript::instance->get() &&
               !rt.sceneLoadPending();
    }
    void Enter(Runtime& rt, const std::string& room) {
        Join(rt, room);
        ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(rt); })) << rt.log().lines().back();
    }
    // Dereferences the instance without a test, so call it only once InWaitingRoom has been true
    // for this client.
    static RoomOptionsScript& WaitingRoom(Runtime& rt) {
        Runtime::Scope scope(rt);
        return *RoomOptionsScript::instance->get();
    }
    static GameEngine& Engine(Runtime& rt) {
        Runtime::Scope scope(rt);
        return *GameEngine::instance->get();
    }
    static std::string RoomOf(Runtime& rt) {
        const NetRoom* room = Network::Of(rt).CurrentRoom();
        return room ? room->name : "";
    }

    RelaySimulation sim;
};

TEST(RoomName, ShortTypedNamesGiveTheUsernameAndFourDigits) {
    Runtime rt;
    Runtime::Scope scope(rt);
    rt.prefs().SetString("Username", "Ann");
    GameObject& screen = rt.CreateObject("Screen");
    auto& lobby = screen.AddComponent<LobbyScript>();
    lobby.txtRoomName = &rt.CreateObject("Name", &screen).AddComponent<InputField>();
    const std::regex generated("Ann([0-9]{4})");
    // Characters, not bytes: "é" is one character in two bytes.
    for (std::string typed : {"", "a", "ab", "\xC3\xA9", "\xC3\xA9\xC3\xA9"}) {
        lobby.txtRoomName->text = typed;
        // The digits differ from call to call, so many names are drawn for each input to give a
        // value outside the range a chance to appear.
        for (int i = 0; i < 200; ++i) {
            std::smatch m;
            // The match results point into this string, so it has to be a named variable that
            // lives until m[1] has been read.
            std::string name = lobby.GetRoomName();
            ASSERT_TRUE(std::regex_match(name, m, generated)) << typed << " -> " << name;
            int n = std::stoi(m[1]);
            // The pattern alone would accept 0000 to 9999; this narrows it to the numbers that may
            // really occur.
            EXPECT_TRUE(n >= 1000 && n <= 9998) << n;
        }
    }
    // Three characters are enough and spaces count among them, so "  x" is kept although it has a
    // single letter.
    for (std::string typed : {"abc", "  x", "\xC3\xA9\xC3\xA9\xC3\xA9", "Room of friends "}) {
        lobby.txtRoomName->text = typed;
        EXPECT_EQ(lobby.GetRoomName(), typed) << "used as typed, not trimmed";
    }
}

TEST_F(Rooms, CreatorIsInTheWaitingRoomAtOnceAndItsPlayerComesTwoSecondsLater) {
    Runtime& a = Add("Ann");
    Runtime& b = Add("Bob");
    std::vector<NetRoomInfo> listed;
    struct Listener : NetCallbacks {
        std::vector<NetRoomInfo>* out;
        void OnRoomListUpdate(const std::vector<NetRoomInfo>& rooms) override {
            // Keeps every update one after the other, so the same room can appear several times
            // with the newest state last.
            out->insert(out->end(), rooms.begin(), rooms.end());
        }
    } listener;
    listener.out = &listed;
    Network::Of(b).AddCallbackTarget(&listener);

    Engine(a).MaxRoundScore = 1500;
    Engine(a).DrawingTime = 80;
    Engine(a).lang = "FR";
    Create(a, "Den");
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(a).InRoom(); }));
    // The two seconds before the player object appears run from the join, so the later times are
    // measured from here.
    double joined = sim.now();
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(a); }, 0.2));
    EXPECT_TRUE(a.log().Contains("Room Created"));
    EXPECT_TRUE(a.log().Contains("Room joinedDen"));

    // Waiting for the scene has already used up to 0.2 seconds, so only the remainder is advanced.
    // This stops at 1.9 seconds after the join, just before the delayed CreatePlayer, and the next
    // step reaches 2.1, just after it.
    sim.Advance(joined + 1.9 - sim.now());
    EXPECT_TRUE(FindPlayerObjects(a).empty());
    EXPECT_FALSE(a.log().Contains("Player Created"));
    sim.Advance(0.2);
    ASSERT_EQ(FindPlayerObjects(a).size(), 1u);
    EXPECT_TRUE(a.log().Contains("Player Created"));

    // The room carries its settings where the room list of other players reads them.
    ASSERT_TRUE(sim.RunUntil([&] {
        return std::any_of(listed.begin(), listed.end(),
                           [](const NetRoomInfo& r) { return r.name == "Den"; });
    }));
    // Searches from the back to get the latest listing of the room.
    auto room = std::find_if(listed.rbegin(), listed.rend(),
                             [](const NetRoomInfo& r) { return r.name == "Den"; });
    EXPECT_EQ(room->maxPlayers, 5);
    NetProperties expected = {{"roomImg", int32_t{3}},
                              {"Lang", std::string("FR")},
                              {"Score", int32_t{1500}},
                              {"Time", int32_t{80}}};
    // Compares the whole map, so a fifth property would fail too. The letter hints are off here,
    // and CreateRoom must then leave their property out.
    EXPECT_EQ(room->customProperties, expected);
    // The listener is a local object and the network holds a pointer to it, so it is taken out
    // before it goes out of scope.
    Network::Of(b).RemoveCallbackTarget(&listener);
}

TEST_F(Rooms, TheWaitingRoomStopsTheMenuMusicBeforeItsSecondTheme) {
    Runtime& a = Add("Ann");
    SoundManager* sounds = nullptr;
    {
        Runtime::Scope scope(a);
        sounds = SoundManager::instance->get();
        ASSERT_TRUE(sounds);
        sounds->audioSourceMusic = &sounds->gameObject().AddComponent<AudioSource>();
        auto theme = std::make_shared<AudioClip>();
        // Ten times the sample rate, so the first theme is still playing when the room is created
        // after one second and would have run out during the later wait.
        theme->samples.assign(AudioMixer::kSampleRate * 10, 1000);
        sounds->clipMainTheme1 = theme;
        sounds->clipMainTheme2 = theme;
        sounds->PlayMusic();
    }
    sim.Advance(1);
    // Makes sure the music was really playing; otherwise the checks for silence below would pass
    // without proving anything.
    ASSERT_TRUE(sounds->audioSourceMusic->isPlaying());
    Create(a, "Den");
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(a); }));
    sim.Advance(0.1);
    EXPECT_FALSE(sounds->audioSourceMusic->isPlaying());
    // Goes past the moment when the first theme would have ended and the second one taken over.
    sim.Advance(10);
    EXPECT_FALSE(sounds->audioSourceMusic->isPlaying()) << "the switch to the loop was cancelled";
    EXPECT_FALSE(sounds->IsTaskRunning("LoopAudio"));
}

TEST_F(Rooms, ANameAlreadyTakenFailsWithTheLogLineOnly) {
    Runtime& a = Add("Ann");
    Runtime& b = Add("Bob");
    Create(a, "Den");
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(a); }));
    // The box count from before the attempt is the reference. The lambda is called on the spot so
    // that Bob's scope closes again before the simulation goes on.
    size_t boxes = [&] {
        Runtime::Scope scope(b);
        return NetworkLobby::lobby->get()->infoMessageParent->children().size();
    }();
    Create(b, "Den");
    ASSERT_TRUE(sim.RunUntil([&] { return b.log().Contains("Room Created Failed!!!"); }));
    // Leaves a further second in which a late join or a message box would show up.
    sim.Advance(1);
    EXPECT_FALSE(Network::Of(b).InRoom());
    EXPECT_EQ(b.activeScene(), "Menu");
    Runtime::Scope scope(b);
    EXPECT_EQ(NetworkLobby::lobby->get()->infoMessageParent->children().size(), boxes)
        << "no message box for a failed creation";
}

TEST_F(Rooms, AFullRoomTappedInTheListFallsBackToARandomRoom) {
    std::vector<Runtime*> full;
    for (const char* name : {"A1", "A2", "A3", "A4", "A5"})
        full.push_back(&Add(name));
    // A1 creates the room and the other four join it, which uses up all five places.
    Create(*full[0], "Full");
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(*full[0]); }));
    for (size_t i = 1; i < full.size(); ++i)
        Enter(*full[i], "Full");
    Runtime& other = Add("Oli");
    // Gives the random join one room with a free place, so its result is certain.
    Create(other, "Open");
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(other); }));

    Runtime& late = Add("Lia");
    // The relay refuses the full room, OnJoinRoomFailed finds no named join pending and asks for a
    // random room, and that can only be "Open".
    Join(late, "Full");
    ASSERT_TRUE(sim.RunUntil([&] { return Network::Of(late).InRoom(); }));
    EXPECT_TRUE(late.log().Contains("failed joining room"));
    EXPECT_EQ(RoomOf(late), "Open");
}

TEST_F(Rooms, PlayIsForTheMasterClientWithTwoOrMorePlayers) {
    Runtime& a = Add("Ann");
    Runtime& b = Add("Bob");
    Create(a, "Den");
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(a); }));
    // Start enables the button for any master client. This step lets Update run and switch it off
    // for a room with one player.
    sim.Step();
    EXPECT_FALSE(WaitingRoom(a).btnPlay->interactable);
    EXPECT_EQ(WaitingRoom(a).txtPlayersInroom->text, "1/5");
    EXPECT_EQ(WaitingRoom(a).txtRoomName->text, "Den");
    EXPECT_TRUE(WaitingRoom(a).btnCancel->gameObject().activeSelf());

    Enter(b, "Den");
    sim.Step();
    EXPECT_TRUE(WaitingRoom(a).btnPlay->interactable);
    EXPECT_FALSE(WaitingRoom(b).btnPlay->interactable);
    EXPECT_EQ(WaitingRoom(a).txtPlayersInroom->text, "2/5");
    EXPECT_EQ(WaitingRoom(b).txtPlayersInroom->text, "2/5");

    // Both see both names; the crown only on the master client's own screen, on its own entry.
    auto names = [&](Runtime& rt) {
        std::vector<std::string> out;
        for (auto& entry : WaitingRoom(rt).friendsList)
            if (entry->gameObject().activeSelf()) out.push_back(entry->txtName->text);
        return out;
    };
    // The entries follow the room's own player list, so both clients show the same order.
    EXPECT_EQ(names(a), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(names(b), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_TRUE(WaitingRoom(a).friendsList[0]->kingImg->activeSelf());
    EXPECT_FALSE(WaitingRoom(a).friendsList[1]->kingImg->activeSelf());
    // Ann's entry has no crown on Bob's screen, because the crown also requires that the client
    // showing the entry is the master client.
    EXPECT_FALSE(WaitingRoom(b).friendsList[0]->kingImg->activeSelf());

    {
        Runtime::Scope scope(b);
        // Tries both ways in: the click is stopped by the disabled button, and the direct call by
        // the checks inside OnPlayClicked.
        WaitingRoom(b).btnPlay->Click();
        WaitingRoom(b).OnPlayClicked();
    }
    // Time enough for a wrongly started game to load its scene on either client.
    sim.Advance(0.5);
    EXPECT_EQ(a.activeScene(), "RoomOptions");
    EXPECT_EQ(b.activeScene(), "RoomOptions");
    {
        Runtime::Scope scope(a);
        WaitingRoom(a).btnPlay->Click();
    }
    // Only Ann presses, and Bob must follow her into the game scene.
    EXPECT_TRUE(
        sim.RunUntil([&] { return a.activeScene() == "Game" && b.activeScene() == "Game"; }));
}

TEST_F(Rooms, ALateJoinerMakesTheMasterClientSendItsSettingsToAll) {
    Runtime& a = Add("Ann");
    Runtime& b = Add("Bob");
    Runtime& c = Add("Cid");
    ASSERT_NO_FATAL_FAILURE(CreateWithSettings(a, "Den"));
    auto holdsMasters = [&](Runtime& rt) {
        GameEngine& e = Engine(rt);
        return e.MaxRoundScore == 1500 && e.DrawingTime == 80 && e.lang == "FR";
    };
    Enter(b, "Den");
    // Bob's engine starts with its own values, so this becomes true only after his request has
    // reached Ann and her answer has come back.
    ASSERT_TRUE(sim.RunUntil([&] { return holdsMasters(b); }));
    sim.Step();
    EXPECT_EQ(WaitingRoom(b).txtMaxScore->text, "1500");
    EXPECT_EQ(WaitingRoom(b).txtDrawTime->text, "80");
    EXPECT_EQ(WaitingRoom(b).txtEn->text, "Fr");

    // Bob's values drift; Cid's arrival makes the master client answer everybody again.
    Engine(b).MaxRoundScore = 500;
    Engine(b).lang = "AR";
    Enter(c, "Den");
    EXPECT_TRUE(sim.RunUntil([&] { return holdsMasters(b) && holdsMasters(c); }));

    // Only the master client's settings count.
    {
        Runtime::Scope scope(b);
        // Sends the call straight from Bob's view. The values 2000, 40 and "SP" are all within the
        // allowed ranges, so the sender check is what has to refuse them.
        WaitingRoom(b).GetComponent<NetworkView>()->RPC(
            "RPCSendSettings", RpcTarget::Others,
            {NetValue(int32_t{2000}), NetValue(int32_t{40}), NetValue(std::string("SP"))});
    }
    sim.Advance(1);
    EXPECT_TRUE(holdsMasters(a));
    EXPECT_TRUE(holdsMasters(c));
    // Shows that the call did arrive at Cid and was turned down, rather than getting lost on the
    // way.
    EXPECT_TRUE(c.log().Contains("Ignored RPCSendSettings"));
}

// Fails every request as an unreachable service does, and counts the word requests.
class NoService : public HttpClient {
  public:
    explicit NoService(int* wordRequests) : wordRequests_(wordRequests) {}
    HttpResult Post(const std::string& url, std::string_view, std::string_view,
                    const HttpHeaders&) override {
        // The services may post other requests through the same client; only those for words are
        // counted.
        if (url.ends_with("/GetRandomWords")) ++*wordRequests_;
        return HttpResult::Failure("Couldn't connect to server");
    }

  private:
    // Points to a counter in the test, which can still read it after the client itself has been
    // handed over to the services.
    int* wordRequests_;
};

TEST_F(Rooms, CheckWordAsksAgainEveryFiveSecondsWhileAnimalsIsEmpty) {
    Runtime& a = Add("Ann");
    int requests = 0;
    // Replaced before the room is created, so the request that Start makes is already counted.
    Engine(a).services->SetHttpClient(std::make_unique<NoService>(&requests));
    Create(a, "Den");
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(a); }));
    double opened = sim.now();
    auto countLines = [&] {
        return std::count_if(a.log().lines().begin(), a.log().lines().end(),
                             [](const std::string& l) { return l == "words count: 0"; });
    };
    // CheckWord itself has sent nothing yet: it logs one line and then waits. From here on each
    // round adds one line and one request.
    EXPECT_EQ(requests, 1) << "the game context asks when the waiting room opens";
    EXPECT_EQ(countLines(), 1);
    // Stops at 4.9 seconds after the opening, before the first repeat. The next two advances reach
    // 5.1 and 10.1 seconds, just past the repeats due at 5 and 10.
    sim.Advance(opened + 4.9 - sim.now());
    EXPECT_EQ(requests, 1);
    sim.Advance(0.2);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(countLines(), 2);
    sim.Advance(5);
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(countLines(), 3);

    // An empty entry will do, because CheckWord looks only at the size of the list.
    Engine(a).services->wordsAnimals.push_back(wordInfo{});
    // Three more rounds would fit into this time if the loop had not ended.
    sim.Advance(15);
    EXPECT_EQ(requests, 3) << "once Animals holds a word the lists count as fetched";
    EXPECT_EQ(countLines(), 3);
}

TEST(RoomName, TheNextGameOfARunCountsOnWithinTheNameBound) {
    // Exactly 64 bytes, the longest name the result may have. Adding " 2" takes two bytes, so the
    // name is cut to 62.
    const std::string longName(64, 'x');
    // With " 2" this would be 65 bytes. A cut at 62 would split the two-byte character, so all of
    // it goes and 61 letters remain.
    const std::string accented = std::string(61, 'a') + "\xC3\xA9";  // 63 bytes
    struct Case {
        std::string finished, next;
    } cases[] = {
        {"Den", "Den 2"},
        {"Den 2", "Den 3"},
        {"Den 19", "Den 20"},
        {"Room 2024 9", "Room 2024 10"},
        {"Den 02", "Den 02 2"},
        {"Den ", "Den  2"},
        {longName, std::string(62, 'x') + " 2"},
        {accented, std::string(61, 'a') + " 2"},
    };
    // Only a final number after a space counts on, so in "Room 2024 9" the 2024 stays. A leading
    // zero, as in "Den 02", makes the number part of the name, and a new " 2" is added.
    for (const Case& c : cases)
        EXPECT_EQ(NextRoomName(c.finished), c.next) << c.finished;
}

// Two of three press "Play again" after the game in "Den": whoever asks first makes "Den 2"
// with the finished game's settings, the other joins it, the third stays where it was.
TEST_F(Rooms, PlayAgainBringsThoseWhoPressItIntoOneRoomWithTheSameSettings) {
    Runtime& a = Add("Ann");
    Runtime& b = Add("Bob");
    Runtime& c = Add("Cid");
    ASSERT_NO_FATAL_FAILURE(CreateWithSettings(a, "Den"));
    Enter(b, "Den");
    Enter(c, "Den");
    // Bob will create the next room from his own engine, so he must hold Ann's settings before he
    // presses.
    ASSERT_TRUE(sim.RunUntil([&] { return Engine(b).MaxRoundScore == 1500; }));

    // Bob, not the master client, is first; the menu he passes through resets the hints.
    auto press = [&](Runtime& rt) {
        Runtime::Scope scope(rt);
        // The room's name is read while the client is still in it, before the menu loads.
        NetworkLobby::lobby->get()->PlayAgain(RoomOf(rt), true);
        rt.LoadScene("Menu");
    };
    press(b);
    // Bob has to be in "Den 2" before Ann presses, so that she finds the room there and joins it
    // instead of making it.
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(b) && RoomOf(b) == "Den 2"; }));
    press(a);
    ASSERT_TRUE(sim.RunUntil([&] { return InWaitingRoom(a) && RoomOf(a) == "Den 2"; }));

    // Read on Ann's side: she did not create this room, so its properties have come to her through
    // the relay.
    const NetRoom* room = Network::Of(a).CurrentRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->playerCount(), 2);
    EXPECT_EQ(NetValueToString(room->customProperties.at("Score")), "1500");
    EXPECT_EQ(NetValueToString(room->customProperties.at("Time")), "80");
    EXPECT_EQ(NetValueToString(room->customProperties.at("Lang")), "FR");
    EXPECT_TRUE(RoomHasLetterHints(room));
    EXPECT_EQ(Engine(a).MaxRoundScore, 1500);
    EXPECT_EQ(RoomOf(c), "Den");
    // Cid is now alone in "Den", which shows that the other two have really left it.
    EXPECT_EQ(Network::Of(c).CurrentRoom()->playerCount(), 1);
}

}  // namespace
}  // namespace pendrix
