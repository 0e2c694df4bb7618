// Unicode text for the game and its services, on ICU: full case folding, and the rules and the
// comparison key of player names. UTF-8 itself is text/utf8.h.
//
// Threads: every function may be called from any thread at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace pendrix::text {

// Full Unicode case folding (ß and SS fold alike, Σ ς σ alike). Bytes that are not valid UTF-8
// are kept as they are, so that two texts stay different unless they fold alike.
std::string FoldCase(std::string_view utf8);

// The text without the white space (Unicode's White_Space: tabs, line ends, U+00A0, U+3000,
// the typographic spaces…) at either end. Names typed into the game and names that reach the
// service are trimmed alike with this, so both judge the same name.
std::string_view TrimWhiteSpace(std::string_view utf8);
// One code point of Unicode's White_Space, the set that TrimWhiteSpace takes away.
bool IsWhiteSpace(char32_t cp);

// Valid UTF-8 without control, format, private-use, unassigned or non-characters: text that
// may be stored and shown.
bool IsPrintableText(std::string_view text);

// What a player name may be: 1 to kMaxNameChars code points of letters, marks (each after a
// base character, at most kMaxMarksPerBase on one), digits, punctuation, symbols and single
// inner spaces; at least one letter or digit; nothing invisible (default-ignorable characters,
// blank-looking fillers), unassigned, private, format or control.
inline constexpr std::size_t kMaxNameChars = 24;
inline constexpr int kMaxMarksPerBase = 2;
bool IsAcceptableName(std::string_view name);

// The key under which names are unique: NFKC case folding, then the confusable skeleton of
// Unicode's security mechanisms (UTS #39), folded again. Names that read alike share a key:
// letter case, compatibility forms (fullwidth, the Kelvin sign), composed and decomposed
// accents, and look-alike letters of other scripts (Cyrillic а, Greek ο, dotless ı).
std::string NameKey(std::string_view name);

// Every key under which a name must be unique. A name is taken when any of its keys is another
// name's key of the same kind. Folding first loses what capitals look like (Cyrillic В and
// Greek Β read as Latin B, their lower case в and β do not), so the skeleton is taken of the
// name as typed and of its capitals too:
//   folded    NameKey: the lower-case look of the name;
//   typed     the skeleton of the name as typed, its letter case kept ("Вob" reads "Bob");
//   capitals  the skeleton of the name in capitals ("Вob" and "bob" both read "BOB").
// Each kind is compared with its own kind only: a typed skeleton turns I into l, and
// compared with folded keys it would make "Ian" the name "Lan".
struct NameKeys {
    std::string folded;
    std::string typed;
    std::string capitals;
};
NameKeys LookAlikeKeys(std::string_view name);

}  // namespace pendrix::text
