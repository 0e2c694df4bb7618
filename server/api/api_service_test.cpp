// The web service's suite, run once on SQLite and once on a PostgreSQL
// cluster that the test starts itself, over real HTTP on loopback.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <thread>

#include "device_key.h"
#include "migrations.h"
#include "profile_pngs.h"
#include "testing/api_client.h"
#include "words.h"

namespace pendrix::api::testing {
namespace {

// Each test gets a fresh service on the backend given by its parameter. The helpers build the JSON
// body and the device header of one call, and all of them go through Call, which keeps the reply
// text, while Device keeps the ids it hands out. TearDown searches what was collected, so a test
// that uses these helpers gets the leak checks without writing them.
class ApiService : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        service_ = std::make_unique<TestService>(GetParam());
        // A fatal failure here skips the test body, but gtest still runs TearDown, which is why
        // TearDown first looks for a missing or failed service.
        ASSERT_EQ(service_->error(), "") << "the service did not start";
    }

    void TearDown() override {
        if (!service_ || !service_->error().empty()) return;
        // No reply of the whole test may carry a device identifier or an
        // e-mail field, and no log line a device identifier.
        for (const std::string& id : devices_) {
            for (const std::string& body : bodies_) {
                EXPECT_EQ(body.find(id), std::string::npos) << "reply leaks a device id: " << body;
            }
            for (const std::string& line : service_->LogLines()) {
                EXPECT_EQ(line.find(id), std::string::npos) << "log leaks a device id: " << line;
            }
        }
        // The search is for plain substrings with exact letter case. A test that stores a name
        // containing "email" or "deviceID" and reads it back would therefore fail here.
        for (const std::string& body : bodies_) {
            EXPECT_EQ(body.find("deviceID"), std::string::npos) << body;
            EXPECT_EQ(body.find("email"), std::string::npos) << body;
        }
    }

    // TearDown looks only for ids recorded here, so a test should take its ids from this method
    // rather than call NewDeviceId itself.
    std::string Device() {
        std::string id = NewDeviceId();
        std::lock_guard lock(mutex_);
        devices_.push_back(id);
        return id;
    }

    Reply Call(const std::string& call, const std::string& body, const std::string& device = {}) {
        // The request goes out before the lock is taken. With the lock held around Post, the
        // threads of the concurrency test would queue here and their claims would never overlap in
        // the service.
        Reply r = service_->Post(call, body, device);
        std::lock_guard lock(mutex_);
        bodies_.push_back(r.body);
        return r;
    }

    // The id goes into the body and the header alike, because the service answers 403 when the two
    // differ. Tests of that rule use Call directly.
    Reply GetUsername(const std::string& device) {
        return Call("GetUsername", Body({{"deviceID", device}}), device);
    }
    Reply SetUsername(const std::string& device, const std::string& name, const std::string& pic) {
        return Call("SetUsername",
                    Body({{"deviceID", device}, {"username", name}, {"ProfImgID", pic}}), device);
    }
    // Without a device the answer is "False" for a name held by any account. With the holder's
    // device the holder's own name gives "True".
    Reply Check(const std::string& name, const std::string& device = {}) {
        return Call("CheckIfUsernameIsValid", Body({{"username", name}}), device);
    }
    Reply SetScore(const std::string& device, const std::string& name, const std::string& score) {
        return Call("SetScore", Body({{"username", name}, {"score", score}}), device);
    }
    nlohmann::json Leaderboard() {
        Reply r = Call("GetLeaderboard", "{ }");
        // ASSERT_EQ would not compile here, since gtest's fatal checks return without a value and
        // this method returns one.
        EXPECT_EQ(r.status, 200);
        return r.Doc();
    }

    std::unique_ptr<TestService> service_;
    // Guards devices_ and bodies_. TearDown reads both without it, so a test must join its threads
    // before it ends.
    std::mutex mutex_;
    std::vector<std::string> devices_;
    std::vector<std::string> bodies_;
};

