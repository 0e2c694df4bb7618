// The Unicode rules on real ICU data: which names are accepted, which names share a key, and
// the case folding of guesses.

#include "text/unicode.h"

#include <gtest/gtest.h>

namespace pendrix::text {
namespace {

TEST(Names, LookAlikesShareTheKeyOfTheNameTheyImitate) {
    struct Case {
        const char* what;
        const char* name;
        const char* imitated;
    } cases[] = {
        {"letter case", "ALICE", "Alice"},
        {"a decomposed accent",
         "A\xCC\x8A"
         "lice",
         "\xC3\x85lice"},  // A + ring, Ålice
        {"fullwidth letters", "\xEF\xBC\xA1\xEF\xBD\x8C\xEF\xBD\x89\xEF\xBD\x83\xEF\xBD\x85",
         "Alice"},
        {"Cyrillic a and e", "\xD0\x90lic\xD0\xB5", "Alice"},
        {"a Greek omicron",
         "B\xCE\xBF"
         "b",
         "Bob"},
        {"a dotless i",
         "Al\xC4\xB1"
         "ce",
         "Alice"},
        {"the Kelvin sign",
         "\xE2\x84\xAA"
         "ate",
         "kate"},
        {"rn for m", "Srnith", "Smith"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameKey(c.name), NameKey(c.imitated)) << c.what;
    EXPECT_NE(NameKey("Alice"), NameKey("Alicia"));
    EXPECT_NE(NameKey("Alice"), NameKey("\xC3\x85lice")) << "an accent makes another name";
}

TEST(Names, TheRuleKeepsLettersMarksDigitsSymbolsAndInnerSpacesOnly) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"Alice", true},
        {"Zo\xC3\xAB \"Z\" 42", true},
        {"\xE5\x90\x8D\xE5\x89\x8D", true},   // 名前
        {"emoji \xF0\x9F\x8E\xA8 ok", true},  // a symbol
        {"e\xCC\x81t\xC3\xA9", true},         // e + combining acute
        {"\xE2\xA0\x80", false},              // a Braille blank
        {"a\xE2\xA0\x80"
         "b",
         false},
        {"\xCC\x81", false},                   // a lone combining accent
        {" \xCC\x81x", false},                 // a mark after a space
        {"e\xCC\x81\xCC\x81\xCC\x81", false},  // three marks on one base
        {"a\xEF\xB8\x8F", false},              // a variation selector
        {"\xE3\x85\xA4", false},               // the Hangul filler
        {"a\xE2\x80\x8D"
         "b",
         false},                       // a zero-width joiner (format)
        {"x\xF3\xB0\x80\x80", false},  // private use
        {"x\xF0\xAF\xBF\xBF", false},  // a non-character
        {"x\xCD\xB8", false},          // unassigned (U+0378)
        {"a\x01", false},
        {"a  b", false},
        {" a", false},
        {"a\xC2\xA0"
         "b",
         false},         // a no-break space
        {"!!!", false},  // no letter or digit
        {"", false},
        {"abcdefghijklmnopqrstuvwxyz", false},  // 26 characters
        {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptableName(c.name), c.ok) << c.name;
}

TEST(Text, FoldCaseAndStrictUtf8) {
    EXPECT_EQ(FoldCase("STRA\xC3\x9F"
                       "E"),
              "strasse");
    EXPECT_EQ(FoldCase("\xCE\x86"), "\xCE\xAC");  // Ά
    EXPECT_EQ(FoldCase("A\xFF"
                       "B"),
              "a\xFF"
              "b");
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    EXPECT_TRUE(IsValidUtf8("plain \xE2\x82\xAC \xF0\x9F\x8E\xA8"));
    EXPECT_EQ(Utf16Length("a\xE2\x82\xAC\xF0\x9F\x8E\xA8\xFF"), 5u);  // a € 🎨(2) and a stray byte
}

TEST(Text, TrimWhiteSpaceTakesEveryUnicodeSpaceFromBothEnds) {
    struct Case {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"Bob", "Bob"},
        {" \t\r\nBob \n", "Bob"},
        {"Bob\xC2\xA0", "Bob"},  // no-break space
        {"\xC2\xA0"
         "Bob",
         "Bob"},
        {"Bo\xE3\x80\x80", "Bo"},  // ideographic space
        {"\xE2\x80\x83\xE2\x80\xAF"
         "Bob\xE2\x81\x9F\xE1\x9A\x80",
         "Bob"},  // em, narrow, math, ogham spaces
        {"\xC2\x85"
         "Bob\xE2\x80\xA8",
         "Bob"},           // NEL, line separator
        {"Bo b", "Bo b"},  // inner spaces stay
        {"Bo\xC2\xA0"
         "b",
         "Bo\xC2\xA0"
         "b"},
        {"\xE2\x80\x8B"
         "Bob",
         "\xE2\x80\x8B"
         "Bob"},  // a zero width space is no space
        {" \xC2\xA0\xE3\x80\x80 ", ""},
        {"", ""},
        {"Bob \xFF", "Bob \xFF"},  // a stray byte is kept
        {"\xFF \xC2", "\xFF \xC2"},
        {"\xE3\x80", "\xE3\x80"},  // a cut sequence is kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimWhiteSpace(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace pendrix::text
