// The leaderboard's web pages from the real pendrix-api with real accounts, read as a browser
// reads them: Debian's headless Chromium loads each page, and what it parsed is checked. A
// username is hostile input, so two accounts carry markup and a script for a name.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api_program.h"

namespace pendrix::e2e {
namespace {

// These names hold the characters HTML treats specially: angle brackets here, and an ampersand and
// double quotes too in the next one. Copied raw into a page, either would become an element.
constexpr const char* kScriptName = "<script>x()</script>";
constexpr const char* kMarkupName = "<b>Bold</b> & \"Q\"";

// The number is padded to 14 digits, so 1 gives web-test-device-00000000000001, 30 characters that
// fit the buffer with room to spare. The shared prefix is what NoPageCarriesADeviceIdentifier
// searches for.
std::string DeviceId(int i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "web-test-device-%014d", i);
    return buf;
}

// Escapes just quotes and backslashes, which is enough for the names used here: "Q" becomes \"Q\",
// and UTF-8 bytes pass through unchanged. A name with control characters would need more.
std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One named account with a picture and a lifetime score, made the way the game makes it.
void AddPlayer(httplib::Client& client, int i, const std::string& name, int picture, int score) {
    httplib::Headers device = {{"X-Pendrix-Device", DeviceId(i)}};
    auto set =
        client.Post("/Pendrix/api/SetUsername", device,
                    "{\"deviceID\":" + JsonText(DeviceId(i)) + ",\"username\":" + JsonText(name) +
                        ",\"ProfImgID\":\"" + std::to_string(picture) + "\"}",
                    "application/json");
    // A fatal assertion in this helper returns from the helper alone; the caller carries on with
    // its next player.
    ASSERT_TRUE(set);
    // The outcome is read from the body, as the reply's status is not looked at.
    ASSERT_NE(set->body.find("\"RetMsg\":\"True\""), std::string::npos) << name << set->body;
    auto scored = client.Post(
        "/Pendrix/api/SetScore", device,
        "{\"username\":" + JsonText(name) + ",\"score\":\"" + std::to_string(score) + "\"}",
        "application/json");
    ASSERT_TRUE(scored);
    ASSERT_NE(scored->body.find("\"RetMsg\":\"True\""), std::string::npos) << scored->body;
}

// Asks the shell for either command name and returns the first one found, or an empty string when
// there is neither, so a test must check for that before it runs the browser.
std::string Chromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) return name;
    }
    return {};
}

// Runs headless Chromium on the URL with the extra arguments; its standard output.
std::string RunChromium(const std::string& profileDir, const std::vector<std::string>& extra,
                        const std::string& url) {
    std::string cmd = Chromium() +
                      " --headless --disable-gpu --disable-quic --no-first-run"
                      " --disable-background-networking --disable-component-update"
                      " --disable-sync --hide-scrollbars --user-data-dir=" +
                      profileDir;
    // Chromium refuses to start as root with its sandbox; players never run this as root.
    if (::geteuid() == 0) cmd += " --no-sandbox";
    // The extra arguments reach the shell unquoted, so they must hold no spaces or shell
    // characters.
    for (const std::string& a : extra)
        cmd += " " + a;
    // The quotes keep the shell from reading the parentheses of x() or a question mark in the URL.
    // The URL itself must not contain a single quote.
    cmd += " '" + url + "' 2>/dev/null";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    // A failed start gives an empty string, and the exit status is dropped below, so callers judge
    // a run by its output or by the file it wrote.
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

class WebPagesTest : public ::testing::Test {
  protected:
    // One service with 113 accounts serves the whole suite. The expected places below depend on
    // these scores, so a test must not add players or change a score.
    static void SetUpTestSuite() {
        api_ = new ApiProgram();
        ASSERT_EQ(api_->error(), "");
        httplib::Client client("127.0.0.1", api_->port());
        // 110 players: more than the top 100 the pages show.
        for (int i = 1; i <= 110; ++i) {
            // Player n scores 10n, and three named accounts stand above them all, so Player n is
            // at place 114 - n: Player 110 is fourth, Player 14 is at 100. The remainder gives
            // pictures 0 to 12.
            AddPlayer(client, i, "Player " + std::to_string(i), i % 13, i * 10);
        }
        AddPlayer(client, 200, kScriptName, 3, 5000);
        AddPlayer(client, 201, kMarkupName, 5, 4000);
        AddPlayer(client, 202, "Zoë 名前", 0, 3000);
    }
    static void TearDownTestSuite() {
        delete api_;
        api_ = nullptr;
    }

    // The result is false when no reply came, so tests assert it before they read a status or
    // body.
    httplib::Result Get(const std::string& path) {
        httplib::Client client("127.0.0.1", api_->port());
        return client.Get(path.c_str());
    }
    std::string Url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(api_->port()) + path;
    }

    static ApiProgram* api_;
};