TEST_P(ApiService, AccountFollowsItsDevice) {
    const std::string alice = Device();

    // A device without an account gets a user with an empty name.
    Reply none = GetUsername(alice);
    ASSERT_EQ(none.status, 200);
    nlohmann::json u = none.Doc();
    EXPECT_EQ(u["UserName"], "");
    EXPECT_EQ(u["score"], 0);
    EXPECT_EQ(u["profileImageID"], 0);

    // A picture chosen before any name: the account exists, still nameless.
    EXPECT_EQ(SetUsername(alice, "", "4").retMsg, "True");
    u = GetUsername(alice).Doc();
    EXPECT_EQ(u["UserName"], "");
    EXPECT_EQ(u["profileImageID"], 4);

    EXPECT_EQ(SetUsername(alice, "Alice", "4").retMsg, "True");
    EXPECT_EQ(SetScore(alice, "Alice", "1250").status, 200);
    u = GetUsername(alice).Doc();
    EXPECT_EQ(u["UserName"], "Alice");
    EXPECT_EQ(u["score"], 1250);

    // An empty name later changes the picture only.
    SetUsername(alice, "", "7");
    u = GetUsername(alice).Doc();
    EXPECT_EQ(u["UserName"], "Alice");
    EXPECT_EQ(u["profileImageID"], 7);
    EXPECT_EQ(u["score"], 1250);

    // Renaming frees the old name.
    EXPECT_EQ(Check("Alicia").retMsg, "True");
    SetUsername(alice, "Alicia", "7");
    EXPECT_EQ(GetUsername(alice).Doc()["UserName"], "Alicia");
    // The question is asked without a device, so "True" cannot come from the exception for a
    // name's holder: the old name is really free.
    EXPECT_EQ(Check("Alice").retMsg, "True");
}

TEST_P(ApiService, NamesAreUniqueWithoutRegardToLetterCase) {
    const std::string bob = Device();
    const std::string eve = Device();
    SetUsername(bob, "Bob", "1");

    for (const char* taken : {"Bob", "bob", "BOB"})
        EXPECT_EQ(Check(taken).retMsg, "False") << taken;
    // The holder may keep its name, or change its letter case.
    EXPECT_EQ(Check("BOB", bob).retMsg, "True");
    EXPECT_EQ(SetUsername(bob, "BOB", "1").retMsg, "True");
    EXPECT_EQ(GetUsername(bob).Doc()["UserName"], "BOB");

    Reply refused = SetUsername(eve, "bob", "2");
    EXPECT_EQ(refused.withError, "True");
    EXPECT_EQ(refused.retMsg, "Username is taken");
    EXPECT_EQ(GetUsername(eve).Doc()["UserName"], "");
    EXPECT_EQ(GetUsername(bob).Doc()["UserName"], "BOB");

    for (const std::string& bad : {std::string(25, 'x'), std::string("x\ty"), std::string("x  y"),
                                   std::string(" \xC2\xA0")}) {
        EXPECT_EQ(Check(bad).retMsg, "False");
        EXPECT_EQ(SetUsername(eve, bad, "2").status, 400);
    }
}

// The game trims what was typed before it sends it; the service trims alike, so a name with
// white space at its ends is judged, stored and scored as the name without it.
TEST_P(ApiService, WhiteSpaceAtTheEndsOfANameIsTrimmedAsTheGameTrimsIt) {
    const std::string bob = Device();
    const std::string eve = Device();
    ASSERT_EQ(SetUsername(bob, "Bob", "1").retMsg, "True");
    for (const char* same : {"Bob\xC2\xA0",
                             "\xC2\xA0"
                             "Bob",
                             " Bob\t",
                             "\xE3\x80\x80"
                             "bob"}) {
        EXPECT_EQ(Check(same).retMsg, "False") << same;
        EXPECT_EQ(Check(same, bob).retMsg, "True") << same;
        EXPECT_EQ(SetUsername(eve, same, "2").retMsg, "Username is taken") << same;
    }
    EXPECT_EQ(Check("Bo\xE3\x80\x80").retMsg, "True");
    ASSERT_EQ(SetUsername(eve, "Bo\xE3\x80\x80", "2").retMsg, "True");
    EXPECT_EQ(GetUsername(eve).Doc()["UserName"], "Bo");
    EXPECT_EQ(Check("Bo").retMsg, "False");
    EXPECT_EQ(SetScore(eve, "Bo\xC2\xA0", "40").status, 200);
    EXPECT_EQ(GetUsername(eve).Doc()["score"], 40);
}

