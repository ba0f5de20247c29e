#pragma once
// Unicode rules that must give the same answer on every platform, so they come from tables
// generated from the Unicode Character Database rather than from the C library's locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace playtally {

// The White_Space property.
bool isWhiteSpace(char32_t codePoint);

// Default full lower-case conversion of a whole string (SpecialCasing included, final sigma rule
// applied, no language-specific rules). Ill-formed input comes out as U+FFFD.
std::string toLowerUnicode(std::string_view utf8);

// `text` without leading and trailing White_Space characters; a view into `text`.
std::string_view trimWhiteSpace(std::string_view text);

// The first `count` code points of `text` (all of it when shorter), as well-formed UTF-8: each
// ill-formed subsequence counts as one character and comes out as U+FFFD.
std::string firstChars(std::string_view text, std::size_t count);

} // namespace playtally
