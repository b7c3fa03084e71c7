#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small text rules shared by the input checks. Texts are UTF-8.
namespace kelpo::core::text {

// The text without the characters of the Unicode White_Space property at either end
// (ASCII blanks, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). Inner white space is kept.
std::string_view trim(std::string_view value);

// Number of Unicode scalar values (characters, not bytes). Ill-formed UTF-8 counts as one
// character per maximal ill-formed subsequence, as a decoder would replace it.
std::size_t scalar_count(std::string_view value);

// The leading part of the text that holds at most `count` scalar values (counted as
// `scalar_count` counts them); the whole text when it is shorter. Never splits a character.
std::string_view first_scalars(std::string_view value, std::size_t count);

// Changes only the ASCII letters; every other byte stays as it is.
std::string ascii_upper(std::string_view value);
std::string ascii_lower(std::string_view value);

// Same length in bytes and the same bytes once ASCII A-Z are folded to a-z.
bool ascii_iequal(std::string_view a, std::string_view b);

// The value of an ASCII hex digit, either case; -1 for any other byte.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes with every "%" and two hex digits replaced by the byte they name; an escape that is
// incomplete or not hex stays as written. With `plus_as_space` (form encoding) "+" becomes a
// blank. The result need not be UTF-8.
std::string percent_decode(std::string_view text, bool plus_as_space);

}  // namespace kelpo::core::text
