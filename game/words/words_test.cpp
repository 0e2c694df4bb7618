// The random word pick and the word-choice panel.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/toolkit.h"
#include "words/pick_a_word_script.h"
#include "words/words_script.h"

namespace pendrix {
namespace {

// Seventeen lists, each holding one word named after its draw number with multiplier
// 1 + number % 4, so a result tells which category it came from.
struct Lists {
    std::array<std::vector<wordInfo>, kCategoryCount> storage;
    // Points into storage, so a copied Lists would still refer to the vectors of the original.
    CategoryLists view{};
    Lists() {
        for (int i = 0; i < kCategoryCount; ++i) {
            storage[i] = {{"w" + std::to_string(i), 1 + i % 4}};
            view[i] = &storage[i];
        }
    }
};

TEST(WordPick, FourDifferentCategoriesEquallyOftenWithPairedMultipliers) {
    Lists lists;
    GameRandom random;
    // A fixed seed makes the run repeatable, so the tolerance below cannot fail by chance from one
    // run to the next.
    random.Seed(7);
    std::map<std::string, int> timesChosen;
    constexpr int kDraws = 17000;
    for (int draw = 0; draw < kDraws; ++draw) {
        OfferedWords words;
        OfferedMultipliers multies{};
        GetRandomWordsFrom(lists.view, {}, random, words, multies);
        std::set<std::string> distinct(words.begin(), words.end());
        ASSERT_EQ(distinct.size(), 4u);
        for (int j = 0; j < 4; ++j) {
            // Recovers the draw number from the word: "w12" gives 12, whose multiplier must be 1 +
            // 0 = 1.
            int category = std::stoi(words[j].substr(1));
            ASSERT_EQ(multies[j], 1 + category % 4) << words[j];
            ++timesChosen[words[j]];
        }
    }
    ASSERT_EQ(timesChosen.size(), 17u);
    // 17000 draws of 4 words over 17 categories make 4000 each; the 8% tolerance allows 320 either
    // way.
    const double expected = kDraws * 4.0 / kCategoryCount;
    for (auto& [word, times] : timesChosen)
        EXPECT_NEAR(times, expected, expected * 0.08) << word;
}

TEST(WordPick, UsedWordsAreAvoidedUntilTheLastFurtherDraw) {
    GameRandom random;
    random.Seed(11);
    std::string word;
    int32_t multi = -1;
    // "used" could win only if all 21 draws hit it, a chance of one in about two million per
    // round.
    const std::vector<wordInfo> twoWords{{"used", 1}, {"fresh", 3}};
    for (int i = 0; i < 200; ++i) {
        GetRandomWordFrom(twoWords, {"used"}, random, word, multi);
        ASSERT_EQ(word, "fresh");
        ASSERT_EQ(multi, 3);
    }
    // All used: the first draw and exactly 20 further ones, the last taken as it is.
    const std::vector<wordInfo> allUsed{{"a", 1}, {"b", 2}, {"c", 4}};
    // A copy of the generator in its present state, which yields the same numbers as the call
    // below will use.
    GameRandom replay = random;
    GetRandomWordFrom(allUsed, {"a", "b", "c"}, random, word, multi);
    int last = 0;
    // Repeats the first draw and the 20 further ones; the last of them must be the word taken.
    for (int draw = 0; draw < 21; ++draw)
        last = replay.Range(0, 3);
    EXPECT_EQ(word, allUsed[last].word);
    EXPECT_EQ(multi, allUsed[last].multi);
    // Equal next numbers show that both generators advanced equally far, so the call made neither
    // more nor fewer than 21 draws.
    EXPECT_EQ(random.Range(0, 1000000), replay.Range(0, 1000000));
    // One word, already used: still offered.
    GetRandomWordFrom({{"only", 2}}, {"only"}, random, word, multi);
    EXPECT_EQ(word, "only");
    EXPECT_EQ(multi, 2);
    // The comparison is exact.
    GetRandomWordFrom({{"Only", 2}}, {"only"}, random, word, multi);
    EXPECT_EQ(word, "Only");
}

TEST(WordPick, EmptyListsGiveEmptySlots) {
    GameRandom random;
    random.Seed(3);
    OfferedWords words;
    // Starts at 9 so that the zeros below must have been written by the call.
    OfferedMultipliers multies{9, 9, 9, 9};
    std::array<std::vector<wordInfo>, kCategoryCount> storage;
    CategoryLists lists{};
    for (int i = 0; i < kCategoryCount; ++i)
        lists[i] = &storage[i];
    GetRandomWordsFrom(lists, {}, random, words, multies);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(words[j], "");
        EXPECT_EQ(multies[j], 0);
    }
    // Only "Animals" (draw number 12) has a word: the other slots stay empty.
    storage[12] = {{"narwhal", 3}};
    int seen = 0;
    // The one filled category is among the four with a chance of 4 in 17 per round, so 100 rounds
    // are ample to see it.
    for (int draw = 0; draw < 100; ++draw) {
        GetRandomWordsFrom(lists, {}, random, words, multies);
        for (int j = 0; j < 4; ++j) {
            if (words[j].empty()) {
                EXPECT_EQ(multies[j], 0);
            } else {
                EXPECT_EQ(words[j], "narwhal");
                EXPECT_EQ(multies[j], 3);
                ++seen;
            }
        }
    }
    EXPECT_GT(seen, 0);
}

TEST(WordPick, CategoriesMatchTheServiceNames) {
    // The indexes are draw numbers, so reordering kWordCategories breaks these checks. "Vehicules"
    // is the spelling that the word records carry as well.
    EXPECT_EQ(kWordCategories[0].name, "Food + Drinks");
    EXPECT_EQ(kWordCategories[11].name, "Vehicules");
    EXPECT_EQ(kWordCategories[12].list, &Services::wordsAnimals);
    EXPECT_EQ(kWordCategories[16].name, "Fruits + Vegetables");
    EXPECT_EQ(kWordCategories[16].list, &Services::wordsFruits);
}

class PickAWordPanel : public testing::Test {
  protected:
    // With the simulated runtime the tests move time themselves through Advance, so the one-second
    // wait needs no real waiting.
    PickAWordPanel() : runtime_(RuntimeOptions::Simulated()) { RegisterWordTemplates(runtime_); }
    PickAWordScript& Open() {
        GameObject* panel = runtime_.Instantiate(kPickAWordTemplate);
        auto* script = panel->GetComponent<PickAWordScript>();
        // The third word is empty with multiplier 0, as an empty category list would leave it.
        script->SetWords({"Apple", "ice-cream cone", "", "Tarzan"}, {2, 4, 0, 1});
        return *script;
    }
    size_t PickedLines() {
        size_t n = 0;
        // rfind from position 0 matches only at the start of the line, so the text elsewhere in a
        // line does not count.
        for (auto& line : runtime_.log().lines())
            n += line.rfind("Word Picked:", 0) == 0;
        return n;
    }
    Runtime runtime_;
    Runtime::Scope scope_{runtime_};
};

TEST_F(PickAWordPanel, LabelsShowWordAndMultiplier) {
    PickAWordScript& panel = Open();
    auto label = [&](int slot) {
        return panel.buttons[slot]->gameObject().GetComponentInChildren<Label>(true)->text;
    };
    EXPECT_EQ(label(0), "Apple    X 2");
    EXPECT_EQ(label(1), "ice-cream cone    X 4");
    EXPECT_EQ(label(2), "    X 0");
}

TEST_F(PickAWordPanel, TapCompletesOneSecondLaterAndLaterChoicesAreIgnored) {
    PickAWordScript& panel = Open();
    // Turns false once the object is destroyed, which the plain reference to the panel could not
    // show.
    Ref<GameObject> object(&panel.gameObject());
    panel.ButtonClicked(1);
    // This tap and the random choice both arrive within the waiting second and must change
    // nothing.
    panel.ButtonClicked(2);
    panel.PickRandom();
    EXPECT_EQ(panel.choiceIndex(), 1);
    // Slot 1 is left out because the tapped button keeps its own target.
    for (int slot : {0, 2, 3})
        EXPECT_EQ(panel.buttons[slot]->GetComponent<TweenScale>()->to, (Vec3{0, 0, 0}));
    // Stops at 0.9 seconds, just before the choice completes; the next step goes to 1.1, just
    // after.
    runtime_.Advance(0.9);
    EXPECT_EQ(PickedLines(), 0u);
    EXPECT_TRUE(object);
    runtime_.Advance(0.2);
    EXPECT_EQ(PickedLines(), 1u);
    EXPECT_TRUE(runtime_.log().Contains("Word Picked:ice-cream cone    X 4"));
    EXPECT_FALSE(object);
    // Two more seconds would bring out a second task, had one of the ignored choices started it.
    runtime_.Advance(2);
    EXPECT_EQ(PickedLines(), 1u);
}

TEST_F(PickAWordPanel, RandomChoiceNeverTakesTheFourthWord) {
    std::set<int> chosen;
    for (int i = 0; i < 300; ++i) {
        PickAWordScript& panel = Open();
        panel.PickRandom();
        // The index is set at once, so time need not advance; the panel is destroyed before its
        // waiting second passes.
        ASSERT_GE(panel.choiceIndex(), 0);
        ASSERT_LE(panel.choiceIndex(), 2);
        chosen.insert(panel.choiceIndex());
        runtime_.Destroy(panel.gameObject());
    }
    // The generator is not seeded here, but with 300 panels missing one of the three slots is
    // practically impossible.
    EXPECT_EQ(chosen, (std::set<int>{0, 1, 2}));
}

}  // namespace
}  // namespace pendrix
