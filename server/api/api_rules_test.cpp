// The service's input rules, without a database: names, integers sent as
// strings, body bounds and the word file format.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "names.h"
#include "request.h"
#include "service.h"
#include "settings.h"
#include "words.h"

namespace pendrix::api {
namespace {

// The limit counts characters, not bytes: 12 + 1 + 11 makes 24 although the é takes two bytes.
// Quotes are allowed, so the DROP TABLE name is refused for its 25 characters alone. Some literals
// are split because a hex escape would otherwise swallow a following letter such as b.
TEST(Usernames, AcceptOnlyPrintableNamesUpToTwentyFourCharacters) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"Bob", true},
        {"a", true},
        {"Zoë the great", true},
        {"\xe6\x9d\xb1\xe4\xba\xac", true},  // two CJK characters
        {std::string(24, 'x'), true},
        {std::string(25, 'x'), false},
        {std::string(12, 'x') + "\xc3\xa9" + std::string(11, 'x'),
         true},  // 24 characters, 25 bytes
        {"", false},
        {" Bob", false},
        {"Bob ", false},
        {"Bo\tb", false},
        {"Bob\n", false},
        {"Bo\x7f"
         "b",
         false},
        {"B\xe2\x80\x8b"
         "ob",
         false},  // zero-width space
        {"B\xe2\x80\xae"
         "ob",
         false},  // right-to-left override
        {"\xef\xbb\xbf"
         "Bob",
         false},                               // byte-order mark
        {"Bo\xc3", false},                     // cut UTF-8
        {"\xc0\xaf", false},                   // overlong '/'
        {"\xed\xa0\x80", false},               // surrogate
        {"x'; DROP TABLE accounts--", false},  // 25 characters
        {"a' OR '1'='1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptableUsername(c.name), c.ok) << c.name;
}

// Equal keys mean that two names count as the same. Case folds beyond ASCII and a zero folds to o,
// but accents still tell names apart, and a blank at the end is not trimmed here.
TEST(Usernames, KeyIgnoresLetterCaseAndLookAlikesButNothingElse) {
    EXPECT_EQ(NameKey("BoB"), NameKey("bob"));
    EXPECT_EQ(NameKey("ÉLODIE"), NameKey("élodie"));
    EXPECT_EQ(NameKey("ŁUKASZ"), NameKey("łukasz"));
    EXPECT_EQ(NameKey("ΣΟΦΙΑ"), NameKey("σοφια"));
    EXPECT_EQ(NameKey("ИВАН"), NameKey("иван"));
    EXPECT_NE(NameKey("bob"), NameKey("bob "));
    EXPECT_EQ(NameKey("bob"), NameKey("b0b")) << "a zero reads as an o";
    EXPECT_NE(NameKey("bob"), NameKey("bab"));
    EXPECT_NE(NameKey("élodie"), NameKey("elodie"));
}

// Both ends of the 32-bit range parse, and one step past either is refused rather than wrapped or
// clamped. For refused values only ok() is checked; their parsed column is a filler.
TEST(RequestReader, IntegersArePlainDecimalStringsWithin32Bits) {
    struct Case {
        std::string value;
        bool ok;
        std::int32_t parsed;
    } cases[] = {
        {"40", true, 40},
        {"0", true, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"4.0", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"５", false, 0},
    };
    for (const auto& c : cases) {
        // The value goes into the JSON text unescaped, so a new case must not hold a quote or a
        // backslash.
        RequestReader in("{ \"n\" : \"" + c.value + "\" }");
        std::int32_t v = in.Int("n", INT32_MIN, INT32_MAX);
        EXPECT_EQ(in.ok(), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(v, c.parsed);
        }
    }
    // 40 lies within 0 to 100, so only its JSON type can be the reason for the refusal.
    RequestReader number("{ \"n\" : 40 }");
    number.Int("n", 0, 100);
    EXPECT_FALSE(number.ok()) << "a JSON number is not the string the game sends";
}

// Bodies that are empty, cut short, not an object, nested too deep or too long. The fault is
// looked for after a read, so it does not matter whether the constructor or Text finds it.
TEST(RequestReader, RefusesWhatIsNotABoundedJsonObject) {
    std::string deep = std::string(5, '[') + std::string(5, ']');
    std::string big = "{ \"username\" : \"" + std::string(4100, 'x') + "\" }";
    for (std::string body :
         {std::string(""), std::string("garbage"), std::string("[1,2]"), std::string("\"text\""),
          std::string("{ \"a\" : "), deep, big, "{ \"a\" : " + deep + " }"}) {
        RequestReader in(body);
        in.Text("username", 100, true);
        EXPECT_FALSE(in.ok()) << body.substr(0, 40);
    }
    // Brackets inside strings are text, not nesting.
    RequestReader quoted("{ \"username\" : \"[[[[[[[[{{{{\\\"\" }");
    // Twelve opening brackets, more than the five refused above, pass because they stand inside a
    // string. The escaped quote after them must not end that string early.
    EXPECT_EQ(quoted.Text("username", 100), "[[[[[[[[{{{{\"");
    EXPECT_TRUE(quoted.ok());
    // The first fault sticks.
    RequestReader missing("{ }");
    // Both fields are missing, yet the error still names the first one read.
    missing.Text("username", 10);
    missing.Int("score", 0, 10);
    EXPECT_EQ(missing.error(), "missing \"username\"");
}

// Every category needs at least forty words, so lists may grow but not shrink below that.
// Difficulties run from 1 to 4.
TEST(WordFile, BuiltInListsHaveFortyWordsInEveryCategory) {
    WordFile file = ParseWordFile(BuiltInWordFile());
    ASSERT_EQ(file.error, "");
    std::map<int, int> perCategory;
    for (const WordEntry& w : file.words) {
        ++perCategory[w.categoryId];
        EXPECT_GE(w.difficulty, 1);
        EXPECT_LE(w.difficulty, 4);
    }
    ASSERT_EQ(perCategory.size(), 17u);
    for (auto [category, count] : perCategory) {
        // Category ids start at 1, the name table at 0.
        EXPECT_GE(count, 40) << kCategoryNames[category - 1];
    }
}

TEST(WordFile, RefusesMalformedLinesWithTheirNumber) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"apple\t1\n", "line 1: a word before the first [Category] header"},
        {"[Fruits]\napple\t1\n", "line 1: unknown category"},
        {"[animals]\n", "line 1: unknown category"},
        {"# c\n[Animals]\ncat 1\n", "line 3: want WORD<TAB>DIFFICULTY"},
        {"[Animals]\ncat\t5\n", "line 2: difficulty is a digit from 1 to 4"},
        {"[Animals]\n\t2\n",
         "line 2: a word is printable text of 1 to 64 bytes without outer blanks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseWordFile(c.text).error, c.error) << c.text;
    // Windows line ends are accepted, so the carriage return must end up neither in the header nor
    // in the difficulty. A blank inside a word is kept.
    WordFile ok = ParseWordFile("[Vehicules]\r\nhover board\t3\r\n");
    ASSERT_EQ(ok.error, "");
    ASSERT_EQ(ok.words.size(), 1u);
    EXPECT_EQ(ok.words[0].categoryId, CategoryId("Vehicules"));
    EXPECT_EQ(ok.words[0].word, "hover board");
}

// The program's settings: event loops one per core unless told otherwise.
TEST(Settings, EventLoopsDefaultToTheMachinesCores) {
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1; a
    // machine with 128 cores gets 64.
    const int cores = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    // An argument of "0" asks for the default, while 0 in the loops column marks a refusal. The
    // two cannot be confused, since cores is at least 1.
    const struct {
        std::vector<std::string> args;
        int loops;  // 0: refused
    } cases[] = {
        {{}, cores},
        {{"--io-threads", "0"}, cores},
        {{"--io-threads", "3"}, 3},
        {{"--io-threads", "65"}, 0},
        {{"--io-threads", "-1"}, 0},
        {{"--io-threads", "two"}, 0},
    };
    for (const auto& c : cases) {
        ApiSettings settings;
        std::vector<std::string> rest;
        std::string error;
        // Parsing succeeds even for "65", "-1" and "two"; the range and the number are judged by
        // ConfigFromSettings, so a refusal must come from there.
        ASSERT_TRUE(settings.Parse(c.args, &rest, &error)) << error;
        ServiceConfig config;
        const bool ok = ConfigFromSettings(settings, &config, &error);
        EXPECT_EQ(ok, c.loops != 0) << (c.args.empty() ? "default" : c.args[1]);
        if (ok) {
            EXPECT_EQ(config.http.ioThreads, c.loops);
        }
    }
}

}  // namespace
}  // namespace pendrix::api