// Capitals of Cyrillic and Greek that read as Latin letters, and names that mix the scripts:
// each is refused beside the Latin name it imitates, in the case it was typed and in another.
TEST_P(ApiService, LookAlikeCapitalsOfOtherScriptsAreTaken) {
    const struct {
        const char* lookAlike;
        const char* latin;
    } capitals[] = {
        {"\xCE\x91", "A"}, {"\xCE\x92", "B"}, {"\xCE\x95", "E"}, {"\xCE\x96", "Z"},
        {"\xCE\x97", "H"}, {"\xCE\x99", "I"}, {"\xCE\x9A", "K"}, {"\xCE\x9C", "M"},
        {"\xCE\x9D", "N"}, {"\xCE\x9F", "O"}, {"\xCE\xA1", "P"}, {"\xCE\xA4", "T"},
        {"\xCE\xA5", "Y"}, {"\xCE\xA7", "X"}, {"\xCF\xB9", "C"}, {"\xCD\xBF", "J"},
        {"\xCF\x9C", "F"}, {"\xCF\x92", "Y"}, {"\xCF\xBA", "M"},  // Greek
        {"\xD0\x90", "A"}, {"\xD0\x92", "B"}, {"\xD0\x95", "E"}, {"\xD0\x9A", "K"},
        {"\xD0\x9C", "M"}, {"\xD0\x9D", "H"}, {"\xD0\x9E", "O"}, {"\xD0\xA0", "P"},
        {"\xD0\xA1", "C"}, {"\xD0\xA2", "T"}, {"\xD0\xA3", "Y"}, {"\xD0\xA5", "X"},
        {"\xD0\x85", "S"}, {"\xD0\x86", "I"}, {"\xD0\x88", "J"}, {"\xD1\xB4", "V"},
        {"\xD2\xAE", "Y"}, {"\xD3\x80", "I"}, {"\xD4\x8C", "G"}, {"\xD4\x9C", "W"},
        {"\xD0\xAC", "b"}, {"\xD4\x9A", "Q"}, {"\xD4\x80", "d"}, {"\xD2\xBA", "h"},  // Cyrillic
    };
    const std::string eve = Device();
    int i = 0;
    for (const auto& c : capitals) {
        const std::string tail = "ob" + std::to_string(i++);
        const std::string holder = Device();
        ASSERT_EQ(SetUsername(holder, c.latin + tail, "1").retMsg, "True") << c.latin + tail;
        const std::string imitation = c.lookAlike + tail;
        EXPECT_EQ(Check(imitation).retMsg, "False") << imitation;
        EXPECT_EQ(SetUsername(eve, imitation, "2").retMsg, "Username is taken") << imitation;
        // The holder in lower case: the capital imitates the name as it may be shown.
        if (std::isupper(static_cast<unsigned char>(c.latin[0]))) {
            const std::string lower = std::string(1, static_cast<char>(std::tolower(c.latin[0]))) +
                                      "ix" + std::to_string(i);
            ASSERT_EQ(SetUsername(Device(), lower, "1").retMsg, "True") << lower;
            const std::string capital = c.lookAlike + std::string("ix") + std::to_string(i);
            EXPECT_EQ(Check(capital).retMsg, "False") << capital;
        }
    }
    // Cyrillic Ваня first, then the Latin B in front of Cyrillic аня; and the other way round.
    ASSERT_EQ(SetUsername(Device(), "\xD0\x92\xD0\xB0\xD0\xBD\xD1\x8F", "1").retMsg, "True");
    EXPECT_EQ(SetUsername(eve, "Ba\xD0\xBD\xD1\x8F", "2").retMsg, "Username is taken");
    ASSERT_EQ(SetUsername(Device(), "Hana", "1").retMsg, "True");
    EXPECT_EQ(Check("\xD0\x9D\xD0\xB0na").retMsg, "False");  // Наna
    EXPECT_EQ(GetUsername(eve).Doc()["UserName"], "");
    // Names that merely share letters in another case stay apart.
    for (const char* free : {"Ian", "Lan", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "Ivan"}) {
        EXPECT_EQ(SetUsername(Device(), free, "1").retMsg, "True") << free;
    }
}

TEST_P(ApiService, ConcurrentClaimsOfOneNameHaveExactlyOneWinner) {
    constexpr int kDevices = 50;
    std::vector<std::string> devices;
    for (int i = 0; i < kDevices; ++i)
        devices.push_back(Device());
    // Sized before the threads start, so that each thread writes an element of its own and the
    // vector never reallocates. That is why the replies need no lock.
    std::vector<Reply> replies(kDevices);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDevices; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run; a
        // reference could send a thread to the wrong device.
        threads.emplace_back([&, i] { replies[i] = SetUsername(devices[i], "Highlander", "1"); });
    }
    for (auto& t : threads)
        t.join();

    int winners = 0;
    for (int i = 0; i < kDevices; ++i) {
        // Losing the race is an ordinary answer, not a server error, so all fifty replies must
        // have status 200.
        ASSERT_EQ(replies[i].status, 200) << replies[i].body;
        bool won = replies[i].retMsg == "True";
        winners += won;
        // Checks each reply against the stored state: a device told "True" must hold the name, and
        // a device told anything else must still be nameless. Counting replies alone would miss a
        // winner whose name was later overwritten.
        EXPECT_EQ(GetUsername(devices[i]).Doc()["UserName"], won ? "Highlander" : "");
    }
    EXPECT_EQ(winners, 1);
}

