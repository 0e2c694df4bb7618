// The scoring tables, the hint and the guess comparison, as pure rules.
#include <gtest/gtest.h>

#include <algorithm>

#include <limits>

#include "round/scoring.h"
#include "round/text.h"

namespace pendrix {
namespace {

struct ScoreCase {
    int drawingTime, counter, n, multi;
    int guesser, artist;
};

TEST(RoundRules, ScoresFollowBothTables) {
    const ScoreCase cases[] = {
        // The worked examples: second guess at 45 of 60 with multiplier 2; first guess at once.
        {60, 45, 2, 2, 100, 60},
        {60, 60, 1, 3, 125, 105},
        // Band edges are strict: 50 is not above 60 - 10.
        {60, 51, 1, 1, 125, 35},
        {60, 50, 1, 1, 120, 30},
        {60, 41, 3, 1, 80, 30},
        {60, 40, 3, 1, 75, 25},
        {60, 30, 4, 1, 50, 20},
        {60, 21, 4, 1, 50, 20},
        {60, 20, 4, 4, 40, 40},
        {60, 1, 1, 2, 100, 20},
        // The fifth and later correct messages get no order bonus.
        {60, 55, 5, 1, 25, 35},
        {60, 55, 9, 1, 25, 35},
        // With 40 seconds the last band reaches down to 1; 0 gives nothing and the base 10.
        {40, 1, 1, 1, 110, 20},
        {40, 0, 1, 1, 100, 10},
        // An empty slot's word carries multiplier 0.
        {60, 59, 1, 0, 125, 0},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "D=" << c.drawingTime << " c=" << c.counter
                                        << " n=" << c.n << " x" << c.multi);
        EXPECT_EQ(CalculateScoreFor(c.counter, c.n, c.drawingTime), c.guesser);
        EXPECT_EQ(CalculateScoreToArtistFor(c.counter, c.drawingTime, c.multi), c.artist);
    }
}

TEST(RoundRules, ExtremeInputsNeitherOverflowNorWrap) {
    constexpr int kMax = std::numeric_limits<int32_t>::max();
    constexpr int kMin = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(TimeBonus(kMax, kMin), 25);
    EXPECT_EQ(ArtistBase(kMin, kMax), 10);
    EXPECT_EQ(CalculateScoreToArtistFor(60, 60, kMax), kMax);
    EXPECT_EQ(SaturatingAdd(kMax - 5, 100), kMax);
    EXPECT_EQ(SaturatingAdd(kMin + 5, -100), kMin);
    EXPECT_EQ(SaturatingAdd(900, 125), 1025);
}

TEST(RoundRules, HintShowsShapeAndPunctuationOnly) {
    struct HintCase {
        const char* word;
        const char* hint;
        int letters;
    } cases[] = {
        {"ice-cream cone", "___-_____ ____", 12},
        {"rock 'n' roll!", "____ '_' ____!", 9},
        {"what?/why_", "____?/____", 7},
        {"", "", 0},
        // Accented letters are one character each; a character outside the basic plane is two
        // 16-bit units.
        {"caf\xC3\xA9", "____", 4},
        {"\xF0\x9F\x8E\xB8", "__", 2},
    };
    for (const HintCase& c : cases) {
        int letters = -1;
        EXPECT_EQ(BuildHint(c.word, &letters), c.hint) << c.word;
        EXPECT_EQ(letters, c.letters) << c.word;
    }
}

TEST(RoundRules, GuessComparisonIgnoresLetterCaseAndExtraBlanks) {
    struct GuessCase {
        const char* guess;
        const char* word;
        bool match;
    } cases[] = {
        {"APPLE", "apple", true},
        {"Ice-Cream Cone", "ice-cream cone", true},
        // Blanks a phone keyboard adds around and between words; blanks inside still count.
        {"apple ", "apple", true},
        {"  HELICOPTER ", "helicopter", true},
        {"ice-cream \t cone\xC2\xA0", "ice-cream cone", true},
        {"\xE3\x80\x80rainbow", "rainbow", true},  // an ideographic blank
        {"icecream cone", "ice-cream cone", false},
        {"ice cream", "icecream", false},
        {" ", "", true},
        {"apple", "apples", false},
        {"CAF\xC3\x89", "caf\xC3\xA9", true},                            // É and é
        {"cafe", "caf\xC3\xA9", false},                                  // accents count
        {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", true},  // МИР and мир
        // Beyond the basic Latin, Greek and Cyrillic letters: the standard case mapping.
        {"\xCE\x86\xCE\x98\xCE\x97\xCE\x9D\xCE\x91", "\xCE\xac\xCE\xb8\xCE\xb7\xCE\xbd\xCE\xb1",
         true},                                  // ΆΘΗΝΑ and άθηνα
        {"\xC6\x8F", "\xC9\x99", true},          // Ə and ə
        {"\xE1\xBA\xA0", "\xE1\xBA\xA1", true},  // Ạ and ạ
        {"\xD2\x90", "\xD2\x91", true},          // Ґ and ґ
        {"STRASSE",
         "stra\xC3\x9F"
         "e",
         true},  // full folding: ß
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82",
         true},                  // ΣΟΦΟΣ and σοφος
        {"\xFF", "\xFF", true},  // undecodable bytes
        {"\xFF", "\xFE", false},
        {"", "", true},
    };
    for (const GuessCase& c : cases)
        EXPECT_EQ(GuessMatches(c.guess, c.word), c.match) << c.guess;
}

TEST(RoundRules, CloseMeansOneEditAfterFolding) {
    struct CloseCase {
        const char* guess;
        const char* word;
        bool close;
    } cases[] = {
        {"zebre", "zebra", true},   // one wrong
        {"zebr", "zebra", true},    // one missing
        {"zebraa", "zebra", true},  // one extra
        {"ezbra", "zebra", true},   // first two swapped
        {"zebar", "zebra", true},   // last two swapped
        {"ZEBRE ", "zebra", true},  // after folding and squeezing
        {"xzebra", "zebra", true},
        {"zebra", "zebra", false},  // right is not close
        {"ZEBRA", "zebra", false},
        {"zbera", "zebra", true},
        {"zerba", "zebra", true},
        {"zeb", "zebra", false},  // two missing
        {"zxbrx", "zebra", false},
        {"arbez", "zebra", false},
        {"bezra", "zebra", false},             // a swap that is not of neighbours
        {"caf\xC3\xA8", "caf\xC3\xA9", true},  // one accented letter wrong, not two bytes
        {"CAF", "caf\xC3\xA9", true},
        {"a", "", false},
        {"", "a", false},
        {"\xFF", "\xFE", true},
        {"\xFF\xFE", "\xFE\xFF", true},
    };
    for (const CloseCase& c : cases)
        EXPECT_EQ(GuessIsClose(c.guess, c.word), c.close) << c.guess << " / " << c.word;
}

TEST(RoundRules, AWordInsideALongerTextIsFound) {
    EXPECT_TRUE(GuessContainsWord("is it a ZEBRA?", "zebra"));
    EXPECT_TRUE(GuessContainsWord("zebras", "zebra"));
    EXPECT_TRUE(GuessContainsWord("ice-cream  cone!", "ice-cream cone"));
    EXPECT_FALSE(GuessContainsWord("zebr a", "zebra"));
    EXPECT_FALSE(GuessContainsWord("anything", ""));
}

TEST(RoundRules, LetterHintsShowHalfTheLettersInTheSecondHalf) {
    // D = 60, six letters: at most three, at 37.5, 45 and 52.5 seconds into the turn.
    struct Reveal {
        int counter;
        int shown;
    } reveals[] = {{60, 0}, {31, 0}, {30, 0}, {23, 0}, {22, 1}, {16, 1},
                   {15, 2}, {8, 2},  {7, 3},  {1, 3},  {0, 3}};
    for (const Reveal& r : reveals)
        EXPECT_EQ(LettersToReveal(60, r.counter, 6), r.shown) << r.counter;
    EXPECT_EQ(LettersToReveal(60, 0, 1), 0) << "one letter is never given away";
    EXPECT_EQ(LettersToReveal(40, 0, 13), 6);
    EXPECT_EQ(LettersToReveal(0, 0, 6), 0);

    // The same letters for the same word on every client, the rest still blanks.
    std::string one = BuildHintWithLetters("ice-cream cone", 3, nullptr);
    EXPECT_EQ(one, BuildHintWithLetters("ice-cream cone", 3, nullptr));
    EXPECT_EQ(one.size(), std::string("ice-cream cone").size());
    EXPECT_EQ(std::count(one.begin(), one.end(), '_'), 12 - 3) << one;
    EXPECT_EQ(one[3], '-');
    EXPECT_EQ(one[9], ' ');
    for (size_t i = 0; i < one.size(); ++i)
        if (one[i] != '_') {
            EXPECT_EQ(one[i], std::string("ice-cream cone")[i]) << one;
        }
    int letters = 0;
    EXPECT_EQ(BuildHintWithLetters("ice-cream cone", 0, &letters),
              BuildHint("ice-cream cone", nullptr));
    EXPECT_EQ(letters, 12);
    EXPECT_EQ(BuildHintWithLetters("caf\xC3\xA9", 99, nullptr), "caf\xC3\xA9");
}

TEST(RoundRules, LengthsCountSixteenBitUnits) {
    EXPECT_EQ(Utf16Length("abcde"), 5u);
    EXPECT_EQ(Utf16Length("caf\xC3\xA9"), 4u);
    EXPECT_EQ(Utf16Length("\xF0\x9F\x8E\xB8x"), 3u);
    // Invalid bytes count one each.
    EXPECT_EQ(Utf16Length("\xFF\xFE"), 2u);
}

}  // namespace
}  // namespace pendrix
