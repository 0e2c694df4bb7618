/*
 * Masks hidden words in a text. The constructor sorts the list's entries into whole words and
 * prefixes, both case-folded; Mask cuts the input into words, folds each one and asks Hides, while
 * everything between words is copied unchanged.
 */
#include "chat/hidden_words.h"

#include "chat/hidden_words_list.h"
#include "text/unicode.h"

namespace pendrix {

namespace {

// Letters and digits of any script make words; blanks, ASCII punctuation and symbols end them.
bool IsWordChar(char32_t cp) {
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    // Outside ASCII, only the no-break space, the ideographic space and U+2000 to U+206F, which
    // holds spaces and punctuation, end a word.
    return cp != 0xA0 && cp != 0x3000 && !(cp >= 0x2000 && cp <= 0x206F);
}

std::string Trimmed(std::string_view line) {
    size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = line.find_last_not_of(" \t\r");
    return std::string(line.substr(b, e - b + 1));
}

}  // namespace

HiddenWords::HiddenWords(std::string_view list) {
    while (!list.empty()) {
        size_t end = list.find('\n');
        std::string line = Trimmed(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (line.empty() || line[0] == '#') continue;
        bool prefix = line.back() == '*';
        if (prefix) line.pop_back();
        // A lone * leaves an empty prefix, which would match every word.
        if (line.empty()) continue;
        std::string folded = text::FoldCase(line);
        if (prefix)
            prefixes_.push_back(folded);
        else
            whole_.insert(folded);
    }
}

const HiddenWords& HiddenWords::Shipped() {
    static const HiddenWords shipped(kShippedHiddenWords);
    return shipped;
}

bool HiddenWords::Hides(const std::string& foldedWord) const {
    // A set lookup settles whole words; prefixes are tried one by one, and a word shorter than the
    // prefix does not match it.
    if (whole_.count(foldedWord)) return true;
    for (const std::string& p : prefixes_)
        if (foldedWord.compare(0, p.size(), p) == 0) return true;
    return false;
}

std::string HiddenWords::Mask(std::string_view input) const {
    std::string out;
    out.reserve(input.size());
    size_t i = 0;
    while (i < input.size()) {
        char32_t cp = 0;
        size_t used = text::DecodeUtf8(input, i, &cp);
        if (used == 0 || !IsWordChar(cp)) {
            // An undecodable byte is copied alone, so the loop moves on and the output keeps it.
            out += input.substr(i, used == 0 ? 1 : used);
            i += used == 0 ? 1 : used;
            continue;
        }
        size_t start = i, letters = 0;
        while (i < input.size() && (used = text::DecodeUtf8(input, i, &cp)) != 0 &&
               IsWordChar(cp)) {
            i += used;
            // Counts code points, not bytes, so a two-byte letter becomes one asterisk.
            ++letters;
        }
        std::string_view word = input.substr(start, i - start);
        if (Hides(text::FoldCase(word)))
            out.append(letters, '*');
        else
            out += word;
    }
    return out;
}

std::string HideWords(std::string_view text) {
    return HiddenWords::Shipped().Mask(text);
}

}  // namespace pendrix
