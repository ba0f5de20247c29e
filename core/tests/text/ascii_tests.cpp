#include "text/ascii.h"
#include "text_case.h"

#include <gtest/gtest.h>
#include <string>

namespace playtally {
namespace {

// Every byte: A-Z and a-z trade places, nothing else changes, whatever the locale.
TEST(Ascii, case_folding_moves_only_ascii_letters) {
    for (int byte = 0; byte < 256; ++byte) {
        const auto c = static_cast<char>(byte);
        const bool upper = byte >= 'A' && byte <= 'Z';
        const bool lower = byte >= 'a' && byte <= 'z';
        SCOPED_TRACE(byte);
        EXPECT_EQ(asciiLower(c), upper ? static_cast<char>(byte + ('a' - 'A')) : c);
        EXPECT_EQ(asciiUpper(c), lower ? static_cast<char>(byte - ('a' - 'A')) : c);
        EXPECT_EQ(isAsciiLetter(c), upper || lower);
        EXPECT_EQ(isAsciiDigit(c), byte >= '0' && byte <= '9');
    }
}

class AsciiLowered : public testing::TestWithParam<TextCase> {};

TEST_P(AsciiLowered, lowers_a_to_z_and_keeps_every_other_byte) {
    EXPECT_EQ(asciiLowered(GetParam().input), GetParam().expected);
    EXPECT_TRUE(equalsIgnoringAsciiCase(GetParam().input, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiLowered,
    testing::Values(TextCase{"empty", "", ""},
                    TextCase{"header_name", "Content-Type", "content-type"},
                    TextCase{"edges_of_the_alphabet", "AZaz@[`{", "azaz@[`{"},
                    TextCase{"utf8_letters_kept", "\xC3\x84RGER \xC3\xA4", "\xC3\x84rger \xC3\xA4"},
                    TextCase{"nul_kept", std::string_view("A\0B", 3), std::string_view("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ascii, comparison_ignores_only_ascii_case_and_needs_equal_lengths) {
    EXPECT_TRUE(equalsIgnoringAsciiCase("Steam.EXE", "steam.exe"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("abc", "abcd"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("a-b", "a_b"));
}

TEST(Ascii, suffix_comparison_ignores_only_ascii_case) {
    EXPECT_TRUE(endsWithIgnoringAsciiCase("C:\\Games\\Hades.EXE", ".exe"));
    EXPECT_TRUE(endsWithIgnoringAsciiCase(".exe", ".EXE"));
    EXPECT_FALSE(endsWithIgnoringAsciiCase("exe", ".exe"));
    EXPECT_FALSE(endsWithIgnoringAsciiCase("hades.exe.txt", ".exe"));
    EXPECT_FALSE(endsWithIgnoringAsciiCase("hades.\xC3\x89XE", ".\xC3\xA9xe"));
}

TEST(Ascii, all_digits_holds_for_digits_alone) {
    EXPECT_TRUE(allAsciiDigits("0123456789"));
    EXPECT_TRUE(allAsciiDigits(""));
    EXPECT_FALSE(allAsciiDigits("12a"));
    EXPECT_FALSE(allAsciiDigits("\xD9\xA1")); // ARABIC-INDIC DIGIT ONE
}

} // namespace
} // namespace playtally
