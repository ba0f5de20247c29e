#include "registry_contract.h"
#include "system/fake_registry.h"
#include "system/registry.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

using namespace std::literals;

std::vector<std::uint8_t> bytes(std::u16string_view units) {
    std::vector<std::uint8_t> out;
    for (char16_t unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

struct TextCase {
    const char* name;
    RegistryValue value;
    std::optional<std::string> expected;
};

class RegistryValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RegistryValueText, decodes_string_types_only) {
    EXPECT_EQ(registryValueText(GetParam().value), GetParam().expected);
}

std::vector<std::uint8_t> withStrayByte(std::u16string_view units) {
    std::vector<std::uint8_t> out = bytes(units);
    out.push_back('x');
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryValueText,
    ::testing::Values(
        TextCase{"string_with_terminator",
                 {registry_type::string, bytes(u"C:\\Steam\0"sv)},
                 "C:\\Steam"},
        TextCase{"string_without_terminator",
                 {registry_type::string, bytes(u"C:\\Steam"sv)},
                 "C:\\Steam"},
        TextCase{"every_trailing_nul_dropped", {registry_type::string, bytes(u"x\0\0\0"sv)}, "x"},
        TextCase{"inner_nul_of_plain_string_kept",
                 {registry_type::string, bytes(u"a\0b\0"sv)},
                 std::string("a\0b", 3)},
        TextCase{"expandable_left_unexpanded",
                 {registry_type::expandString, bytes(u"%ProgramFiles%\\Steam\0"sv)},
                 "%ProgramFiles%\\Steam"},
        TextCase{"multi_string_separators_become_line_feeds",
                 {registry_type::multiString, bytes(u"a\0\0b\0c\0\0"sv)},
                 "a\n\nb\nc"},
        TextCase{"empty_data", {registry_type::string, {}}, ""},
        TextCase{"only_nuls", {registry_type::multiString, bytes(u"\0\0"sv)}, ""},
        TextCase{
            "non_bmp_pair", {registry_type::string, bytes(u"\U0001F600\0"sv)}, "\xF0\x9F\x98\x80"},
        TextCase{"unpaired_surrogates_replaced",
                 {registry_type::string, bytes(u"\xDC00x\xD800"sv)},
                 "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        TextCase{"stray_odd_byte_ignored", {registry_type::string, withStrayByte(u"ab"sv)}, "ab"},
        TextCase{"dword_is_not_text", {registry_type::dword, {1, 0, 0, 0}}, std::nullopt},
        TextCase{"binary_is_not_text", {registry_type::binary, bytes(u"text"sv)}, std::nullopt},
        TextCase{"unknown_type_is_not_text", {11, bytes(u"text"sv)}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryStringData, is_little_endian_utf16_with_terminating_nul) {
    EXPECT_EQ(registryStringData("A\xC3\xA9"), (std::vector<std::uint8_t>{'A', 0, 0xE9, 0, 0, 0}));
    EXPECT_EQ(registryStringData(""), (std::vector<std::uint8_t>{0, 0}));
}

class FakeHarness final : public RegistryHarness {
public:
    Registry& registry() override { return fake_; }
    std::string base() override { return "Software\\PlaytallyTests"; }
    void seed(std::string_view path, std::string_view name, const RegistryValue& value) override {
        fake_.setValue(RegistryRoot::currentUser, base() + "\\" + std::string(path), name, value);
    }

private:
    FakeRegistry fake_;
};

INSTANTIATE_TEST_SUITE_P(Fake, RegistryContract,
                         ::testing::Values(RegistryImplementation{
                             "fake", [] { return std::make_unique<FakeHarness>(); }}),
                         registryImplementationName);

} // namespace
} // namespace playtally
