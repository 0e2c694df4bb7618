// Which pictures of the colour emoji font show each word of the game. An entry is the word and
// its emoji; a few emoji side by side are parted by a blank. A "~" in front marks a best attempt:
// a picture that only hints at the word (a brand by what it sells, a famous person by what they
// are known for), which a bot draws only when none of its four words has a real picture.
#pragma once

#include <span>
#include <string_view>

namespace pendrix::bot {

struct EmojiWord {
    std::string_view word;
    std::string_view emoji;
};

std::span<const EmojiWord> EmojiWords();

}  // namespace pendrix::bot