TEST_P(ApiService, OnlyTheOwningDeviceSetsAScore) {
    const std::string owner = Device();
    const std::string thief = Device();
    SetUsername(owner, "Owner", "1");
    // The second device has an account of its own, so the 403 replies below come from ownership
    // and not from an unknown device.
    SetUsername(thief, "Thief", "1");
    ASSERT_EQ(SetScore(owner, "Owner", "300").status, 200);

    EXPECT_EQ(SetScore(thief, "Owner", "999999").status, 403);
    // Names match without regard to letter case, so the ownership check must hold for another
    // spelling as well.
    EXPECT_EQ(SetScore(thief, "owner", "999999").status, 403);
    EXPECT_EQ(SetScore("", "Owner", "999999").status, 400) << "no device header";
    // A name that nobody holds gets the same status as a name held by another device.
    EXPECT_EQ(SetScore(owner, "Nobody", "5").status, 403);
    EXPECT_EQ(GetUsername(owner).Doc()["score"], 300);
    EXPECT_EQ(GetUsername(thief).Doc()["score"], 0);

    // 2147483648 is one more than the largest signed 32-bit integer. Each of these texts must be
    // refused whole and not cut to a number, as "1.5" to 1, and the score read afterwards is still
    // 300.
    for (const char* bad : {"-1", "1.5", "abc", "2147483648", ""}) {
        EXPECT_EQ(SetScore(owner, "Owner", bad).status, 400) << bad;
    }
    EXPECT_EQ(GetUsername(owner).Doc()["score"], 300);
}

TEST_P(ApiService, LeaderboardIsTheTopHundredBestFirst) {
    // 105 named accounts and one nameless one with the best score of all.
    std::vector<std::string> devices;
    for (int i = 0; i < 105; ++i) {
        devices.push_back(Device());
        std::string name = "player" + std::to_string(i);
        // The accounts are made one after another, so a smaller number in the name means an older
        // account. The tie check below relies on this.
        ASSERT_EQ(SetUsername(devices[i], name, std::to_string(i % 9)).retMsg, "True");
        // Scores 0..51 twice over, so that ties need their order.
        SetScore(devices[i], name, std::to_string((i / 2) * 10));
    }
    const std::string nameless = Device();
    SetUsername(nameless, "", "3");

    nlohmann::json board = Leaderboard();
    ASSERT_TRUE(board.is_array());
    // With scores of (i / 2) * 10, player104 stands alone at 520, players 102 and 103 share 510,
    // and so on downwards. One single and 49 pairs fill 99 places, so the hundredth is player4
    // with 20, and its partner player5 is cut off.
    ASSERT_EQ(board.size(), 100u);
    EXPECT_EQ(board[0]["UserName"], "player104");
    for (std::size_t i = 1; i < board.size(); ++i) {
        // Walks neighbouring entries: scores may only fall or stay equal, and checking each
        // neighbour is enough to prove the order of the whole list.
        int prev = board[i - 1]["score"], cur = board[i]["score"];
        ASSERT_GE(prev, cur);
        if (prev == cur) {
            // Equal scores: the older account first.
            int a = std::stoi(board[i - 1]["UserName"].get<std::string>().substr(6));
            // "player" has six letters, so substr(6) leaves the number. Comparing numbers matters,
            // because as text "player10" would sort before "player9".
            int b = std::stoi(board[i]["UserName"].get<std::string>().substr(6));
            EXPECT_LT(a, b);
        }
    }
    EXPECT_EQ(board[1]["UserName"], "player102");
    EXPECT_EQ(board[2]["UserName"], "player103");

    // A score change shows at once.
    SetScore(devices[0], "player0", "100000");
    // 100000 beats the former best of 520, so the last account moves to the top. The board was
    // already read once above, so a stale copy of it would show here.
    EXPECT_EQ(Leaderboard()[0]["UserName"], "player0");
    // So does a rename of someone on the board.
    SetUsername(devices[0], "champion", "1");
    EXPECT_EQ(Leaderboard()[0]["UserName"], "champion");
}

TEST_P(ApiService, ALifetimeScoreNeverGoesDown) {
    const std::string device = Device();
    SetUsername(device, "Keeper", "1");
    ASSERT_EQ(SetScore(device, "Keeper", "500").retMsg, "True");
    // A replayed older call, or a device that lost a game's points: acknowledged, so that the
    // device stops sending it, and ignored.
    for (const char* lower : {"499", "0"}) {
        // 499 is just below the stored 500 and 0 is the lowest valid score. Both get the same
        // reply as a score that was stored.
        Reply r = SetScore(device, "Keeper", lower);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.retMsg, "True");
    }
    EXPECT_EQ(GetUsername(device).Doc()["score"], 500);
    EXPECT_EQ(Leaderboard()[0]["score"], 500);
    ASSERT_EQ(SetScore(device, "Keeper", "501").retMsg, "True");
    EXPECT_EQ(GetUsername(device).Doc()["score"], 501);
    // The reply does not tell an ignored score from a stored one, so the log is where the
    // difference shows. The text looked for belongs to the second pass of the loop, with 0 against
    // 500.
    bool logged = false;
    for (const std::string& line : service_->LogLines())
        logged |= line.find("lower score ignored: 0 < 500") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_P(ApiService, ABodyThatNamesAnotherDeviceThanTheHeaderIsRefused) {
    const std::string mine = Device();
    const std::string theirs = Device();
    SetUsername(theirs, "Theirs", "2");
    // Built with Call because the GetUsername helper would put the same id in both places.
    Reply get = Call("GetUsername", Body({{"deviceID", theirs}}), mine);
    EXPECT_EQ(get.status, 403);
    // The status alone is not enough: the text of the refusal must not reveal the other account's
    // name either.
    EXPECT_EQ(get.body.find("Theirs"), std::string::npos);
    Reply set =
        Call("SetUsername",
             Body({{"deviceID", theirs}, {"username", "Stolen"}, {"ProfImgID", "1"}}), mine);
    EXPECT_EQ(set.status, 403);
    EXPECT_EQ(GetUsername(theirs).Doc()["UserName"], "Theirs");
    // Without the header the body alone names the device, as before.
    EXPECT_EQ(Call("GetUsername", Body({{"deviceID", theirs}})).Doc()["UserName"], "Theirs");
}

