// Text rules of the round: lengths in 16-bit units, the case-blind comparison of a guess, how
// near a wrong guess came, and the hint that shows a word's shape without its letters. Text is
// UTF-8; bytes that are not valid UTF-8 count as one unit each and are compared as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pendrix {

// Length in UTF-16 code units (a character outside the basic plane counts two).
size_t Utf16Length(std::string_view utf8);

// White space trimmed from both ends and every inner run of it made one blank (phone keyboards
// add a blank after a word, and a double one between words).
std::string SqueezeBlanks(std::string_view text);

// Equal after squeezing blanks and full Unicode case folding of both; nothing else is
// normalised (punctuation and accents count).
bool GuessMatches(std::string_view guess, std::string_view word);

// A wrong guess one edit from the word after squeezing and folding: one character wrong,
// missing or extra, or two neighbours swapped. Equal texts are not close.
bool GuessIsClose(std::string_view guess, std::string_view word);

// The word appears in the guess (squeezed and folded), alone or inside a longer text.
bool GuessContainsWord(std::string_view guess, std::string_view word);

// One "_" per character (16-bit unit) except blank ' ! ? / _ -, which show as themselves;
// *letters receives the number of underscores that stand for letters.
std::string BuildHint(std::string_view word, int* letters);

// The same hint with `reveal` of the hidden characters shown as themselves (the room option
// "Letter hints"), always the same ones for a word; *letters as BuildHint.
std::string BuildHintWithLetters(std::string_view word, int reveal, int* letters);

// How many characters a hint of `letters` shows at `counter` seconds left of `drawingTime`:
// none in the first half of the turn, then one at a time spread evenly over the second half, at
// most half of them, the last with a stretch of the turn still to go.
int LettersToReveal(int drawingTime, int counter, int letters);

}  // namespace pendrix
