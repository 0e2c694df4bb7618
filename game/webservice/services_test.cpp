// Services against a scripted service on loopback: what each call sends, what it logs, what it
// does with each kind of reply, and that a failure changes nothing.

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include "platform/engine.h"
#include "webservice/services.h"

namespace pendrix {
namespace {

// Answers each path with a scripted status and body, and records what it was sent.
class ScriptedService {
  public:
    // One record per POST that reached the server, taken before the reply is chosen, so calls
    // without a scripted reply are recorded too.
    struct Seen {
        std::string path, body, contentType, device;
    };

    // One handler matches every path. The system picks the port, so test runs side by side do not
    // collide on a fixed one.
    ScriptedService() {
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on the server's threads while the test scripts replies and reads
            // the record, so both sides take this mutex.
            std::lock_guard lock(mutex_);
            seen_.push_back({req.path, req.body, req.get_header_value("Content-Type"),
                             req.get_header_value("X-Pendrix-Device")});
            // Replies are keyed by the last path segment with its slash: "/Pendrix/api/SetScore"
            // looks up "/SetScore", whatever comes before it.
            auto it = replies_.find(req.path.substr(req.path.rfind('/')));
            if (it == replies_.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.first;
            res.set_content(it->second.second, "application/json; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() acts only on a running server. Without this wait a very short test could reach
        // join() on a thread that never ends.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind() return. The join must follow, because destroying a thread
    // that is still joinable ends the process.
    ~ScriptedService() {
        server_.stop();
        thread_.join();
    }
    std::string Base() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/Pendrix/api";
    }
    // The reply stays in force for repeated calls until another Answer for the same call replaces
    // it.
    void Answer(const std::string& call, const std::string& body, int status = 200) {
        std::lock_guard lock(mutex_);
        replies_["/" + call] = {status, body};
    }
    // An envelope whose RetMsg is `retMsg`.
    void AnswerMsg(const std::string& call, const std::string& retMsg) {
        Answer(call, "{\"WithError\":\"False\",\"RetMsg\":\"" + JsonEscape(retMsg) + "\"}");
    }
    // Returns a copy made under the lock, so a test can go through it while the server goes on
    // recording.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    // Started in the constructor body, when the mutex, replies and record declared below it
    // already exist.
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> replies_;
    std::vector<Seen> seen_;
};

// Records the events, and what the preference store held when each came.
struct Listener : Component {
    std::vector<std::string> events;
    std::vector<retUser> board;
    // Reads the preferences inside the handler, which shows what was stored at the moment of the
    // event. Name "Ann", score 1250 and image 0 give "username Ann stored Ann/1250/0".
    void OnUsername(const std::string& name) {
        events.push_back("username " + name + " stored " + runtime().prefs().GetString("Username") +
                         "/" + std::to_string(runtime().prefs().GetInt("Score")) + "/" +
                         std::to_string(runtime().prefs().GetInt("ProfileImageID")));
    }
    void OnCheck(bool ret) { events.push_back(ret ? "check true" : "check false"); }
    // Rank is read here for the same reason: the event text shows whether the rank was written
    // before the board was handed over.
    void OnBoard(const std::vector<retUser>& users) {
        events.push_back("board " + std::to_string(users.size()) + " rank " +
                         std::to_string(runtime().prefs().GetInt("Rank")));
        board = users;
    }
};

class ServicesTest : public ::testing::Test {
  protected:
    ServicesTest() {
        runtime_.log().SetStderr(false);
        GameObject& object = runtime_.CreateObject("GameEngine");
        services_ = &object.AddComponent<Services>();
        listener_ = &object.AddComponent<Listener>();
        // The base has no slash at its end; each call adds its own before its name.
        services_->url = service_.Base();
        services_->GetUsernameResult.Add(GetUsernameHandler(listener_, &Listener::OnUsername));
        services_->CheckUsernameResult.Add(
            CheckIfUsernameIsValidHandler(listener_, &Listener::OnCheck));
        services_->GetLeaderboardResult.Add(GetLeaderboardHandler(listener_, &Listener::OnBoard));
    }

    Preferences& prefs() { return runtime_.prefs(); }
    const std::vector<std::string>& log() { return runtime_.log().lines(); }
    // Searches for part of a line in the whole log since the fixture began, so it cannot tell
    // which call wrote it.
    bool Logged(const std::string& line) {
        for (const auto& l : log())
            if (l.find(line) != std::string::npos) return true;
        return false;
    }
    // Joins the four stored values, as in "keep/7/3/9", so one comparison before and after a call
    // covers them all.
    std::string Prefs() {
        return prefs().GetString("Username") + "/" + std::to_string(prefs().GetInt("Score")) + "/" +
               std::to_string(prefs().GetInt("ProfileImageID")) + "/" +
               std::to_string(prefs().GetInt("Rank"));
    }

    // Declared first and so destroyed last: the service outlives the runtime whose components call
    // it.
    ScriptedService service_;
    Runtime runtime_;
    Runtime::Scope scope_{runtime_};
    // Both point to components added to the "GameEngine" object in runtime_; the fixture does not
    // delete them.
    Services* services_ = nullptr;
    Listener* listener_ = nullptr;
};

TEST_F(ServicesTest, EachCallSendsItsBodyCharacterForCharacterWithTheDeviceHeader) {
    for (const char* call : {"GetRandomWords", "GetUsername", "SetUsername",
                             "CheckIfUsernameIsValid", "SetScore", "GetLeaderboard"}) {
        service_.AnswerMsg(call, "[]");
    }
    const std::string device = runtime_.deviceId();
    ASSERT_EQ(device.size(), 32u);
    // Mixes a non-ASCII letter, quotes, a backslash and a slash. In the expected bodies only the
    // quotes and the backslash are escaped.
    prefs().SetString("Username", "Zoë \"Z\" \\o/");
    prefs().SetInt("Score", 1234);
    prefs().SetInt("ProfileImageID", 5);

    services_->GetWords(40);
    services_->GetUsername();
    prefs().SetString("Username", "Zoë \"Z\" \\o/");  // GetUsername's reply emptied it
    prefs().SetInt("Score", 1234);
    prefs().SetInt("ProfileImageID", 5);
    services_->SetUsername();
    // The argument holds a real tab character; the expected body holds a backslash and a "t",
    // because control characters must be escaped in JSON.
    services_->CheckIfUsernameIsValid("tab\there");
    services_->SetScore();
    services_->GetLeaderboard();

    // Listed in the order of the calls above, since requests are compared by position. The spaces
    // inside the braces count, and numbers travel as quoted strings: 40 becomes "40".
    struct Want {
        std::string path, body;
    } want[] = {
        {"/Pendrix/api/GetRandomWords", R"({ "numberOfWords" : "40" })"},
        {"/Pendrix/api/GetUsername", "{ \"deviceID\" : \"" + device + "\" }"},
        {"/Pendrix/api/SetUsername",
         "{ \"deviceID\" : \"" + device +
             R"(", "username" : "Zoë \"Z\" \\o/", "ProfImgID" : "5" })"},
        {"/Pendrix/api/CheckIfUsernameIsValid", R"({ "username" : "tab\there" })"},
        {"/Pendrix/api/SetScore", R"({ "username" : "Zoë \"Z\" \\o/", "score" : "1234" })"},
        {"/Pendrix/api/GetLeaderboard", "{ }"},
    };
    // Read without any waiting, so each request must have arrived by the time its call returned.
    auto seen = service_.seen();
    ASSERT_EQ(seen.size(), std::size(want));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].path, want[i].path);
        EXPECT_EQ(seen[i].body, want[i].body);
        EXPECT_EQ(seen[i].contentType, "application/json; charset=utf-8");
        EXPECT_EQ(seen[i].device, device);
    }
}