// Only the pictures that exist: the game's and the pages' (0 is the neutral one). Any other
// number would have a page link a picture that is not there.
TEST_P(ApiService, APictureNumberOutsideThePicturesIsRefused) {
    int count = 0;
    while (!ProfilePicturePng(count).empty())
        ++count;
    ASSERT_GT(count, 1);
    const std::string device = Device();
    for (int picture : {0, count - 1}) {
        EXPECT_EQ(SetUsername(device, "Painter", std::to_string(picture)).retMsg, "True");
        EXPECT_EQ(GetUsername(device).Doc()["profileImageID"], picture);
    }
    for (const std::string& bad : {std::to_string(count), std::string("2147483647")}) {
        Reply r = SetUsername(device, "Painter", bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.retMsg, "no such ProfImgID") << bad;
        EXPECT_EQ(SetUsername(Device(), "", bad).status, 400) << "a nameless account " << bad;
    }
    EXPECT_EQ(GetUsername(device).Doc()["profileImageID"], count - 1);
}

// A bot's account says so: the leaderboard (the call and its pages) ranks the people only, a
// bot's later scores move nothing on it, and its own page shows it as a bot. Only a device with
// a named account can say it, and only of that account.
TEST_P(ApiService, BotsAreLeftOffTheLeaderboard) {
    const std::string person = Device(), bot = Device(), nameless = Device();
    ASSERT_EQ(SetUsername(person, "Person", "1").retMsg, "True");
    ASSERT_EQ(SetUsername(bot, "Bot1234", "2").retMsg, "True");
    ASSERT_EQ(SetScore(person, "Person", "55").retMsg, "True");
    ASSERT_EQ(SetScore(bot, "Bot1234", "975").retMsg, "True");
    ASSERT_EQ(Leaderboard()[0]["UserName"], "Bot1234") << "not a bot yet";

    EXPECT_EQ(Call("SetBot", Body({{"deviceID", bot}}), bot).retMsg, "True");
    nlohmann::json board = Leaderboard();
    ASSERT_EQ(board.size(), 1u) << board.dump();
    EXPECT_EQ(board[0]["UserName"], "Person");
    ASSERT_EQ(SetScore(bot, "Bot1234", "5000").retMsg, "True");
    EXPECT_EQ(Leaderboard().size(), 1u) << "a bot's new score stays off the board";

    Reply leaders = service_->Get("/Pendrix/leaderboard");
    EXPECT_NE(leaders.body.find("Person"), std::string::npos);
    EXPECT_EQ(leaders.body.find("Bot1234"), std::string::npos);
    Reply botPage = service_->Get("/Pendrix/players/Bot1234");
    EXPECT_EQ(botPage.status, 200);
    EXPECT_NE(botPage.body.find(">Bot<"), std::string::npos);
    EXPECT_NE(service_->Get("/Pendrix/players/Person").body.find("#1<"), std::string::npos)
        << "ranked first among people";

    // Nameless, or naming another device than the header: refused.
    EXPECT_EQ(Call("SetBot", Body({{"deviceID", nameless}}), nameless).status, 403);
    EXPECT_EQ(Call("SetBot", Body({{"deviceID", person}}), bot).status, 403);
    EXPECT_EQ(Leaderboard()[0]["UserName"], "Person");
}

