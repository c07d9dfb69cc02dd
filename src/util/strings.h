// Small text helpers shared by every subsystem.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarvel::util {

// Removes white space from both ends: ASCII blanks, tabs and line breaks, and the other Unicode
// space characters (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000), read from UTF-8.
std::string_view TrimSpace(std::string_view text);

// ASCII-only case mapping; other bytes pass unchanged.
std::string ToLowerASCII(std::string_view text);
std::string ToUpperASCII(std::string_view text);

// ASCII case-insensitive equality.
bool EqualFoldASCII(std::string_view a, std::string_view b);

std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// Replaces every occurrence of `from` (non-empty) by `to`, left to right, without rescanning.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

// Decodes the UTF-8 sequence that starts at text[pos]: sets `rune` and returns the sequence's
// length, or returns 0 when the bytes there are not a well-formed sequence (overlong forms and
// surrogates included).
size_t DecodeRune(std::string_view text, size_t pos, char32_t& rune);

// Appends the UTF-8 form of `rune` (at most U+10FFFF).
void AppendUTF8(std::string& out, char32_t rune);

// Whether the bytes are well-formed UTF-8.
bool IsValidUTF8(std::string_view text);

// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string ToValidUTF8(std::string_view text);

}  // namespace zarvel::util

namespace zarvel::util {

// The text in double quotes with backslash escapes, as the %q verb writes it: \" \\ \n \t and the
// other C escapes, \xNN for other control bytes and for bytes that are not valid UTF-8, \uNNNN for
// C1 control characters; other characters unchanged.
std::string Quote(std::string_view text);

}  // namespace zarvel::util
