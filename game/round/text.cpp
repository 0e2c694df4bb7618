/*
 * Walks UTF-8 text one character at a time to turn a word into its underscore hint, and leaves
 * length and case folding to the shared text helpers.
 */
#include "round/text.h"

#include "text/unicode.h"

namespace pendrix {

namespace {

template <class Fn>
void ForEachUnit(std::string_view s, Fn&& fn) {
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        size_t used = text::DecodeUtf8(s, i, &cp);
        if (used == 0) {
            // An undecodable byte is passed on alone and the index still moves by one, so the walk
            // ends on malformed input too.
            fn(std::string_view(s.data() + i, 1), char32_t{0xFFFD}, false);
            ++i;
        } else {
            fn(std::string_view(s.data() + i, used), cp, true);
            i += used;
        }
    }
}

}  // namespace

size_t Utf16Length(std::string_view utf8) {
    return text::Utf16Length(utf8);
}

bool GuessMatches(std::string_view guess, std::string_view word) {
    return text::FoldCase(guess) == text::FoldCase(word);
}

std::string BuildHint(std::string_view word, int* letters) {
    std::string hint;
    int count = 0;
    ForEachUnit(word, [&](std::string_view bytes, char32_t cp, bool valid) {
        // Invalid bytes switch on 0, so they take the default branch and become an underscore.
        switch (valid ? cp : 0) {
            case ' ':
            case '\'':
            case '!':
            case '?':
            case '/':
            case '_':
            case '-':
                hint += bytes;
                return;
            default:
                break;
        }
        // An emoji such as U+1F600 takes two UTF-16 units and so adds two underscores.
        int units = (valid && cp >= 0x10000) ? 2 : 1;
        hint.append(static_cast<size_t>(units), '_');
        count += units;
    });
    if (letters) *letters = count;
    return hint;
}

}  // namespace pendrix
