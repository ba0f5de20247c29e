#pragma once
// Byte-wise ASCII rules for names that formats define in ASCII terms (file names, registry value
// names, keys of launcher files), where Unicode case rules would be wrong.

#include <algorithm>
#include <string_view>

namespace playtally {

inline char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when A-Z count as a-z; every other byte must match and the lengths must be equal.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// True when every byte is 0-9; an empty text passes, so callers that need a number check that
// it is non-empty.
inline bool allAsciiDigits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace playtally
