// The four words offered to an artist: four different categories drawn at random, one word from
// each category's list, avoiding the words already offered in this game.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "webservice/services.h"
#include "words/game_random.h"

namespace pendrix {

using CategoryLists = std::array<const std::vector<wordInfo>*, kCategoryCount>;
CategoryLists ListsByDrawNumber(const Services& services);

using OfferedWords = std::array<std::string, 4>;
using OfferedMultipliers = std::array<int32_t, 4>;

// The draw itself, on explicit lists, a used-words list and a random source.
void GetRandomWordsFrom(const CategoryLists& lists, const std::vector<std::string>& used,
                        GameRandom& random, OfferedWords& words, OfferedMultipliers& multies);
void GetRandomWordFrom(const std::vector<wordInfo>& ls, const std::vector<std::string>& used,
                       GameRandom& random, std::string& word, int32_t& multi);

class WordsScript : public Component {
  public:
    static inline PerRuntime<Ref<WordsScript>> instance;

    // Words offered to an artist so far in this game.
    std::vector<std::string> wordsPicked;
    // Where the lists live; the game context's web service client when unset.
    Ref<Services> services;

    void Awake() override;

    void GetRandomWords(OfferedWords& words, OfferedMultipliers& multies) const;
    void GetRandomWord(const std::vector<wordInfo>& ls, std::string& word, int32_t& multi) const;

  private:
    const Services* Lists() const;
};

}  // namespace pendrix
