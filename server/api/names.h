#pragma once
// Username rules of the service, from the shared Unicode rules (text/unicode.h).
//
// A name is 1 to 24 characters of letters, marks on a base, digits,
// punctuation, symbols and single inner spaces, with nothing invisible,
// unassigned, private, format or control. Names that read alike are one
// name, because players tell each other apart on the leaderboard by reading
// and a look-alike would let one player pass as another: "Bob", "bob",
// "ｂｏｂ", "Ьоb" (Cyrillic Ь and о) and "Вob" (Cyrillic В) are one name:
// a name is taken when any of its keys (text::LookAlikeKeys) is another
// name's. The account keeps the form it chose.
//
// A name stored before a rule was added keeps working for its owner: the
// owner may keep it (SetUsername, CheckIfUsernameIsValid) and score under
// it; nobody may take it anew.

#include <string>
#include <string_view>

#include "text/unicode.h"

namespace pendrix::api {

inline constexpr std::size_t kMaxUsernameChars = text::kMaxNameChars;

inline bool IsPrintableText(std::string_view text) {
    return text::IsPrintableText(text);
}
inline bool IsAcceptableUsername(std::string_view name) {
    return text::IsAcceptableName(name);
}
// What the game sends once it has trimmed what was typed: a name that only differs by white
// space at its ends is that name.
inline std::string TrimmedName(std::string_view name) {
    return std::string(text::TrimWhiteSpace(name));
}
inline std::string NameKey(std::string_view name) {
    return text::NameKey(name);
}

}  // namespace pendrix::api