TEST_F(ServicesTest, LogLinesFollowEachCallAndNeverShowTheDeviceIdentifier) {
    service_.AnswerMsg("GetUsername", R"({"UserName":"Ann","score":3,"profileImageID":2})");
    service_.AnswerMsg("CheckIfUsernameIsValid", "True");
    service_.AnswerMsg("SetUsername", "True");
    service_.AnswerMsg("SetScore", "True");
    // GetUsername goes first because its reply stores "Ann" and image 2, which the SetUsername
    // line below then shows.
    services_->GetUsername();
    services_->CheckIfUsernameIsValid("Ann");
    services_->SetUsername();
    services_->SetScore();
    std::vector<std::string> want = {
        service_.Base() + "/GetUsername",
        "Getting username!",
        "GetUsername ret: Ann",
        "CheckIfUsernameIsValid ret: True",
        R"(set username:{ "deviceID" : "********", "username" : "Ann", "ProfImgID" : "2" })",
        "SetUsername ret: True",
        "SetScore ret: ",
    };
    // Compares the whole log, so an additional line or another order fails as well. SetScore's
    // line ends after "ret: " although its reply was "True".
    EXPECT_EQ(log(), want);
    for (const auto& line : log())
        EXPECT_EQ(line.find(runtime_.deviceId()), std::string::npos);
}

