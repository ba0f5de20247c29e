#pragma once
// Byte-wise ASCII rules for names that formats define in ASCII terms (file names, registry value
// names, keys of launcher files, HTTP header names, pairing codes), where Unicode case rules
// would be wrong and the C library's would follow the locale.

#include <algorithm>
#include <string>
#include <string_view>

namespace playtally {

inline bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with A-Z as a-z and every other byte as it was.
inline std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), asciiLower);
    return lowered;
}

// Equal when A-Z count as a-z; every other byte must match and the lengths must be equal.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// True when `text` ends with `suffix`, A-Z counting as a-z.
inline bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// True when every byte is 0-9; an empty text passes, so callers that need a number check that
// it is non-empty.
inline bool allAsciiDigits(std::string_view text) {
    return std::ranges::all_of(text, isAsciiDigit);
}

} // namespace playtally
