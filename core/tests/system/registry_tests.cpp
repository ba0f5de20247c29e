/*
 * Tests decoding with registryValueText, encoding with registryStringData, and the rules by which
 * enumerateByIndex stops walking. It also runs the RegistryContract suite against a FakeRegistry
 * through FakeHarness. Enumeration cases are scripted as runs of steps, so a test can show exactly
 * which run of failures ends a walk.
 */
#include "registry_contract.h"
#include "system/fake_registry.h"
#include "system/registry.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

using namespace std::literals;

// Turns UTF-16 units into data, low byte first.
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

// Only the three string types decode; the others give std::nullopt.
TEST_P(RegistryValueText, decodes_string_types_only) {
    EXPECT_EQ(registryValueText(GetParam().value), GetParam().expected);
}

// Makes the byte count odd, so one byte is left without a partner.
std::vector<std::uint8_t> withStrayByte(std::u16string_view units) {
    std::vector<std::uint8_t> out = bytes(units);
    out.push_back('x');
    return out;
}

// Trailing NULs are dropped but inner ones kept in a plain string. In a multi-string each
// separator becomes a line feed, so "a\0\0b" gives "a", an empty line, then "b". Unpaired
// surrogates are replaced and a stray odd byte is ignored.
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

// "A" gives 0x41 0x00, the two-byte UTF-8 sequence becomes one UTF-16 unit, and a NUL unit always
// ends the data; the empty string gives only that terminator.
TEST(RegistryStringData, is_little_endian_utf16_with_terminating_nul) {
    EXPECT_EQ(registryStringData("A\xC3\xA9"), (std::vector<std::uint8_t>{'A', 0, 0xE9, 0, 0, 0}));
    EXPECT_EQ(registryStringData(""), (std::vector<std::uint8_t>{0, 0}));
}

// An enumeration given as runs of steps; past the last run every index fails, as in a key
// deleted while it is enumerated.
struct EnumerationCase {
    const char* name;
    // Pairs of (count, step), expanded in order into the script.
    std::vector<std::pair<int, EnumerationStep>> runs;
    std::uint32_t expectedSteps;
};

class EnumerateByIndex : public ::testing::TestWithParam<EnumerationCase> {};

// Checks that indexes arrive as 0, 1, 2 and so on with none skipped, and counts the calls.
TEST_P(EnumerateByIndex, walks_indexes_in_order_until_the_end_or_too_many_failures) {
    std::vector<EnumerationStep> script;
    for (const auto& [count, step] : GetParam().runs)
        script.insert(script.end(), count, step);
    std::uint32_t steps = 0;
    enumerateByIndex([&](std::uint32_t index) {
        EXPECT_EQ(index, steps);
        ++steps;
        // Past the script every index fails, like a key deleted while it is walked.
        return index < script.size() ? script[index] : EnumerationStep::failed;
    });
    EXPECT_EQ(steps, GetParam().expectedSteps);
}

constexpr auto found = EnumerationStep::found;
constexpr auto failed = EnumerationStep::failed;
constexpr auto end = EnumerationStep::noMoreItems;

// 5 + 63 + 1 + 63 + 1 + 1 = 134 steps, since runs of 63 failures are survived. With 2 found, the
// 64th failure in a row is step 66 and ends the walk before the later found. An empty script fails
// at every index and stops after 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumerateByIndex,
    ::testing::Values(
        EnumerationCase{"empty_key", {{1, end}}, 1},
        EnumerationCase{"every_item_then_the_end", {{3, found}, {1, end}}, 4},
        EnumerationCase{"failing_at_every_index_ends_after_64", {}, 64},
        EnumerationCase{"runs_of_63_failures_between_items_do_not_end_the_walk",
                        {{5, found}, {63, failed}, {1, found}, {63, failed}, {1, found}, {1, end}},
                        134},
        EnumerationCase{"a_run_of_64_failures_ends_the_walk",
                        {{2, found}, {64, failed}, {1, found}, {1, end}},
                        66}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixed base path is enough because SetUp builds a fresh harness, and with it a fresh fake, for
// each test.
class FakeHarness final : public RegistryHarness {
public:
    Registry& registry() override { return fake_; }
    std::string base() override { return "Software\\PlaytallyTests"; }
    void seed(std::string_view path, std::string_view name, const RegistryValue& value) override {
        fake_.setValue(RegistryRoot::currentUser, base() + "\\" + std::string(path), name, value);
    }
    // Marks the fake's key as deleted while open rather than removing it, so keys the test holds
    // start failing every call.
    void deleteKey(std::string_view path) override {
        fake_.key(RegistryRoot::currentUser, base() + "\\" + std::string(path)).deletedWhileOpen =
            true;
    }

private:
    FakeRegistry fake_;
};

// The implementation's name, "fake", becomes part of each test name through
// registryImplementationName.
INSTANTIATE_TEST_SUITE_P(Fake, RegistryContract,
                         ::testing::Values(RegistryImplementation{
                             "fake", [] { return std::make_unique<FakeHarness>(); }}),
                         registryImplementationName);

} // namespace
} // namespace playtally