ApiProgram* WebPagesTest::api_ = nullptr;

TEST_F(WebPagesTest, LeaderboardPagesListTheTopHundredInPlaces) {
    auto first = Get("/Pendrix/leaderboard");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(first->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    // The script name leads, then the markup name, then the unicode one, then Player 110.
    std::size_t a = first->body.find("&lt;script&gt;x()&lt;/script&gt;");
    std::size_t b = first->body.find("&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;Q&quot;");
    std::size_t c = first->body.find("Zoë 名前");
    // The brackets make this match the whole text of an element, not a part of a longer name.
    std::size_t d = first->body.find(">Player 110<");
    // A missing name gives npos, the largest value, which would pass as the later one in the order
    // checks below, so presence is settled first.
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    ASSERT_NE(d, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    // Player 110's score, 110 * 10, with a thousands separator.
    EXPECT_NE(first->body.find("1,100<small>pts"), std::string::npos);
    // A player who chose no picture shows the neutral one.
    EXPECT_NE(first->body.find("/Pendrix/img/0.png"), std::string::npos);

    // Page 4 ends at place 100 (Player 14); Player 13 and below are not listed.
    auto last = Get("/Pendrix/leaderboard?page=4");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 200);
    EXPECT_NE(last->body.find("<span class=\"place\">100</span>"), std::string::npos);
    EXPECT_NE(last->body.find(">Player 14<"), std::string::npos);
    EXPECT_EQ(last->body.find(">Player 13<"), std::string::npos);

    httplib::Client client("127.0.0.1", api_->port());
    auto posted = client.Post("/Pendrix/leaderboard", "{}", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
    EXPECT_EQ(posted->get_header_value("Allow"), "GET, HEAD");
    auto head = client.Head("/Pendrix/leaderboard");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // HEAD must announce the length of the body GET sent; the two can be compared because the
    // scores stay the same between the requests.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(first->body.size()));

    // One past the last page, one before the first, a word, and a number with a trailing letter,
    // which a lenient parser would take as page 1.
    for (const char* bad : {"/Pendrix/leaderboard?page=5", "/Pendrix/leaderboard?page=0",
                            "/Pendrix/leaderboard?page=two", "/Pendrix/leaderboard?page=1x"}) {
        auto r = Get(bad);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << bad;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    }
}

TEST_F(WebPagesTest, PlayerPagesShowPlaceScoreAndPicture) {
    struct Case {
        std::string path;
        int status;
        std::string shows;
    };
    // Places follow from 114 - n: Player 110 is #4 and Player 5 is #109. The script name has an
    // encoded slash that must stay part of the name, and the last two paths are broken percent
    // escapes, which must end as an ordinary 404.
    const Case cases[] = {
        {"/Pendrix/players/Player%20110", 200, "<b>#4</b>"},
        {"/Pendrix/players/player%20110", 200, ">Player 110<"},  // names match in any case
        {"/Pendrix/players/Player%205", 200, "<b>#109</b>"},     // beyond the top 100
        {"/Pendrix/players/%3Cscript%3Ex()%3C%2Fscript%3E", 200, "&lt;script&gt;x()"},
        {"/Pendrix/players/Zo%C3%AB%20%E5%90%8D%E5%89%8D", 200, "3,000"},
        {"/Pendrix/players/Nobody", 404, "No player of that name"},
        {"/Pendrix/players/%ZZ", 404, "No player of that name"},
        {"/Pendrix/players/%", 404, "No player of that name"},
    };
    for (const Case& c : cases) {
        auto r = Get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_NE(r->body.find(c.shows), std::string::npos) << c.path << "\n" << r->body;
    }
    auto picture = Get("/Pendrix/img/3.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(picture->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // 13 is one past the highest picture given to the accounts above; the last path uses encoded
    // slashes to climb out of the image directory.
    for (const char* bad : {"/Pendrix/img/13.png", "/Pendrix/img/-1.png", "/Pendrix/img/3.gif",
                            "/Pendrix/img/..%2F..%2Fetc%2Fpasswd"}) {
        auto r = Get(bad);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << bad;
    }
}

TEST_F(WebPagesTest, NoPageCarriesADeviceIdentifier) {
    for (const char* path :
         {"/Pendrix/leaderboard", "/Pendrix/leaderboard?page=2", "/Pendrix/players/Player%2050"}) {
        auto r = Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body.find("web-test-device"), std::string::npos) << path;
    }
}

// What a browser makes of the pages: the hostile names stay text, nothing they carry becomes an
// element, and the pages render at a phone's and a desktop's width.
TEST_F(WebPagesTest, ABrowserShowsHostileNamesAsText) {
    ASSERT_FALSE(Chromium().empty()) << "headless Chromium is needed (scripts/setup installs it)";
    // The browser gets a profile of its own under the service's directory. The runs can share it
    // because RunChromium waits for one to exit before the next starts.
    std::string profile = api_->dir() + "/chromium";
    std::filesystem::create_directories(profile);
    std::string dom = RunChromium(profile, {"--dump-dom"}, Url("/Pendrix/leaderboard"));
    // Shows that the page really loaded; the two absence checks that follow would also pass on
    // empty output.
    ASSERT_NE(dom.find("Leaderboard"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    // This works for the leaderboard, but a player's page has a <b> of its own around the place,
    // so the player check below looks for script elements alone.
    EXPECT_EQ(dom.find("<b>"), std::string::npos);
    EXPECT_NE(dom.find("&lt;script&gt;x()&lt;/script&gt;"), std::string::npos);
    // The dump is written anew from the parsed page, where quotes in text are no longer escaped,
    // so the match stops before the &quot; part that the raw body has.
    EXPECT_NE(dom.find("&lt;b&gt;Bold&lt;/b&gt;"), std::string::npos);

    std::string player = RunChromium(profile, {"--dump-dom"},
                                     Url("/Pendrix/players/%3Cscript%3Ex()%3C%2Fscript%3E"));
    // The closing heading tag right after the name shows that the whole name stayed text inside
    // the heading.
    EXPECT_NE(player.find("&lt;script&gt;x()&lt;/script&gt;</h2>"), std::string::npos) << player;
    EXPECT_EQ(player.find("<script"), std::string::npos);

    // Screenshots to look at: a desktop and a phone.
    const char* keep = std::getenv("PENDRIX_WEB_SHOTS");
    std::string dir = keep ? keep : api_->dir();
    struct Shot {
        std::string file, size, path;
    };
    for (const Shot& s : {Shot{"leaderboard-desktop.png", "1280,1400", "/Pendrix/leaderboard"},
                          Shot{"leaderboard-phone.png", "390,844", "/Pendrix/leaderboard"},
                          Shot{"player-phone.png", "390,844", "/Pendrix/players/Player%20110"}}) {
        std::string file = dir + "/" + s.file;
        RunChromium(profile, {"--screenshot=" + file, "--window-size=" + s.size}, Url(s.path));
        std::ifstream in(file, std::ios::binary);
        // Starts as eight zero bytes, so a missing or empty file leaves it unlike the PNG
        // signature and the comparison fails.
        std::string magic(8, '\0');
        in.read(magic.data(), 8);
        EXPECT_EQ(magic, std::string("\x89PNG\r\n\x1a\n", 8)) << file;
    }
}

}  // namespace
}  // namespace pendrix::e2e