// A player's page follows every change of accounts at once, on the instance that took it:
// the page of a new name, its score, and its place when another passes it.
TEST_P(ApiService, APlayersPageShowsAChangeAtOnce) {
    auto page = [this] { return service_->Get("/Pendrix/players/Newcomer"); };
    EXPECT_EQ(page().status, 404);
    const std::string newcomer = Device();
    ASSERT_EQ(SetUsername(newcomer, "Newcomer", "2").retMsg, "True");
    ASSERT_EQ(page().status, 200) << "the page of a name just taken";
    ASSERT_EQ(SetScore(newcomer, "Newcomer", "1500").retMsg, "True");
    const std::string html = page().body;
    EXPECT_NE(html.find("1,500"), std::string::npos) << "the new score";
    EXPECT_NE(html.find("#1<"), std::string::npos);
    const std::string rival = Device();
    ASSERT_EQ(SetUsername(rival, "Rival", "3").retMsg, "True");
    ASSERT_EQ(SetScore(rival, "Rival", "2000").retMsg, "True");
    EXPECT_NE(page().body.find("#2<"), std::string::npos) << "passed by another player";
    ASSERT_EQ(SetUsername(newcomer, "Renamed", "2").retMsg, "True");
    EXPECT_EQ(page().status, 404) << "the old name is free again";
}

TEST_P(ApiService, NamesThatNoAccountCanHoldAreRefusedOnEveryCall) {
    const std::string device = Device();
    SetUsername(device, "Plain", "1");
    // The length is given because a constructor without it would stop at the NUL and yield the
    // valid name "Pla", and the test would then prove nothing.
    const std::string withNul("Pla\0in", 6);
    for (const std::string& bad : {withNul, std::string("a\x01b")}) {
        // SetScore must refuse the name as malformed with 400, before ownership matters; a
        // well-formed name that nobody holds gets 403 instead.
        EXPECT_EQ(SetScore(device, bad, "5").status, 400);
        EXPECT_EQ(Check(bad).retMsg, "False");
        EXPECT_EQ(SetUsername(device, bad, "1").status, 400);
    }
    EXPECT_EQ(GetUsername(device).Doc()["UserName"], "Plain");
}

TEST_P(ApiService, RandomWordsSpreadOverTheSeventeenCategories) {
    std::map<std::string, int> difficultyOf = {
        {"Easy", 1}, {"Medium", 2}, {"Hard", 3}, {"Expert", 4}};
    // The counts cover an uneven share, fewer words than categories, exactly one each, and the
    // largest request allowed. For 40 words, six categories give three and eleven give two (18 +
    // 22); for 200, thirteen give twelve and four give eleven.
    for (int count : {40, 1, 17, 200}) {
        Reply r = Call("GetRandomWords", Body({{"numberOfWords", std::to_string(count)}}));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.withError, "False");
        nlohmann::json words = r.Doc();
        ASSERT_EQ(words.size(), static_cast<std::size_t>(count));
        std::map<std::string, int> perCategory;
        std::set<double> ids;
        for (const auto& w : words) {
            std::string category = w["catdesc"];
            // CategoryId gives 0 for a name it does not know, so the check has to come before the
            // comparison with WCatIDt, where two zeros would agree.
            ASSERT_NE(CategoryId(category), 0) << category;
            EXPECT_EQ(w["WCatIDt"], CategoryId(category));
            ++perCategory[category];
            ids.insert(w["WIDt"].get<double>());
            EXPECT_FALSE(w["WWordt"].get<std::string>().empty());
            // at throws on a difficulty outside the map, which fails the test, while operator[]
            // would quietly add it as 0. The multiplier follows from the level: "Hard" is 3 and
            // must come with "x3".
            int level = difficultyOf.at(w["WDifficultyt"]);
            EXPECT_EQ(w["WMultuplier"], "x" + std::to_string(level));
        }
        EXPECT_EQ(ids.size(), words.size()) << "a word came twice";
        // As even as can be: no category two more than another.
        int least = count, most = 0;
        // Goes through the full list of names and not through perCategory, so that a category
        // without a word counts as 0. For a single word this gives least 0 and most 1, which is
        // still even.
        for (std::string_view name : kCategoryNames) {
            int n = perCategory[std::string(name)];
            least = std::min(least, n);
            most = std::max(most, n);
        }
        EXPECT_LE(most - least, 1) << count << " words";
    }
    // 0 and 201 lie just outside the accepted range, since 200 was served above. "40.0" shows that
    // the text must be a whole number as written.
    for (const char* bad : {"0", "201", "-3", "forty", "40.0", ""}) {
        EXPECT_EQ(Call("GetRandomWords", Body({{"numberOfWords", bad}})).status, 400) << bad;
    }
}