TEST_F(ServicesTest, GetUsernameStoresTheAccountBeforeItsEvent) {
    prefs().SetString("Username", "old");
    // Keys match in any letter case, the score may come as a string or a number, and the unknown
    // key "x" is ignored.
    service_.AnswerMsg("GetUsername",
                       R"({"username":"Ann","SCORE":"1250","ProfileImageID":0,"x":1})");
    services_->GetUsername();
    EXPECT_EQ(listener_->events, (std::vector<std::string>{"username Ann stored Ann/1250/0"}));

    // A device without an account: the empty name is stored like any other.
    service_.AnswerMsg("GetUsername", R"({"UserName":"","score":0,"profileImageID":0})");
    services_->GetUsername();
    // The two spaces after "username" enclose the empty name, which has replaced "Ann".
    EXPECT_EQ(listener_->events.back(), "username  stored /0/0");
}

TEST_F(ServicesTest, OnlyTheExactWordTrueAcceptsAName) {
    // The value must match in case, so "true" is refused, but the key need not: "retmsg" is
    // accepted. A reply without RetMsg counts as a refusal, not as a failed call.
    struct Case {
        std::string reply;
        std::string event;
    } cases[] = {
        {R"({"RetMsg":"True"})", "check true"},     {R"({"RetMsg":"true"})", "check false"},
        {R"({"RetMsg":"False"})", "check false"},   {R"({"RetMsg":""})", "check false"},
        {R"({"WithError":"True"})", "check false"}, {R"({"retmsg":"True"})", "check true"},
    };
    for (const auto& c : cases) {
        service_.Answer("CheckIfUsernameIsValid", c.reply);
        services_->CheckIfUsernameIsValid("Ann");
        EXPECT_EQ(listener_->events.back(), c.event) << c.reply;
    }
    // One event per reply: a refusal is reported too, and none is raised twice.
    EXPECT_EQ(listener_->events.size(), std::size(cases));
}

