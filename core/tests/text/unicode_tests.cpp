#include "text/unicode.h"
#include "text_case.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace playtally {
namespace {

TEST(WhiteSpace, follows_the_unicode_property_not_the_c_locale) {
    for (char32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u,
                       0x200Au, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u})
        EXPECT_TRUE(isWhiteSpace(c)) << std::hex << static_cast<std::uint32_t>(c);
    // Zero-width space, Mongolian vowel separator and the byte-order mark look blank but are not.
    for (char32_t c :
         {0x00u, 0x08u, 0x0Eu, 0x1Fu, 0x21u, 0x84u, 0x200Bu, 0x180Eu, 0xFEFFu, 0x10FFFFu})
        EXPECT_FALSE(isWhiteSpace(c)) << std::hex << static_cast<std::uint32_t>(c);
}

class ToLower : public testing::TestWithParam<TextCase> {};

TEST_P(ToLower, applies_default_full_lower_case_mapping) {
    EXPECT_EQ(toLowerUnicode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToLower,
    testing::Values(
        TextCase{"ascii", "Hello WORLD 123 \\/:", "hello world 123 \\/:"},
        TextCase{"ascii_letter_boundaries", "@AZ[`az{\x7F", "@az[`az{\x7F"},
        TextCase{"latin1", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
        TextCase{"alternating_block", "\xC4\x80\xC4\x81\xC4\x82", "\xC4\x81\xC4\x81\xC4\x83"},
        TextCase{"roman_numeral_eight", "\xE2\x85\xA7", "\xE2\x85\xB7"},
        TextCase{"capital_dotted_i_gains_combining_dot", "\xC4\xB0", "i\xCC\x87"},
        TextCase{"dotless_i_unchanged", "\xC4\xB1", "\xC4\xB1"},
        TextCase{"titlecase_digraph", "\xC7\x85\xC7\x84", "\xC7\x86\xC7\x86"},
        TextCase{"capital_sharp_s", "\xE1\xBA\x9E", "\xC3\x9F"},
        TextCase{"kelvin_and_ohm_signs", "\xE2\x84\xAA\xE2\x84\xA6", "k\xCF\x89"},
        TextCase{"cyrillic", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
                 "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        TextCase{"fullwidth", "\xEF\xBC\xA1\xEF\xBC\xBA", "\xEF\xBD\x81\xEF\xBD\x9A"},
        TextCase{"deseret_outside_bmp", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        TextCase{"cjk_unchanged", "\xE6\xB8\xB8\xE6\x88\x8F", "\xE6\xB8\xB8\xE6\x88\x8F"},
        // Greek capital sigma: final form at the end of a word, ordinary form elsewhere.
        TextCase{"word_ending_sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
                 "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        TextCase{"sigma_alone", "\xCE\xA3", "\xCF\x83"},
        TextCase{"sigma_starting_word", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
        TextCase{"sigma_inside_word", "\xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x83\xCE\xB1"},
        TextCase{"sigma_before_space", "\xCE\x91\xCE\xA3 \xCE\x92", "\xCE\xB1\xCF\x82 \xCE\xB2"},
        TextCase{"sigma_before_backslash", "\xCE\x91\xCE\xA3\\x", "\xCE\xB1\xCF\x82\\x"},
        TextCase{"sigma_after_digit", "1\xCE\xA3", "1\xCF\x83"},
        TextCase{"sigma_after_apostrophe_after_letter", "\xCE\x91'\xCE\xA3", "\xCE\xB1'\xCF\x82"},
        TextCase{"sigma_then_combining_mark_at_end", "\xCE\x91\xCE\xA3\xCC\x81",
                 "\xCE\xB1\xCF\x82\xCC\x81"},
        TextCase{"sigma_then_apostrophe_then_letter", "\xCE\x91\xCE\xA3'\xCE\x92",
                 "\xCE\xB1\xCF\x83'\xCE\xB2"},
        // U+02B0 is both cased and case-ignorable; the standard's context rule lets it count
        // as the cased letter before the sigma.
        TextCase{"sigma_after_modifier_letter_that_is_cased", "\xCA\xB0\xCE\xA3",
                 "\xCA\xB0\xCF\x82"},
        TextCase{"small_sigma_never_changes", "\xCE\xB1\xCF\x83", "\xCE\xB1\xCF\x83"},
        TextCase{"ill_formed_bytes_become_replacement",
                 "A\xFF"
                 "B\xE2\x82",
                 "a\xEF\xBF\xBD"
                 "b\xEF\xBF\xBD"},
        TextCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class Trim : public testing::TestWithParam<TextCase> {};

TEST_P(Trim, removes_white_space_at_both_ends_only) {
    EXPECT_EQ(trimWhiteSpace(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trim,
                         testing::Values(TextCase{"ascii", " \t a b \r\n", "a b"},
                                         TextCase{"unicode_spaces",
                                                  "\xE3\x80\x80"
                                                  "a\xC2\xA0"
                                                  "b\xC2\x85",
                                                  "a\xC2\xA0"
                                                  "b"},
                                         TextCase{"only_space", " \xE3\x80\x80\t", ""},
                                         TextCase{"empty", "", ""},
                                         TextCase{"zero_width_space_kept",
                                                  "\xE2\x80\x8Bx\xE2\x80\x8B",
                                                  "\xE2\x80\x8Bx\xE2\x80\x8B"},
                                         TextCase{"ill_formed_bytes_kept", " \xFF ", "\xFF"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FirstCharsCase {
    const char* name;
    std::string_view input;
    std::size_t count;
    std::string_view expected;
};

class FirstChars : public testing::TestWithParam<FirstCharsCase> {};

TEST_P(FirstChars, counts_code_points_not_bytes) {
    EXPECT_EQ(firstChars(GetParam().input, GetParam().count), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstChars,
                         testing::Values(FirstCharsCase{"ascii", "abcdef", 3, "abc"},
                                         FirstCharsCase{"accents", "h\xC3\xA9llo", 2, "h\xC3\xA9"},
                                         FirstCharsCase{"emoji_is_one_character",
                                                        "\xF0\x9F\x98\x80"
                                                        "ab",
                                                        2,
                                                        "\xF0\x9F\x98\x80"
                                                        "a"},
                                         FirstCharsCase{"shorter_than_count", "ab", 80, "ab"},
                                         FirstCharsCase{"zero", "abc", 0, ""},
                                         FirstCharsCase{"ill_formed_counts_once",
                                                        "\xE2\x82"
                                                        "AB",
                                                        2,
                                                        "\xEF\xBF\xBD"
                                                        "A"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally
