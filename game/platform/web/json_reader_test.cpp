// The JSON reader: records filled whatever the letter case of the keys, unknown keys ignored,
// absent fields left empty, and hostile text refused without harm.

#include <gtest/gtest.h>

#include "platform/http.h"

namespace pendrix {
namespace {

// The initial values here are what a record keeps when its key is absent or null.
struct User {
    std::string UserName;
    std::int32_t profileImageID = 0;
    std::int32_t score = 0;
    float weight = 0;
};

// Ties key names to the members of r itself, so the bindings hold good as long as r stays where it
// is.
void JsonRecord(JsonFields& f, User& r) {
    f.Text("UserName", r.UserName);
    f.Int("profileImageID", r.profileImageID);
    f.Int("score", r.score);
    f.Float("weight", r.weight);
}

// The first document mixes three cases: keys in other letter case are matched, the nested "extra"
// value is passed over whole, and a null leaves its field at 0. "weight" is missing altogether.
TEST(JsonReader, MatchesKeysWithoutRegardToCaseAndLeavesAbsentFieldsEmpty) {
    auto u = ReadJsonRecord<User>(
        R"({"username":"Ann","SCORE":12,"extra":{"deep":[1,2]},"ProfileImageId":null})");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->UserName, "Ann");
    EXPECT_EQ(u->score, 12);
    EXPECT_EQ(u->profileImageID, 0);
    EXPECT_EQ(u->weight, 0);

    auto empty = ReadJsonRecord<User>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->UserName, "");

    // Of two keys that differ only in case, the first counts.
    EXPECT_EQ(ReadJsonRecord<User>(R"({"Score":1,"score":2})")->score, 1);
}

TEST(JsonReader, NumbersMayArriveAsTextAndMustFitTheirField) {
    // Both ends of the range are tried: 2147483647 fits and one more does not, and -2147483649 is
    // one below the lowest value. A boolean is refused rather than read as 1.
    struct Case {
        std::string score;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"7", true, 7},
        {"\"7\"", true, 7},
        {"-3", true, -3},
        {"7.0", true, 7},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"7.5", false, 0},
        {"\"seven\"", false, 0},
        {"true", false, 0},
        {"[7]", false, 0},
        {"18446744073709551615", false, 0},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so a message cannot carry over from the case before.
        std::string error;
        auto u = ReadJsonRecord<User>("{\"score\":" + c.score + "}", &error);
        EXPECT_EQ(u.has_value(), c.ok) << c.score;
        if (u) {
            EXPECT_EQ(u->score, c.value) << c.score;
        } else {
            EXPECT_EQ(error, "score is not a 32-bit integer");
        }
    }
    EXPECT_FLOAT_EQ(ReadJsonRecord<User>(R"({"weight":"2.5"})")->weight, 2.5f);
}

// WithError is bound as text, so a reply may send it either as a boolean or as a string.
struct Envelope {
    std::string WithError;
    std::string RetMsg;
};

void JsonRecord(JsonFields& f, Envelope& e) {
    f.Text("WithError", e.WithError);
    f.Text("RetMsg", e.RetMsg);
}

// Reading the envelope removes one level of backslashes, which leaves RetMsg as a plain JSON list
// ready for the second read. B has no score in that list, which is allowed.
TEST(JsonReader, AJsonDocumentInsideAStringIsParsedASecondTime) {
    std::string reply =
        R"({"WithError":false,"RetMsg":"[{\"UserName\":\"A\",\"score\":3},{\"UserName\":\"B\"}]"})";
    auto envelope = ReadJsonRecord<Envelope>(reply);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->WithError, "false");
    auto users = ReadJsonRecordList<User>(envelope->RetMsg);
    ASSERT_TRUE(users);
    ASSERT_EQ(users->size(), 2u);
    EXPECT_EQ((*users)[0].score, 3);
    EXPECT_EQ((*users)[1].UserName, "B");
}

// The third element's name is a list, which cannot become text. A and B have been handed on by
// then, and D is never reached.
TEST(JsonReader, AListStopsAtItsFirstBadElementAfterHandingOnTheOnesBefore) {
    std::vector<std::string> seen;
    std::string error;
    bool ok = ReadJsonRecords<User>(
        R"([{"UserName":"A"},{"UserName":"B"},{"UserName":[]},{"UserName":"D"}])",
        [&](User&& u) { seen.push_back(u.UserName); }, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(error, "UserName is not text");
    // Each element starts from an empty record.
    auto list = ReadJsonRecordList<User>(R"([{"UserName":"A","score":5},{"UserName":"B"}])");
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[1].score, 0);
}

TEST(JsonReader, RefusesTextThatIsNotTheExpectedDocument) {
    // Far beyond the depth limit: the scan gives up at the 33rd bracket, before the parser sees
    // the text.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // These fail at different stages. The empty, garbled and cut-off texts and the byte 0xff,
    // which is never valid UTF-8, fail in the parser; "[1,2]" and "\"text\"" are valid JSON but
    // not objects.
    for (std::string text :
         {std::string(""), std::string("garbage"), std::string("{\"a\":"), std::string("[1,2]"),
          std::string("\"text\""), deep, std::string("{\"UserName\":\"\xff\"}")}) {
        std::string error;
        EXPECT_FALSE(ReadJsonRecord<User>(text, &error)) << text.substr(0, 20);
        EXPECT_FALSE(error.empty());
    }
    // The list reader wants an array of objects: an object alone and an array holding a number
    // both fail, while an empty array is a success with no records.
    EXPECT_FALSE(ReadJsonRecordList<User>("{}"));
    EXPECT_FALSE(ReadJsonRecordList<User>("[1]"));
    EXPECT_TRUE(ReadJsonRecordList<User>("[]"));
}

TEST(JsonEscape, EscapesWhatAJsonStringCannotHoldAndNothingElse) {
    EXPECT_EQ(JsonEscape("plain Zoë 40"), "plain Zoë 40");
    EXPECT_EQ(JsonEscape("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(JsonEscape(std::string("\n\t\r\b\f\x01\x1f", 7)), "\\n\\t\\r\\b\\f\\u0001\\u001f");
    // What it writes reads back as the same text.
    std::string odd = std::string("q\"\\\n\x02 end", 9);
    // The space after \x02 in the literal is needed: a hex escape takes every hex digit that
    // follows, so it would swallow the e of "end".
    auto e = ReadJsonRecord<Envelope>("{\"RetMsg\":\"" + JsonEscape(odd) + "\"}");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->RetMsg, odd);
}

}  // namespace
}  // namespace pendrix
