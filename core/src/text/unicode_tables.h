#pragma once
// Tables generated at build time from the Unicode Character Database (gen_unicode_tables.py).
// Every table is sorted by its first column so that lookups can binary-search it.

#include <cstdint>
#include <span>

namespace playtally::unicode_tables {

// Code points first..last inclusive.
struct Range {
    char32_t first;
    char32_t last;
};

// Every `stride`-th code point from first to last maps to itself + delta.
struct LowerRun {
    char32_t first;
    char32_t last;
    std::uint8_t stride;
    std::int32_t delta;
};

// A lower-case mapping to more than one code point (or one that overrides the simple mapping).
struct SpecialLower {
    char32_t codePoint;
    std::uint8_t length;
    char32_t mapped[3];
};

// The lower case of a code point at the end of a word.
struct FinalSigmaLower {
    char32_t codePoint;
    char32_t mapped;
};

extern const std::span<const Range> kWhiteSpace;
extern const std::span<const Range> kCased;
extern const std::span<const Range> kCaseIgnorable;
extern const std::span<const LowerRun> kLowerRuns;
extern const std::span<const SpecialLower> kSpecialLower;
extern const std::span<const FinalSigmaLower> kFinalSigma;

} // namespace playtally::unicode_tables
