// The Unicode rules on real ICU data: which names are accepted, which names share a key, and
// the case folding of guesses.

#include "text/unicode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <utility>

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

// Every Cyrillic and Greek capital that reads as a Latin letter, beside that letter.
struct Capital {
    const char* lookAlike;
    const char* latin;
};
constexpr Capital kLookAlikeCapitals[] = {
    {"\xCD\xBF", "J"}, {"\xCE\x91", "A"}, {"\xCE\x92", "B"}, {"\xCE\x95", "E"}, {"\xCE\x96", "Z"},
    {"\xCE\x97", "H"}, {"\xCE\x99", "I"}, {"\xCE\x9A", "K"}, {"\xCE\x9C", "M"}, {"\xCE\x9D", "N"},
    {"\xCE\x9F", "O"}, {"\xCE\xA1", "P"}, {"\xCE\xA4", "T"}, {"\xCE\xA5", "Y"}, {"\xCE\xA7", "X"},
    {"\xCF\x92", "Y"}, {"\xCF\x9C", "F"}, {"\xCF\xB9", "C"}, {"\xCF\xBA", "M"},  // Greek
    {"\xD0\x85", "S"}, {"\xD0\x86", "I"}, {"\xD0\x88", "J"}, {"\xD0\x90", "A"}, {"\xD0\x92", "B"},
    {"\xD0\x95", "E"}, {"\xD0\x9A", "K"}, {"\xD0\x9C", "M"}, {"\xD0\x9D", "H"}, {"\xD0\x9E", "O"},
    {"\xD0\xA0", "P"}, {"\xD0\xA1", "C"}, {"\xD0\xA2", "T"}, {"\xD0\xA3", "Y"}, {"\xD0\xA5", "X"},
    {"\xD0\xAC", "b"}, {"\xD1\xB4", "V"}, {"\xD2\xAE", "Y"}, {"\xD3\x80", "I"}, {"\xD4\x8C", "G"},
    {"\xD4\x9C", "W"}, {"\xD4\x9A", "Q"}, {"\xD4\x80", "d"}, {"\xD2\xBA", "h"},  // Cyrillic
};

bool ShareAKey(std::string_view a, std::string_view b) {
    NameKeys x = LookAlikeKeys(a), y = LookAlikeKeys(b);
    return x.folded == y.folded || x.typed == y.typed || x.capitals == y.capitals;
}

TEST(Names, LookAlikeCapitalsShareAKeyWithTheLatinNameInEitherCase) {
    for (const Capital& c : kLookAlikeCapitals) {
        const std::string latin = std::string(c.latin) + "ob";
        const std::string lookAlike = std::string(c.lookAlike) + "ob";
        EXPECT_TRUE(ShareAKey(lookAlike, latin)) << latin;
        std::string lower = latin;
        lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
        if (lower != latin) {
            EXPECT_TRUE(ShareAKey(lookAlike, lower)) << lower << " " << lookAlike;
        }
        if (std::isupper(static_cast<unsigned char>(c.latin[0]))) {
            EXPECT_TRUE(ShareAKey(std::string(c.lookAlike) + "OB", std::string(c.latin) + "OB"))
                << "in capitals: " << latin << " " << lookAlike;
        }
    }
    // Mixed names, Latin and Cyrillic letters either way round.
    EXPECT_TRUE(ShareAKey("Ba\xD0\xBD\xD1\x8F", "\xD0\x92\xD0\xB0\xD0\xBD\xD1\x8F"));  // Baня, Ваня
    EXPECT_TRUE(ShareAKey("\xD0\x92\xD0\x9E\xD0\x92", "Bob"));                         // ВОВ
    EXPECT_TRUE(ShareAKey("Ivan", "lvan")) << "a capital I reads as an l";
    // Names that only a key compared with another kind would join.
    for (auto [a, b] : {std::pair{"Ian", "Lan"},
                        {"Ina", "Lna"},
                        {"Mike", "Nike"},
                        {"Bob", "Rob"},
                        {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "Ivan"}}) {
        EXPECT_FALSE(ShareAKey(a, b)) << a << " " << b;
    }
    NameKeys keys = LookAlikeKeys("Alice");
    EXPECT_EQ(keys.folded, NameKey("Alice"));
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
