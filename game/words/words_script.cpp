/*
 * Draws the offered words in two steps: GetRandomWordsFrom picks four different category numbers,
 * then GetRandomWordFrom takes one word from each matching list. WordsScript supplies their input:
 * the lists from its own services or else the GameEngine's, the used words and the current
 * GameRandom. The draw only reads wordsPicked, so a word is avoided only once other code has added
 * it there.
 */
#include "words/words_script.h"

#include <algorithm>

#include "round/game_engine.h"

namespace pendrix {

CategoryLists ListsByDrawNumber(const Services& services) {
    CategoryLists lists{};
    for (int i = 0; i < kCategoryCount; ++i)
        lists[i] = &(services.*kWordCategories[i].list);
    return lists;
}

void GetRandomWordsFrom(const CategoryLists& lists, const std::vector<std::string>& used,
                        GameRandom& random, OfferedWords& words, OfferedMultipliers& multies) {
    std::array<int, 4> chosen{};
    size_t count = 0;
    // Draws again when a category repeats. The loop can end only if there are at least four
    // categories.
    while (count < chosen.size()) {
        int draw = random.Range(0, kCategoryCount);
        if (std::find(chosen.begin(), chosen.begin() + count, draw) == chosen.begin() + count)
            chosen[count++] = draw;
    }
    // Used for a null list, so that slot gets an empty word and multiplier 0.
    static const std::vector<wordInfo> none;
    for (size_t j = 0; j < chosen.size(); ++j) {
        const std::vector<wordInfo>* list = lists[chosen[j]];
        GetRandomWordFrom(list ? *list : none, used, random, words[j], multies[j]);
    }
}

// After 20 further draws the last one is taken even if it was offered before: a list whose
// words are all used still yields a word.
void GetRandomWordFrom(const std::vector<wordInfo>& ls, const std::vector<std::string>& used,
                       GameRandom& random, std::string& word, int32_t& multi) {
    if (ls.empty()) {
        word.clear();
        multi = 0;
        return;
    }
    const int size = static_cast<int>(ls.size());
    auto isUsed = [&](int i) {
        return std::find(used.begin(), used.end(), ls[i].word) != used.end();
    };
    constexpr int kFurtherDraws = 20;
    int index = random.Range(0, size);
    // Tests before each redraw: an unused first word costs one draw, a fully used list 21.
    for (int further = 1; further <= kFurtherDraws && isUsed(index); ++further) {
        index = random.Range(0, size);
        if (further == kFurtherDraws) break;
    }
    word = ls[index].word;
    multi = ls[index].multi;
}

void WordsScript::Awake() {
    instance = this;
    wordsPicked.clear();
}

const Services* WordsScript::Lists() const {
    if (services) return services.get();
    if (auto* engine = GameEngine::instance->get()) return engine->services.get();
    return nullptr;
}

void WordsScript::GetRandomWords(OfferedWords& words, OfferedMultipliers& multies) const {
    CategoryLists lists{};
    if (const Services* source = Lists()) lists = ListsByDrawNumber(*source);
    GetRandomWordsFrom(lists, wordsPicked, GameRandom::Current(), words, multies);
}

void WordsScript::GetRandomWord(const std::vector<wordInfo>& ls, std::string& word,
                                int32_t& multi) const {
    GetRandomWordFrom(ls, wordsPicked, GameRandom::Current(), word, multi);
}

}  // namespace pendrix
