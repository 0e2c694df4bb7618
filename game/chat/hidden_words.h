// The words a room hides: every letter of such a word becomes an asterisk in chat, in the
// guesses of the feed and in room names. Whole words are compared after case folding, so that
// "Class" keeps its letters; an entry that ends in * also hides the longer words it begins.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pendrix {

class HiddenWords {
  public:
    // The list's text: one word a line, # starts a comment line.
    explicit HiddenWords(std::string_view list);
    // The list that comes with the game (assets/words/hidden_words.txt).
    static const HiddenWords& Shipped();

    std::string Mask(std::string_view text) const;
    size_t size() const { return whole_.size() + prefixes_.size(); }

  private:
    bool Hides(const std::string& foldedWord) const;
    std::unordered_set<std::string> whole_;
    std::vector<std::string> prefixes_;
};

// Mask(text) with the shipped list.
std::string HideWords(std::string_view text);

}  // namespace pendrix
