#pragma once
// UTF-8 is the program's text everywhere; these are the only conversions to and from it.
// Ill-formed input never fails: each maximal ill-formed subsequence becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace playtally {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Decodes the code point at `pos` and moves `pos` past it. Requires pos < text.size().
char32_t decodeUtf8At(std::string_view text, std::size_t& pos);

void appendUtf8(std::string& out, char32_t codePoint);

bool isValidUtf8(std::string_view text);

// `text` with every ill-formed subsequence replaced by U+FFFD; well-formed text is unchanged.
std::string toValidUtf8(std::string_view text);

// False when `utf16` holds an unpaired surrogate.
bool isValidUtf16(std::u16string_view utf16);

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

} // namespace playtally
