// Text rules of the round: lengths in 16-bit units, the case-blind comparison of a guess, and the
// hint that shows a word's shape without its letters. Text is UTF-8; bytes that are not valid
// UTF-8 count as one unit each and are compared as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pendrix {

// Length in UTF-16 code units (a character outside the basic plane counts two).
size_t Utf16Length(std::string_view utf8);

// Equal after full Unicode case folding of both; nothing else is normalised (blanks,
// punctuation, accents count).
bool GuessMatches(std::string_view guess, std::string_view word);

// One "_" per character (16-bit unit) except blank ' ! ? / _ -, which show as themselves;
// *letters receives the number of underscores that stand for letters.
std::string BuildHint(std::string_view word, int* letters);

}  // namespace pendrix
