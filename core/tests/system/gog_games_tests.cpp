/*
 * Tests for reading installed GOG games from the local-machine registry through FakeRegistry.
 * gogGameFromKey turns one collected key, its path plus its string values in order, into at most
 * one game. collectGogGameKeys gathers the readable subkeys under the 32-bit view path.
 * readGogGamesFrom reads the first of the two Games paths that yields any key and turns each key
 * into a game. The later tests damage single keys or a whole enumeration to show which failures
 * are skipped and when the plain path is read instead.
 */
#include "system/fake_registry.h"
#include "system/gog_games.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

// The path read first, under the 32-bit registry view.
constexpr std::string_view kWowGames = "SOFTWARE\\WOW6432Node\\GOG.com\\Games";
// The fallback path, read only when the first yields no key.
constexpr std::string_view kPlainGames = "SOFTWARE\\GOG.com\\Games";
const auto machine = RegistryRoot::localMachine;

InstalledGame gogGame(std::string id, std::string title, std::string dir) {
    return InstalledGame{GameKey{Store::gog, std::move(id)}, std::move(title), std::move(dir)};
}

// Declares one game subkey under `games`, holding only the given string values.
void addGame(FakeRegistry& registry, std::string_view games, std::string_view subkey,
             std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    const std::string path = std::string(games) + "\\" + std::string(subkey);
    // Created explicitly so that a game with an empty value list still leaves its subkey in place.
    registry.key(machine, path);
    for (const auto& [name, text] : values)
        registry.setString(machine, path, name, text);
}

struct GameKeyCase {
    const char* name;
    GogGameKey key;
    std::optional<InstalledGame> expected;
};

class GogGameKeyRead : public ::testing::TestWithParam<GameKeyCase> {};

TEST_P(GogGameKeyRead, gives_one_game_or_nothing) {
    EXPECT_EQ(gogGameFromKey(GetParam().key), GetParam().expected);
}

// Builds a key as collectGogGameKeys would, under the 32-bit view path. The values stay in the
// order given, which the first-of-equal-names row relies on.
GogGameKey keyOf(const std::string& subkey,
                 std::vector<std::pair<std::string, std::string>> values) {
    return GogGameKey{std::string(kWowGames) + "\\" + subkey, std::move(values)};
}

