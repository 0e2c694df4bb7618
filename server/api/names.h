#pragma once
// Username rules of the service.
//
// A name is 1 to 24 characters (code points) of valid UTF-8, printable: no
// control characters, no invisible format characters (zero-width, bidi
// overrides, byte-order marks), no private-use or non-characters, and no
// blank at either end. Letter case does not make a name different: "Bob"
// and "bob" are one name, because players tell each other apart on the
// leaderboard by reading, and two names that read the same would let one
// player pass as another. The account keeps the case it chose; only the
// uniqueness key (NameKey) is folded.

#include <optional>
#include <string>
#include <string_view>

namespace pendrix::api {

inline constexpr std::size_t kMaxUsernameChars = 24;

// Valid UTF-8 without control, format, private-use or non-characters.
bool IsPrintableText(std::string_view text);
bool IsAcceptableUsername(std::string_view name);
// The uniqueness key: simple lower-case folding of Latin, Greek and Cyrillic.
std::string NameKey(std::string_view name);

}  // namespace pendrix::api