TEST_F(ServicesTest, LeaderboardRankIsTheFirstEntryWithTheStoredName) {
    prefs().SetString("Username", "me");
    // A starting rank that no entry here can produce, so the 2 below must come from this call.
    prefs().SetInt("Rank", 42);
    // "me" stands in second and third place. The first match, at index 1, counts, and ranks start
    // at 1, so the rank is 2.
    const std::string board =
        R"([{"UserName":"top","score":9},{"UserName":"me","score":5},{"UserName":"me","score":1}])";
    service_.AnswerMsg("GetLeaderboard", board);
    services_->GetLeaderboard();
    EXPECT_EQ(prefs().GetInt("Rank"), 2);
    ASSERT_EQ(listener_->board.size(), 3u);
    EXPECT_EQ(listener_->board[0].UserName, "top");
    EXPECT_EQ(listener_->events.back(), "board 3 rank 2");

    // Off the list (or an empty list, or another case): the last rank stays.
    for (const char* other : {R"([{"UserName":"top"}])", "[]", R"([{"UserName":"ME"}])"}) {
        service_.AnswerMsg("GetLeaderboard", other);
        services_->GetLeaderboard();
        EXPECT_EQ(prefs().GetInt("Rank"), 2) << other;
    }
    // A board without the player still raises the event, with the rank kept from before.
    EXPECT_EQ(listener_->events.back(), "board 1 rank 2");
    EXPECT_TRUE(Logged("Leaderboard ready"));
    // The envelope is logged as received, with the quotes of the inner document still escaped.
    EXPECT_TRUE(Logged(R"({"WithError":"False","RetMsg":"[{\"UserName\":\"ME\"}]"})"));
}

TEST_F(ServicesTest, WordsLandInTheirCategoryListsWithTheirMultipliers) {
    // The line break after "Animals" does not prevent the match, but letter case does: "eel"
    // misses the Animals list. "x1", "X3" and "x4" give 1, 3 and 4, while an empty multiplier and
    // "x5" give 0. A record without a category joins none of the lists checked here.
    const std::string words = R"([
        {"WWordt":"cat","catdesc":"Animals\n","WMultuplier":"x1"},
        {"WWordt":"dog","catdesc":"Animals","WMultuplier":"X3"},
        {"WWordt":"eel","catdesc":"animals","WMultuplier":"x2"},
        {"WWordt":"bus","catdesc":"Vehicules","WMultuplier":""},
        {"WWordt":"van","catdesc":"Vehicules","WMultuplier":"x5"},
        {"WWordt":"pie","catdesc":"Food + Drinks","WMultuplier":"x4","WIDt":"12","WCatIDt":1.0},
        {"WWordt":"???"}
    ])";
    service_.AnswerMsg("GetRandomWords", words);
    services_->GetWords(40);
    // The second call shows that words are appended to the lists, duplicates included, rather than
    // replacing them.
    services_->GetWords(40);
    // Writes each word with its multiplier and a space, so order and number can be compared in one
    // string: "cat1 dog3 ".
    auto names = [](const std::vector<wordInfo>& list) {
        std::string out;
        for (const auto& w : list)
            out += w.word + std::to_string(w.multi) + " ";
        return out;
    };
    EXPECT_EQ(names(services_->wordsAnimals), "cat1 dog3 cat1 dog3 ");
    EXPECT_EQ(names(services_->wordsVehicules), "bus0 van0 bus0 van0 ");
    EXPECT_EQ(names(services_->wordsFood), "pie4 pie4 ");
    EXPECT_TRUE(services_->wordsFruits.empty());
    EXPECT_TRUE(Logged("Get Words: {\"WithError\""));

    // A bad record ends the call; the records before it stay.
    service_.AnswerMsg(
        "GetRandomWords",
        R"([{"WWordt":"ant","catdesc":"Animals"},{"WWordt":[]},{"WWordt":"elk","catdesc":"Animals"}])");
    // The second record has an array where the word belongs. "ant" before it is kept, with
    // multiplier 0 because it names none; "elk" after it is not reached.
    services_->GetWords(40);
    EXPECT_EQ(names(services_->wordsAnimals), "cat1 dog3 cat1 dog3 ant0 ");
}

