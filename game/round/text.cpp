/*
 * Compares guesses with the word and builds the hint that hides it. ForEachUnit cuts text into
 * characters for the other steps and passes broken bytes on singly, so malformed input is still
 * handled. The guess checks squeeze blanks and then fold case on both sides before they compare.
 * BuildHintWithLetters covers the word except for a given number of letters, and LettersToReveal
 * derives such a number from the clock.
 */
#include "round/text.h"

#include <algorithm>
#include <vector>

#include "text/unicode.h"

namespace pendrix {

namespace {

// Each byte of `s` reaches `fn` exactly once and in order, so joining the pieces gives `s` back. A
// failed decode still moves on by one byte, which keeps the loop from standing still.
template <class Fn>
void ForEachUnit(std::string_view s, Fn&& fn) {
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        size_t used = text::DecodeUtf8(s, i, &cp);
        if (used == 0) {
            fn(std::string_view(s.data() + i, 1), char32_t{0xFFFD}, false);
            ++i;
        } else {
            fn(std::string_view(s.data() + i, used), cp, true);
            i += used;
        }
    }
}

// Code points of the squeezed, folded text; an invalid byte stands as U+FFFD plus its value,
// so that two different bytes stay different.
std::vector<char32_t> FoldedPoints(std::string_view text) {
    std::string folded = text::FoldCase(SqueezeBlanks(text));
    std::vector<char32_t> out;
    ForEachUnit(folded, [&](std::string_view bytes, char32_t cp, bool valid) {
        // 0x110000 lies just past the last code point, 0x10FFFF, so a broken byte never equals a
        // real character: 0xFF becomes 0x1100FF.
        out.push_back(valid ? cp : 0x110000 + static_cast<unsigned char>(bytes[0]));
    });
    return out;
}

}  // namespace

std::string SqueezeBlanks(std::string_view text) {
    std::string out;
    bool pending = false;
    ForEachUnit(text, [&](std::string_view bytes, char32_t cp, bool valid) {
        if (valid && text::IsWhiteSpace(cp)) {
            // A blank is only remembered here and written once a visible character follows, which
            // drops leading and trailing ones: "  ice   cream " becomes "ice cream".
            pending = !out.empty();
            return;
        }
        if (pending) out += ' ';
        pending = false;
        out += bytes;
    });
    return out;
}

bool GuessIsClose(std::string_view guess, std::string_view word) {
    std::vector<char32_t> a = FoldedPoints(guess), b = FoldedPoints(word);
    // Equal texts are a match, not a near miss. Ruling them out also guarantees a differing
    // position below n when the lengths agree, which the iterator sums further down rely on.
    if (a == b || a.empty() || b.empty()) return false;
    // With the shorter text in `a`, the unsigned m - n cannot wrap.
    if (a.size() > b.size()) std::swap(a, b);
    size_t n = a.size(), m = b.size();
    if (m - n > 1) return false;
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    if (n == m) {
        // One substitution, or two neighbours swapped.
        if (i + 1 < n && a[i] == b[i + 1] && a[i + 1] == b[i] &&
            std::equal(a.begin() + i + 2, a.end(), b.begin() + i + 2))
            return true;
        return std::equal(a.begin() + i + 1, a.end(), b.begin() + i + 1);
    }
    // One character more in the longer text.
    return std::equal(a.begin() + i, a.end(), b.begin() + i + 1);
}

bool GuessContainsWord(std::string_view guess, std::string_view word) {
    std::string g = text::FoldCase(SqueezeBlanks(guess));
    std::string w = text::FoldCase(SqueezeBlanks(word));
    // Finds the word inside longer ones too, as "apple" in "pineapple". An empty word would be
    // found in any guess, hence the first test.
    return !w.empty() && g.find(w) != std::string::npos;
}

size_t Utf16Length(std::string_view utf8) {
    return text::Utf16Length(utf8);
}

bool GuessMatches(std::string_view guess, std::string_view word) {
    return text::FoldCase(SqueezeBlanks(guess)) == text::FoldCase(SqueezeBlanks(word));
}

namespace {

bool ShownInHint(char32_t cp, bool valid) {
    if (!valid) return false;
    switch (cp) {
        case ' ':
        case '\'':
        case '!':
        case '?':
        case '/':
        case '_':
        case '-':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string BuildHint(std::string_view word, int* letters) {
    return BuildHintWithLetters(word, 0, letters);
}

std::string BuildHintWithLetters(std::string_view word, int reveal, int* letters) {
    // The characters the hint hides, in the order they are revealed: a shuffle seeded by the
    // word itself, so that every client reveals the same ones.
    std::vector<size_t> hidden;
    size_t index = 0;
    ForEachUnit(word, [&](std::string_view, char32_t cp, bool valid) {
        if (!ShownInHint(cp, valid)) hidden.push_back(index);
        ++index;
    });
    uint32_t seed = 2166136261u;
    for (unsigned char c : word)
        seed = (seed ^ c) * 16777619u;
    // Swaps from the back with a partner at or before each position. The shift discards the low
    // bits, which repeat soonest in this kind of generator.
    for (size_t i = hidden.size(); i > 1; --i) {
        seed = seed * 1664525u + 1013904223u;
        std::swap(hidden[i - 1], hidden[(seed >> 8) % i]);
    }
    // A negative `reveal` opens nothing and a large one everything. The shuffle does not depend on
    // it, so going from 1 to 2 keeps the first letter open.
    size_t open = std::min(hidden.size(), static_cast<size_t>(std::max(0, reveal)));
    std::vector<size_t> revealed(hidden.begin(), hidden.begin() + static_cast<long>(open));
    std::string hint;
    int count = 0;
    index = 0;
    ForEachUnit(word, [&](std::string_view bytes, char32_t cp, bool valid) {
        bool shown = ShownInHint(cp, valid) ||
                     std::find(revealed.begin(), revealed.end(), index) != revealed.end();
        ++index;
        // Counts in UTF-16 units: a character from 0x10000 up takes two underscores and adds two
        // to `letters`. Revealed letters are counted as well, so the number stays the same as the
        // hint opens.
        int units = (valid && cp >= 0x10000) ? 2 : 1;
        if (!ShownInHint(cp, valid)) count += units;
        if (shown)
            hint += bytes;
        else
            hint.append(static_cast<size_t>(units), '_');
    });
    if (letters) *letters = count;
    return hint;
}

// Opens at most half the letters, spread over the second half of the turn. For 60 seconds and 7
// letters, `most` is 3 and `step` 7.5: counter 30 gives 0, 22 gives 1, 15 gives 2 and 7 gives 3.
// At 0 the division yields 4, which the cap holds at 3.
int LettersToReveal(int drawingTime, int counter, int letters) {
    int most = letters / 2;
    if (most <= 0 || drawingTime <= 0) return 0;
    double half = drawingTime / 2.0;
    double elapsed = drawingTime - counter;
    if (elapsed <= half) return 0;
    double step = half / (most + 1);
    return std::min(most, static_cast<int>((elapsed - half) / step));
}

}  // namespace pendrix
