/*
 * Checks the UTF-8 functions at their edges: cuts inside characters of each length, empty and
 * broken texts, and sequences that strict decoding must refuse. The cases are written as raw
 * bytes, so the expected numbers can be counted off the literals.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace pendrix::text {
namespace {

// "é" is 2 bytes, "€" 3, "😀" 4.
TEST(Utf8, PrefixNeverCutsACharacter) {
    struct Case {
        std::string_view text;
        size_t max;
        std::string_view prefix;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x82\xAC"
         "x",
         2, ""},
        {"\xF0\x9F\x98\x80", 3, ""},
        {"ab\xF0\x9F\x98\x80", 5, "ab"},
        {"", 0, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Prefix(c.text, c.max), c.prefix) << c.text << " / " << c.max;
}

TEST(Utf8, CountsAndTheLastCharacter) {
    struct Case {
        std::string_view text;
        size_t codePoints, utf16, lastStart;
    } cases[] = {
        {"", 0, 0, 0},
        {"abc", 3, 3, 2},
        {"a\xC3\xA9", 2, 2, 1},
        {"\xE2\x82\xAC", 1, 1, 0},
        {"x\xF0\x9F\x98\x80", 2, 3, 1},
        // A stray continuation byte and a lead byte without its tail count one each.
        {"a\x80", 2, 2, 0},
        {"\xC3", 1, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePointCount(c.text), c.codePoints) << c.text;
        EXPECT_EQ(Utf16Length(c.text), c.utf16) << c.text;
        // For "a\x80" this gives 0 though two code points are counted: the stray byte looks like a
        // tail, and LastCharStart does not check that the sequence decodes.
        EXPECT_EQ(LastCharStart(c.text), c.lastStart) << c.text;
    }
}

TEST(Utf8, StrictDecoding) {
    // In order: two overlong forms, a surrogate, 0x110000, a five-byte lead, two cut sequences and
    // a stray byte after valid text.
    for (std::string_view bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                 "\xF8\x88\x80\x80\x80", "\xC3", "\xE2\x82", "a\xFF"}) {
        EXPECT_FALSE(IsValidUtf8(bad)) << testing::PrintToString(bad);
    }
    // A hundred letters make three 32-byte steps and four single ones before the decoder meets the
    // emoji.
    std::string long_ascii(100, 'x');
    EXPECT_TRUE(IsValidUtf8(long_ascii + "\xF0\x9F\x98\x80" + long_ascii));
    EXPECT_FALSE(IsValidUtf8(long_ascii + "\xED\xA0\x80"));
    std::string round;
    for (char32_t cp : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'})
        AppendUtf8(round, cp);
    EXPECT_TRUE(IsValidUtf8(round));
    char32_t cp = 0;
    // The é starts at byte 1, right after the one-byte a.
    EXPECT_EQ(DecodeUtf8(round, 1, &cp), 2u);
    EXPECT_EQ(cp, U'\u00E9');
    AppendUtf8(round, 0xD800);  // a surrogate is not a character: nothing is written
    EXPECT_TRUE(IsValidUtf8(round));
}

}  // namespace
}  // namespace pendrix::text