TEST_P(ApiService, StoredWordsAndImports) {
    // This test works on the store directly and not over HTTP, because it needs the full list of
    // words and the import.
    std::vector<StoredWord> words = service_->store().Words();
    std::map<int, int> perCategory;
    for (const auto& w : words)
        ++perCategory[w.categoryId];
    ASSERT_EQ(perCategory.size(), 17u);
    // Category ids start at 1 and the array of names at 0, hence c - 1.
    for (auto [c, n] : perCategory)
        EXPECT_GE(n, 40) << kCategoryNames[c - 1];

    WordFile file = ParseWordFile("[Vehicules]\nhoverboard\t4\ncar\t1\n[Animals]\nnarwhal\t3\n");
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(service_->store().AddWords(file.words), 2) << "car was there already";
    // Importing the same file again adds nothing, so a repeated import does no harm. The total
    // confirms it: two words more than before, not three or five.
    EXPECT_EQ(service_->store().AddWords(file.words), 0);
    EXPECT_EQ(service_->store().Words().size(), words.size() + 2);
}

TEST_P(ApiService, HostileTextIsStoredAndReturnedLiterally) {
    const char* names[] = {
        "a' OR '1'='1",       "x\"; DROP TABLE x;--", "Robert'); --", "$1 $2 ?1 %s %n",
        "\\\\ back \\ slash", "<script>alert(1)",     "名前テスト",   "emoji \xF0\x9F\x8E\xA8 ok",
    };
    for (const char* name : names) {
        // A device of its own for each name, since an account holds one name and a second
        // SetUsername would rename it.
        const std::string device = Device();
        ASSERT_EQ(SetUsername(device, name, "2").retMsg, "True") << name;
        EXPECT_EQ(GetUsername(device).Doc()["UserName"], name);
        // Finding the name again as taken shows that the lookup handles the text as literally as
        // the insert does.
        EXPECT_EQ(Check(name).retMsg, "False") << name;
        EXPECT_EQ(SetScore(device, name, "77").status, 200) << name;
    }
    nlohmann::json board = Leaderboard();
    std::set<std::string> shown;
    for (const auto& u : board)
        shown.insert(u["UserName"]);
    // The few accounts made here all fit within the board's hundred places, so each name must be
    // on it, unchanged after its way through the JSON.
    for (const char* name : names)
        EXPECT_TRUE(shown.count(name)) << name;
    // The device identifier is only ever bound as a value, too.
    const std::string odd = "dev'ice\";--" + std::string(16, 'z');
    EXPECT_EQ(GetUsername(odd).status, 200);
    EXPECT_EQ(SetUsername(odd, "Odd", "1").retMsg, "True");
    EXPECT_EQ(GetUsername(odd).Doc()["UserName"], "Odd");
}

// The rate of new accounts per client address, with a small burst.
class ApiServiceNewAccounts : public ApiService {
  protected:
    void SetUp() override {
        // Replaces the base SetUp and does not call it, which would start a second service. With a
        // burst of 3 and an hour between further accounts, no new allowance comes while the test
        // runs.
        service_ = std::make_unique<TestService>(GetParam(), [](ServiceConfig& c) {
            c.core.accountBurst = 3;
            c.core.accountInterval = std::chrono::hours(1);
        });
        ASSERT_EQ(service_->error(), "");
    }
};

TEST_P(ApiServiceNewAccounts, PastTheBurstNewAccountsGet429AndOldOnesGoOn) {
    std::vector<std::string> made;
    // Uses up the burst exactly: three accounts are made, and the fourth attempt below is the
    // first to be refused.
    for (int i = 0; i < 3; ++i) {
        made.push_back(Device());
        ASSERT_EQ(SetUsername(made.back(), "new" + std::to_string(i), "1").retMsg, "True");
    }
    const std::string late = Device();
    Reply refused = SetUsername(late, "late", "1");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(SetUsername(late, "", "1").status, 429) << "a nameless account is one too";
    // The refused calls left nothing behind: the device has no name and, as the next check shows,
    // the name is still free.
    EXPECT_EQ(GetUsername(late).Doc()["UserName"], "");
    EXPECT_EQ(Check("late").retMsg, "True");
    // Accounts that exist are not held back.
    EXPECT_EQ(SetUsername(made[0], "renamed", "2").retMsg, "True");
    EXPECT_EQ(SetScore(made[1], "new1", "10").retMsg, "True");
}