TEST_F(ServicesTest, AFailedCallRaisesNoEventAndChangesNothing) {
    prefs().SetString("Username", "keep");
    prefs().SetInt("Score", 7);
    prefs().SetInt("ProfileImageID", 3);
    prefs().SetInt("Rank", 9);
    const std::string before = Prefs();
    // The HTTP 500 body would be an accepting reply to the name check, so the status alone has to
    // make that call fail.
    struct Case {
        std::string what;
        int status;
        std::string body;
        std::string logged;
    } cases[] = {
        {"HTTP error", 500, R"({"WithError":"True","RetMsg":"True"})", "HTTP 500"},
        {"garbage", 200, "<html>oops</html>", "the reply is not the expected JSON"},
        {"not an envelope", 200, "[1,2,3]", "the reply is not the expected JSON"},
        {"RetMsg not a document", 200, R"({"RetMsg":"True"})", "RetMsg is not"},
        {"RetMsg of the wrong shape", 200, R"({"RetMsg":"{\"UserName\":[1]}"})", "RetMsg is not"},
    };
    for (const auto& c : cases) {
        for (const char* call :
             {"GetUsername", "CheckIfUsernameIsValid", "GetLeaderboard", "GetRandomWords"}) {
            service_.Answer(call, c.body, c.status);
        }
        // Marks the end of the log so far, so that only lines written during this case are
        // searched below.
        std::size_t lines = log().size();
        services_->GetUsername();
        services_->GetLeaderboard();
        services_->GetWords(40);
        // The last two bodies are valid envelopes, to which the name check answers with an event.
        // It is therefore called only for the error status and the bodies that are no envelope.
        if (c.status != 200 || c.body[0] != '{') services_->CheckIfUsernameIsValid("x");
        // The part after << is evaluated only when the check fails, and then events[0] exists.
        EXPECT_TRUE(listener_->events.empty()) << c.what << ": " << listener_->events[0];
        EXPECT_EQ(Prefs(), before) << c.what;
        bool logged = false;
        for (std::size_t i = lines; i < log().size(); ++i)
            logged |= log()[i].find(c.logged) != std::string::npos;
        // One matching line from the calls of this case is enough; it need not come from each of
        // them.
        EXPECT_TRUE(logged) << c.what;
    }
    EXPECT_TRUE(services_->wordsAnimals.empty());
}

TEST_F(ServicesTest, AnUnreachableServiceFailsEveryCallQuickly) {
    // Port 1 on loopback normally has no listener, so connections are refused at once instead of
    // running into a timeout.
    services_->url = "http://127.0.0.1:1/Pendrix/api";
    prefs().SetString("Username", "keep");
    const std::string before = Prefs();
    services_->GetUsername();
    services_->SetUsername();
    services_->CheckIfUsernameIsValid("x");
    services_->SetScore();
    services_->GetLeaderboard();
    services_->GetWords(40);
    EXPECT_TRUE(listener_->events.empty());
    EXPECT_EQ(Prefs(), before);
    // The failure is logged with the host and port that were tried.
    EXPECT_TRUE(Logged("127.0.0.1:1"));
}

TEST_F(ServicesTest, TheBaseUrlIsTheApiSettingFollowedDirectlyByThePath) {
    GameObject& other = runtime_.CreateObject("other");
    // Set before the new component is added. The slash at the end is deliberate: it shows below
    // whether the path is simply appended.
    runtime_.settings().Set("api", service_.Base() + "/");
    auto& fresh = other.AddComponent<Services>();
    service_.AnswerMsg("GetLeaderboard", "[]");
    fresh.GetLeaderboard();
    EXPECT_EQ(fresh.url, service_.Base() + "/");
    // The fixture's own Services makes no call in this test, so the only request is the one from
    // the new component.
    ASSERT_EQ(service_.seen().size(), 1u);
    // The doubled slash shows that the two parts are joined unchanged. The scripted reply is still
    // found, because the lookup starts at the last slash.
    EXPECT_EQ(service_.seen()[0].path, "/Pendrix/api//GetLeaderboard");
}

}  // namespace
}  // namespace pendrix