// Rules shown by these rows. The id comes from productID, then gameID, then the key's own name,
// with a blank value counting as missing, and it must be all digits. The folder comes from path,
// else from the trimmed exe up to its last backslash, so " C:\GOG\Game\bin\game.exe " gives
// "C:\GOG\Game\bin". The title comes from gameName, else a trimmed startMenu. A non-blank
// dependsOn rejects the key. Value names ignore ASCII case, and the first match wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, GogGameKeyRead,
    ::testing::Values(
        GameKeyCase{"complete",
                    keyOf("1207658924", {{"productID", "1207658924"},
                                         {"gameName", "Unreal"},
                                         {"path", "C:\\GOG\\Unreal"},
                                         {"exe", "C:\\GOG\\Unreal\\System\\Unreal.exe"}}),
                    gogGame("1207658924", "Unreal", "C:\\GOG\\Unreal")},
        GameKeyCase{"game_id_when_no_product_id",
                    keyOf("x", {{"gameID", "42"}, {"gameName", "T"}, {"path", "C:\\G"}}),
                    gogGame("42", "T", "C:\\G")},
        GameKeyCase{
            "blank_product_id_counts_as_missing",
            keyOf("x",
                  {{"productID", " "}, {"gameID", "42"}, {"gameName", "T"}, {"path", "C:\\G"}}),
            gogGame("42", "T", "C:\\G")},
        GameKeyCase{"key_name_when_no_ids", keyOf("1234", {{"gameName", "T"}, {"path", "C:\\G"}}),
                    gogGame("1234", "T", "C:\\G")},
        GameKeyCase{"key_name_not_digits", keyOf("Unreal", {{"gameName", "T"}, {"path", "C:\\G"}}),
                    std::nullopt},
        GameKeyCase{"product_id_not_digits",
                    keyOf("1", {{"productID", "12x"}, {"gameName", "T"}, {"path", "C:\\G"}}),
                    std::nullopt},
        GameKeyCase{"folder_of_exe_when_no_path",
                    keyOf("1", {{"gameName", "T"}, {"exe", " C:\\GOG\\Game\\bin\\game.exe "}}),
                    gogGame("1", "T", "C:\\GOG\\Game\\bin")},
        GameKeyCase{"exe_without_backslash", keyOf("1", {{"gameName", "T"}, {"exe", "game.exe"}}),
                    std::nullopt},
        GameKeyCase{"no_folder_at_all", keyOf("1", {{"gameName", "T"}}), std::nullopt},
        GameKeyCase{"start_menu_when_no_game_name",
                    keyOf("1", {{"gameName", ""}, {"startMenu", " Unreal "}, {"path", "C:\\G"}}),
                    gogGame("1", "Unreal", "C:\\G")},
        GameKeyCase{"no_title", keyOf("1", {{"path", "C:\\G"}}), std::nullopt},
        GameKeyCase{"dependent_content",
                    keyOf("2", {{"dependsOn", "1"}, {"gameName", "DLC"}, {"path", "C:\\G"}}),
                    std::nullopt},
        GameKeyCase{"blank_depends_on_is_missing",
                    keyOf("2", {{"dependsOn", "  "}, {"gameName", "T"}, {"path", "C:\\G"}}),
                    gogGame("2", "T", "C:\\G")},
        GameKeyCase{"value_names_ignore_ascii_case",
                    keyOf("3", {{"GAMENAME", "T"}, {"PATH", "C:\\G"}, {"ProductId", "3"}}),
                    gogGame("3", "T", "C:\\G")},
        GameKeyCase{"first_of_equal_names_wins",
                    keyOf("3", {{"path", "C:\\A"}, {"Path", "C:\\B"}, {"gameName", "T"}}),
                    gogGame("3", "T", "C:\\A")}),
    [](const auto& info) { return std::string(info.param.name); });

// Both paths hold games, so only the first is read and Three is left out. The result follows the
// order the subkeys were created in.
TEST(GogGames, reads_the_32_bit_view_path_and_ignores_the_other_when_it_has_games) {
    FakeRegistry registry;
    addGame(registry, kWowGames, "1", {{"gameName", "One"}, {"path", "C:\\GOG\\One"}});
    addGame(registry, kWowGames, "2", {{"gameName", "Two"}, {"path", "C:\\GOG\\Two"}});
    addGame(registry, kPlainGames, "3", {{"gameName", "Three"}, {"path", "C:\\GOG\\Three"}});
    EXPECT_EQ(readGogGamesFrom(registry),
              (std::vector<InstalledGame>{gogGame("1", "One", "C:\\GOG\\One"),
                                          gogGame("2", "Two", "C:\\GOG\\Two")}));
}

// Three states of the first path leave it yielding no key: missing, present but empty, and holding
// only a subkey that cannot be opened. In each of them the plain path is read.
TEST(GogGames, falls_back_to_the_plain_path_only_when_the_first_yields_no_key) {
    FakeRegistry registry;
    addGame(registry, kPlainGames, "3", {{"gameName", "Three"}, {"path", "C:\\GOG\\Three"}});
    const std::vector<InstalledGame> expected{gogGame("3", "Three", "C:\\GOG\\Three")};
    EXPECT_EQ(readGogGamesFrom(registry), expected);

    registry.key(machine, kWowGames); // present but empty
    EXPECT_EQ(readGogGamesFrom(registry), expected);

    // Declares subkey 9 with no values. It is then refused below, so collecting it gives no key.
    addGame(registry, kWowGames, "9", {});
    registry.key(machine, std::string(kWowGames) + "\\9").refused =
        true; // no subkey could be opened
    EXPECT_EQ(readGogGamesFrom(registry), expected);

    // A key that opens but holds no usable game still counts: the fallback is not read.
    addGame(registry, kWowGames, "8", {{"gameName", "No folder"}});
    // Subkey 8 opens, so the first path now yields a key and the fallback is skipped. Key 8 has no
    // folder and key 9 is refused, so no game remains.
    EXPECT_TRUE(readGogGamesFrom(registry).empty());
}