// A database from before names were keyed with their look-alikes: two accounts whose names
// read alike, and one whose name today's rules refuse. The service migrates it at its start.
class ApiServiceOldNames : public ApiService {
  protected:
    void SetUp() override {
        // Seed runs from the configuration callback because it needs the database address and the
        // secret's place, which the service settles for each run.
        service_ = std::make_unique<TestService>(GetParam(), [this](ServiceConfig& c) { Seed(c); });
        ASSERT_EQ(service_->error(), "");
    }
    void Seed(const ServiceConfig& c) {
        auto db = Database::Open(c.db, 1);
        Migrate(
            *db, [](const std::string&) {}, 2);
        std::string error;
        // The secret must be the one the service will use, or the device keys written here would
        // differ from those it computes and no owner would be recognised. Without a configured
        // file the path comes from the address: substr(7) drops "sqlite:", so "sqlite:/tmp/a.db"
        // gives "/tmp/a.db.secret".
        std::string secret = LoadSecret(
            c.secretFile.empty() ? c.db.substr(7) + ".secret" : c.secretFile, true, &error);
        ASSERT_EQ(error, "");
        DeviceKeyer keyer(secret);
        // The keys as they were: simple lower case.
        const std::pair<std::string, std::string> old[] = {
            {"Alice", "alice"},
            {"\xEF\xBC\xA1lice", "\xEF\xBD\x81lice"},  // fullwidth Ａ
            {"\xE2\xA0\x80"
             "Blank",
             "\xE2\xA0\x80"
             "blank"},                             // a Braille blank in front
            {"\xEF\xBC\xA2ob", "\xEF\xBD\x82ob"},  // fullwidth Ｂ, alone
        };
        db->Transaction([&](SqlConnection& sql) {
            for (std::size_t i = 0; i < std::size(old); ++i) {
                // Writes name_key as given, past the service's own naming rules, which would
                // refuse some of these rows. The scores are 10, 20, 30 and 40 in the order of the
                // owners.
                sql.Query(
                    "INSERT INTO accounts (device_key, username, name_key, score)"
                    " VALUES ($1, $2, $3, $4)",
                    {keyer.Key(owners_[i]), old[i].first, old[i].second,
                     std::int64_t{10 * (static_cast<int>(i) + 1)}});
            }
        });
    }
    // Set when the fixture is constructed, before SetUp, so that Seed and the test body use the
    // same four ids. Their order matches the rows in Seed and the names in the test.
    const std::string owners_[4] = {NewDeviceId(), NewDeviceId(), NewDeviceId(), NewDeviceId()};
};

TEST_P(ApiServiceOldNames, NamesKeptFromBeforeTheRulesWorkForTheirOwnersOnly) {
    const std::string alice = owners_[0], fullwidth = owners_[1], blank = owners_[2];
    const std::string stranger = Device();
    const std::string names[] = {"Alice", "\xEF\xBC\xA1lice",
                                 "\xE2\xA0\x80"
                                 "Blank",
                                 "\xEF\xBC\xA2ob"};
    for (int i = 0; i < 4; ++i) {
        const std::string& owner = owners_[i];
        EXPECT_EQ(GetUsername(owner).Doc()["UserName"], names[i]);
        // The owner keeps it, with a new picture, and scores under it.
        EXPECT_EQ(Check(names[i], owner).retMsg, "True") << i;
        EXPECT_EQ(SetUsername(owner, names[i], "5").retMsg, "True") << i;
        // 500 is above each seeded score, so the rule that a score never goes down does not hide a
        // failed update.
        EXPECT_EQ(SetScore(owner, names[i], "500").retMsg, "True") << i;
        EXPECT_EQ(GetUsername(owner).Doc()["score"], 500) << i;
        // Nobody takes it, or a look-alike of it, anew.
        EXPECT_EQ(Check(names[i], stranger).retMsg, "False") << i;
        // Only "not accepted" is checked, because the refusal takes different forms: one name is
        // taken, another breaks today's rules.
        EXPECT_NE(SetUsername(stranger, names[i], "1").retMsg, "True") << i;
    }
    EXPECT_EQ(Check("ALICE", stranger).retMsg, "False");
    EXPECT_EQ(Check("Bob", stranger).retMsg, "False")
        << "the key of the fullwidth name was made anew";
    EXPECT_EQ(Check("\xD0\x90lice", stranger).retMsg, "False") << "Cyrillic А";
    EXPECT_EQ(GetUsername(stranger).Doc()["UserName"], "");
    // Renaming away frees nothing that another holds: Alice's key stays Alice's.
    EXPECT_EQ(SetUsername(fullwidth, "Someone", "1").retMsg, "True");
    EXPECT_EQ(Check("Alice", stranger).retMsg, "False");
    // The owner may move from the old name with the invisible character in front to the plain
    // spelling, although the two look the same.
    EXPECT_EQ(SetUsername(blank, "Blank", "1").retMsg, "True");
}

// gtest runs the tests of a fixture only where that fixture is instantiated, and a derived fixture
// does not share the base's line. Each of the three therefore has its own.
INSTANTIATE_TEST_SUITE_P(Backends, ApiServiceOldNames,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) {
                             return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

INSTANTIATE_TEST_SUITE_P(Backends, ApiServiceNewAccounts,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) {
                             return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

INSTANTIATE_TEST_SUITE_P(Backends, ApiService,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) {
                             // The returned text becomes the end of the test's name, as in
                             // "Backends/ApiService.AccountFollowsItsDevice/Sqlite", so one
                             // backend can be picked with a filter. gtest allows only letters,
                             // digits and underscores in it.
                             return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace pendrix::api::testing
