/*
 * Contract tests for every Registry implementation; each RegistryImplementation parameter builds a
 * harness in SetUp. Keys live under the harness's base() path through at(). Values of types other
 * than plain strings are written with seed, around the seam, and read back through
 * readRegistryText and readRegistryBytes. Covered are opening, creating, round-tripping text,
 * decoding each type, deleting values, access rights, subkey enumeration, and keys deleted while
 * held open.
 */
#include "registry_contract.h"

#include <algorithm>

namespace playtally {
namespace {

using namespace std::literals;

// Every test key lives under the current-user root.
const auto user = RegistryRoot::currentUser;

// Builds value data from UTF-16 units, low byte first; u'A' (0x0041) becomes 0x41, 0x00.
RegistryValue typed(std::uint32_t type, std::u16string_view units) {
    RegistryValue value{type, {}};
    for (char16_t unit : units) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return value;
}

TEST_P(RegistryContract, missing_key_does_not_open) {
    // A missing key stays unopened for both read and set access; it is never created as a side
    // effect.
    EXPECT_EQ(registry().open(user, at("Missing"), RegistryAccess::read), nullptr);
    EXPECT_EQ(registry().open(user, at("Missing"), RegistryAccess::setValue), nullptr);
}

TEST_P(RegistryContract, create_or_open_makes_nested_keys_once) {
    ASSERT_NE(registry().createOrOpen(user, at("A\\B")), nullptr);
    EXPECT_NE(registry().open(user, at("A\\B"), RegistryAccess::read), nullptr);
    // A second createOrOpen on an existing key must open it again, not fail or replace it.
    auto again = registry().createOrOpen(user, at("A\\B"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->setString("v", "1"));
    // Opening "a\b" and reading "V" finds the value set as "v" under "A\B", so key paths and value
    // names match ignoring case.
    EXPECT_EQ(readRegistryText(*registry().createOrOpen(user, at("a\\b")), "V"), "1");
}

TEST_P(RegistryContract, string_values_round_trip_with_terminating_nul) {
    const std::string text =
        "\"C:\\Spiele\\\xE6\xB8\xB8\xE6\x88\x8F \xF0\x9F\x98\x80\\x.exe\" --background";
    auto key = registry().createOrOpen(user, at("Strings"));
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->setString("N\xC3\xA4me", text));
    EXPECT_EQ(readRegistryText(*key, "N\xC3\xA4me"), text);
    // The stored bytes must equal registryStringData, which includes the terminating NUL.
    const auto bytes = readRegistryBytes(*key, "N\xC3\xA4me");
    EXPECT_EQ(bytes, registryStringData(text));
    // An empty string reads back as "" while an absent value reads as std::nullopt, so the two
    // stay distinct.
    ASSERT_TRUE(key->setString("Empty", ""));
    EXPECT_EQ(readRegistryText(*key, "Empty"), "");
    EXPECT_EQ(readRegistryText(*key, "Absent"), std::nullopt);
}

TEST_P(RegistryContract, reads_each_value_type_as_the_readers_expect) {
    // The multi-string separators become a line feed and the trailing NULs are dropped.
    harness->seed("Types", "multi", typed(registry_type::multiString, u"one\0two\0\0"sv));
    // An expandable string is returned as stored, with the variable left unexpanded.
    harness->seed("Types", "expand", typed(registry_type::expandString, u"%ProgramData%\\X\0"sv));
    harness->seed("Types", "dword", RegistryValue{registry_type::dword, {3, 0, 0, 0}});
    harness->seed("Types", "binary",
                  RegistryValue{registry_type::binary, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    // The literal is split so that the \xD800 escape does not take the following "b" as another
    // hex digit.
    harness->seed("Types", "lone",
                  typed(registry_type::string, u"a\xD800"
                                               "b"sv));

    auto key = registry().open(user, at("Types"), RegistryAccess::read);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(readRegistryText(*key, "multi"), "one\ntwo");
    EXPECT_EQ(readRegistryText(*key, "expand"), "%ProgramData%\\X");
    // A DWORD is not text, but its raw bytes are still readable.
    EXPECT_EQ(readRegistryText(*key, "dword"), std::nullopt);
    EXPECT_EQ(readRegistryBytes(*key, "dword"), (std::vector<std::uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(readRegistryBytes(*key, "binary")->at(0), 0x02);
    // The unpaired surrogate comes back as the replacement bytes shown, with the characters around
    // it kept.
    EXPECT_EQ(readRegistryText(*key, "lone"), "a\xEF\xBF\xBD"
                                              "b");

    std::vector<std::string> names;
    for (const NamedRegistryValue& value : key->values())
        names.push_back(value.name);
    // Sorted because the contract does not fix the order in which values are listed.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"binary", "dword", "expand", "lone", "multi"}));
}

TEST_P(RegistryContract, deleting_a_value) {
    auto key = registry().createOrOpen(user, at("Delete"));
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->setString("gone", "x"));
    ASSERT_TRUE(key->setString("kept", "y"));
    EXPECT_TRUE(key->deleteValue("gone"));
    EXPECT_EQ(key->readValue("gone"), std::nullopt);
    EXPECT_EQ(readRegistryText(*key, "kept"), "y");
    EXPECT_FALSE(key->deleteValue("gone"));
}

TEST_P(RegistryContract, keys_give_only_the_access_they_were_opened_for) {
    ASSERT_TRUE(registry().createOrOpen(user, at("Access"))->setString("v", "1"));

    // A key opened for reading may neither set nor delete values.
    auto reader = registry().open(user, at("Access"), RegistryAccess::read);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->setString("v", "2"));
    EXPECT_FALSE(reader->deleteValue("v"));

    auto writer = registry().open(user, at("Access"), RegistryAccess::setValue);
    ASSERT_NE(writer, nullptr);
    // A key opened only for setting values cannot read them.
    EXPECT_EQ(writer->readValue("v"), std::nullopt);
    EXPECT_TRUE(writer->setString("v", "3"));
    // The reader opened earlier sees the writer's new value.
    EXPECT_EQ(readRegistryText(*reader, "v"), "3");
    EXPECT_TRUE(writer->deleteValue("v"));
}

TEST_P(RegistryContract, enumerates_subkeys_until_no_more_items) {
    // Names include digits and non-ASCII text, so enumeration must return them as created.
    for (std::string_view name : {"Games\\1207658924", "Games\\Zeta \xC3\x84", "Games\\alpha"})
        ASSERT_NE(registry().createOrOpen(user, at(name)), nullptr);
    auto games = registry().open(user, at("Games"), RegistryAccess::read);
    ASSERT_NE(games, nullptr);

    std::vector<std::string> names;
    std::uint32_t index = 0;
    // Walks indexes until noMoreItems; any other status fails the test.
    for (;; ++index) {
        const SubkeyEntry entry = games->subkeyAt(index);
        if (entry.status == SubkeyEntry::Status::noMoreItems)
            break;
        ASSERT_EQ(entry.status, SubkeyEntry::Status::found);
        names.push_back(entry.name);
        EXPECT_NE(games->openSubkey(entry.name, RegistryAccess::read), nullptr) << entry.name;
    }
    // Sorted because the enumeration order is not part of the contract.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"1207658924", "Zeta \xC3\x84", "alpha"}));
    EXPECT_EQ(games->openSubkey("missing", RegistryAccess::read), nullptr);
}

// Another program may delete a key while the tracker reads it; every later call on the open key
// fails, and neither list may then go on for ever.
TEST_P(RegistryContract, a_key_deleted_while_open_lists_no_values_and_its_walk_ends) {
    harness->seed("Gone", "gameName", {registry_type::string, registryStringData("One")});
    harness->seed("Gone\\1207658924", "path", {registry_type::string, registryStringData("C:")});
    auto gone = registry().open(user, at("Gone"), RegistryAccess::read);
    ASSERT_NE(gone, nullptr);
    // The key holds one value before it is deleted.
    ASSERT_EQ(gone->values().size(), 1u);

    // Deleted around the seam while `gone` stays open.
    harness->deleteKey("Gone");
    EXPECT_TRUE(gone->values().empty());
    int found = 0;
    // enumerateByIndex must stop on its own, either at the end or after enough consecutive
    // failures.
    enumerateByIndex([&](std::uint32_t index) {
        const SubkeyEntry entry = gone->subkeyAt(index);
        found += entry.status == SubkeyEntry::Status::found ? 1 : 0;
        return entry.status;
    });
    EXPECT_EQ(found, 0);
}

} // namespace
} // namespace playtally
