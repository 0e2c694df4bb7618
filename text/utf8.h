// UTF-8 for the whole tree, without ICU: strict validation and decoding, counting, and cutting at
// a character boundary. The relay, the protocol and the platform code use it as much as the game.
//
// Threads: every function may be called from any thread at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pendrix::text {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// Decodes the code point at s[i]; returns the bytes it used, or 0 for an invalid sequence.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* out);
void AppendUtf8(std::string& out, char32_t cp);

// The bytes of the character at s[i]: its sequence's length, or 1 for a byte that does not
// start a valid sequence (0 at the end).
std::size_t Utf8CharBytes(std::string_view s, std::size_t i);

// Code points (a byte that is not valid UTF-8 counts one).
std::size_t CodePointCount(std::string_view s);

// Length in UTF-16 code units (a character outside the basic plane counts two; a byte that is
// not valid UTF-8 counts one).
std::size_t Utf16Length(std::string_view utf8);

// The longest prefix of at most maxBytes that does not cut a character in two.
std::string_view Utf8Prefix(std::string_view s, std::size_t maxBytes);

// Where the last character starts (0 for an empty text): what a backspace erases from.
std::size_t LastCharStart(std::string_view s);

}  // namespace pendrix::text
