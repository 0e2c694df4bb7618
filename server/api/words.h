#pragma once
// The word lists: the seventeen category names, and the text format of the
// word data file (server/api/words.tsv, also what `pendrix-api words import`
// reads):
//
//   # comment
//   [Category name]
//   word<TAB>difficulty        difficulty 1..4; the multiplier equals it

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendrix::api {

// Indexed by the game's category draw number; the service's category number
// is the draw number + 1.
inline constexpr std::array<std::string_view, 17> kCategoryNames = {"Food + Drinks",
                                                                    "Home + Furniture",
                                                                    "Sports",
                                                                    "Brands",
                                                                    "Random",
                                                                    "People",
                                                                    "Characters",
                                                                    "Famous People",
                                                                    "Nature",
                                                                    "Feelings",
                                                                    "Music",
                                                                    "Vehicules",
                                                                    "Animals",
                                                                    "Countries + Cities",
                                                                    "Clothes",
                                                                    "Toys + Games + Art",
                                                                    "Fruits + Vegetables"};

inline constexpr int kMinDifficulty = 1;
inline constexpr int kMaxDifficulty = 4;
inline constexpr std::size_t kMaxWordBytes = 64;

// 1..17, or 0 for a name that is not one of the categories (exact match).
int CategoryId(std::string_view name);
// "Easy", "Medium", "Hard", "Expert".
std::string_view DifficultyName(int difficulty);

struct WordEntry {
    int categoryId = 0;
    std::string word;
    int difficulty = 0;
};

struct WordFile {
    std::vector<WordEntry> words;
    std::string error;  // empty when the whole text was read
};

WordFile ParseWordFile(std::string_view text);

// The words that ship with the service (words.tsv, built into the program).
std::string_view BuiltInWordFile();

}  // namespace pendrix::api
