/*
 * Translates category names and difficulties, and parses the word file in one pass, giving each
 * word the category of the last header above it. Parsing is all or nothing: the first bad line
 * drops the words read so far and returns an error with its line number.
 */
#include "words.h"

#include "names.h"

namespace pendrix::api {

int CategoryId(std::string_view name) {
    for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
        if (kCategoryNames[i] == name) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string_view DifficultyName(int difficulty) {
    switch (difficulty) {
        case 1:
            return "Easy";
        case 2:
            return "Medium";
        case 3:
            return "Hard";
        // Covers 4 and also any number out of range.
        default:
            return "Expert";
    }
}

WordFile ParseWordFile(std::string_view text) {
    WordFile out;
    int category = 0;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        out.words.clear();
        out.error = "line " + std::to_string(lineNo) + ": " + why;
        return out;
    };
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the one an editor shows.
        ++lineNo;
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Accepts files with CRLF line ends; without this the \r would count as part of the
        // difficulty.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail("a category header ends with ]");
            // The length cannot underflow: a lone [ has already failed the check for ]. An empty
            // [] gives an empty name, which is unknown.
            category = CategoryId(line.substr(1, line.size() - 2));
            if (category == 0) return fail("unknown category");
            continue;
        }
        if (category == 0) return fail("a word before the first [Category] header");
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return fail("want WORD<TAB>DIFFICULTY");
        std::string_view word = line.substr(0, tab);
        // A second tab stays in level, makes it longer than one character and so fails the next
        // check.
        std::string_view level = line.substr(tab + 1);
        if (level.size() != 1 || level[0] < '0' + kMinDifficulty ||
            level[0] > '0' + kMaxDifficulty) {
            return fail("difficulty is a digit from 1 to 4");
        }
        if (word.empty() || word.size() > kMaxWordBytes || !IsPrintableText(word) ||
            word.front() == ' ' || word.back() == ' ') {
            return fail("a word is printable text of 1 to 64 bytes without outer blanks");
        }
        out.words.push_back({category, std::string(word), level[0] - '0'});
    }
    return out;
}

}  // namespace pendrix::api