// Key 1 fails at its enumeration index and is skipped. Key 2's productID is a DWORD, so it is not
// collected and the id comes from gameID. Key 3's path has the expandable-string type and is still
// kept as text.
TEST(GogGames, skips_unreadable_subkeys_and_non_string_values) {
    FakeRegistry registry;
    addGame(registry, kWowGames, "1", {{"gameName", "One"}, {"path", "C:\\GOG\\One"}});
    registry.key(machine, std::string(kWowGames) + "\\1").unreadableName = true;
    addGame(registry, kWowGames, "2",
            {{"gameID", "2"}, {"gameName", "Two"}, {"path", "C:\\GOG\\Two"}});
    registry.setDword(machine, std::string(kWowGames) + "\\2", "productID", 77);
    addGame(registry, kWowGames, "3", {{"gameName", "Three"}});
    registry.setString(machine, std::string(kWowGames) + "\\3", "path", "C:\\GOG\\Three",
                       registry_type::expandString);

    const std::vector<GogGameKey> keys = collectGogGameKeys(registry);
    ASSERT_EQ(keys.size(), 2u);
    // Key 1 was skipped, so key 2 comes first.
    EXPECT_EQ(keys[0].path, std::string(kWowGames) + "\\2");
    EXPECT_EQ(keys[0].values.size(), 3u); // the DWORD is left out
    EXPECT_EQ(readGogGamesFrom(registry),
              (std::vector<InstalledGame>{gogGame("2", "Two", "C:\\GOG\\Two"),
                                          gogGame("3", "Three", "C:\\GOG\\Three")}));
}

// Marking the first Games key deleted makes every enumeration index fail. Reading must still end,
// and since no key was yielded the plain path is read.
TEST(GogGames, an_enumeration_failing_at_every_index_ends_and_the_other_key_is_read) {
    FakeRegistry registry;
    addGame(registry, kWowGames, "1", {{"gameName", "One"}, {"path", "C:\\GOG\\One"}});
    registry.key(machine, kWowGames).deletedWhileOpen = true;
    addGame(registry, kPlainGames, "3", {{"gameName", "Three"}, {"path", "C:\\GOG\\Three"}});
    EXPECT_EQ(readGogGamesFrom(registry),
              (std::vector<InstalledGame>{gogGame("3", "Three", "C:\\GOG\\Three")}));
}

// Ten failing indices in a row come before a readable one. Game 2 is still found, so a run of this
// length does not stop the enumeration.
TEST(GogGames, a_short_run_of_unreadable_names_does_not_end_the_enumeration) {
    FakeRegistry registry;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "10" + std::to_string(i);
        addGame(registry, kWowGames, name, {{"gameName", "Broken"}, {"path", "C:\\GOG\\B"}});
        registry.key(machine, std::string(kWowGames) + "\\" + name).unreadableName = true;
    }
    addGame(registry, kWowGames, "2", {{"gameName", "Two"}, {"path", "C:\\GOG\\Two"}});
    EXPECT_EQ(readGogGamesFrom(registry),
              (std::vector<InstalledGame>{gogGame("2", "Two", "C:\\GOG\\Two")}));
}

// Neither Games path exists in an empty registry. The result is empty rather than a failure.
TEST(GogGames, nothing_when_gog_was_never_installed) {
    FakeRegistry registry;
    EXPECT_TRUE(readGogGamesFrom(registry).empty());
}

} // namespace
} // namespace playtally
