#include "text/utf.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace playtally {
namespace {

std::vector<char32_t> decodeAll(std::string_view bytes) {
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (pos < bytes.size())
        out.push_back(decodeUtf8At(bytes, pos));
    return out;
}

// U+FFFD, short so that the tables below read as the bytes they decode.
constexpr char32_t bad = kReplacementChar;

struct DecodeCase {
    const char* name;
    std::string_view bytes;
    std::vector<char32_t> expected;
};

class Utf8Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, gives_code_points_and_one_replacement_per_maximal_ill_formed_subpart) {
    EXPECT_EQ(decodeAll(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    testing::Values(DecodeCase{"ascii", "Az~", {U'A', U'z', U'~'}},
                    DecodeCase{"nul_is_a_character", std::string_view("a\0b", 3), {U'a', 0, U'b'}},
                    DecodeCase{"two_three_four_bytes",
                               "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                               {0xE9, 0x20AC, 0x1F600}},
                    DecodeCase{"largest_scalar", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
                    DecodeCase{"overlong_two_byte_lead", "\xC0\x80", {bad, bad}},
                    DecodeCase{"overlong_three_byte", "\xE0\x80\x80", {bad, bad, bad}},
                    DecodeCase{"encoded_surrogate", "\xED\xA0\x80", {bad, bad, bad}},
                    DecodeCase{"above_u10ffff", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
                    DecodeCase{"lead_f5_and_ff", "\xF5\xFF", {bad, bad}},
                    DecodeCase{"lone_continuation", "\x80\xBF", {bad, bad}},
                    DecodeCase{"truncated_three_byte_at_end", "\xE2\x82", {bad}},
                    DecodeCase{"truncated_four_byte_at_end", "\xF0\x9F\x98", {bad}},
                    DecodeCase{"truncated_then_ascii",
                               "\xE2\x82"
                               "A",
                               {bad, U'A'}},
                    // The example the Unicode standard gives for U+FFFD substitution.
                    DecodeCase{"standard_example",
                               "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                               {U'a', bad, bad, bad, U'b', bad, U'c', bad, bad, U'd'}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, every_short_byte_sequence_decodes_within_bounds_to_valid_text) {
    // Bytes at every boundary the decoder distinguishes.
    constexpr std::array<unsigned char, 22> interesting{
        0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
        0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::string bytes(4, '\0');
    for (unsigned char a : interesting)
        for (unsigned char b : interesting)
            for (unsigned char c : interesting)
                for (unsigned char d : interesting) {
                    bytes = {char(a), char(b), char(c), char(d)};
                    std::size_t pos = 0;
                    while (pos < bytes.size()) {
                        const std::size_t before = pos;
                        decodeUtf8At(bytes, pos);
                        ASSERT_GT(pos, before);
                        ASSERT_LE(pos, bytes.size());
                    }
                    const std::string repaired = toValidUtf8(bytes);
                    ASSERT_TRUE(isValidUtf8(repaired));
                    if (isValidUtf8(bytes)) {
                        ASSERT_EQ(repaired, bytes);
                    }
                }
}

TEST(Utf8, validity_distinguishes_real_replacement_character_from_bad_bytes) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("\xEF\xBF\xBD"));
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("caf\xE9"));
    EXPECT_FALSE(isValidUtf8("\xEF\xBF"));
    EXPECT_FALSE(isValidUtf8("\xF0\x90\x80"));
    EXPECT_EQ(toValidUtf8("caf\xE9!"), "caf\xEF\xBF\xBD!");
}

TEST(Utf8, encoding_round_trips_boundaries_and_replaces_non_scalars) {
    for (char32_t c :
         {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string out;
        appendUtf8(out, c);
        std::size_t pos = 0;
        EXPECT_EQ(decodeUtf8At(out, pos), c);
        EXPECT_EQ(pos, out.size());
    }
    for (char32_t bad : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        std::string out;
        appendUtf8(out, bad);
        EXPECT_EQ(out, "\xEF\xBF\xBD") << std::hex << static_cast<std::uint32_t>(bad);
    }
}

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

class Utf16FromUnits : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16FromUnits, decodes_and_replaces_unpaired_surrogates) {
    EXPECT_EQ(fromUtf16(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16FromUnits,
    testing::Values(
        Utf16Case{"plain", u"C:\\Spiele\\\u00C4", "C:\\Spiele\\\xC3\x84"},
        Utf16Case{"pair", u"\U0001F600!", "\xF0\x9F\x98\x80!"},
        Utf16Case{"high_at_end", std::u16string{u'a', char16_t(0xD83D)}, "a\xEF\xBF\xBD"},
        Utf16Case{"lone_low", std::u16string{char16_t(0xDE00), u'b'},
                  "\xEF\xBF\xBD"
                  "b"},
        Utf16Case{"reversed_pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
                  "\xEF\xBF\xBD\xEF\xBF\xBD"},
        Utf16Case{"high_then_ascii", std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16, encodes_supplementary_characters_as_pairs_and_bad_utf8_as_replacement) {
    EXPECT_EQ(toUtf16("a\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u16string{u'a', char16_t(0x20AC), char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_EQ(toUtf16("x\xC0y"), (std::u16string{u'x', char16_t(0xFFFD), u'y'}));
    EXPECT_EQ(toUtf16(std::string_view("\0", 1)), std::u16string(1, u'\0'));
}

} // namespace
} // namespace playtally
