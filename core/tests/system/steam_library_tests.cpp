/*
 * Tests the Steam scan from its parts upward. The parts are the Steam folder chosen from registry
 * values, the library list parsed from libraryfolders text, and manifest names and contents turned
 * into InstalledGame records. Last, readSteamRoot walks a folder tree built with LauncherFiles.
 * The parsers take text, so their cases need no disk. readSteamRoot's output is fed to
 * InstalledGameIndex to check that the root library's copy of a game shared between libraries is
 * the one kept.
 */
#include "launcher_files.h"
#include "system/fake_registry.h"
#include "system/installed_game_index.h"
#include "system/steam_library.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

constexpr std::string_view kUserSteam = "Software\\Valve\\Steam";
// The machine-wide key is read with the value name InstallPath; the per-user key uses SteamPath.
constexpr std::string_view kMachineSteam = "SOFTWARE\\WOW6432Node\\Valve\\Steam";

InstalledGame steamGame(std::string id, std::string title, std::string dir) {
    return InstalledGame{GameKey{Store::steam, std::move(id)}, std::move(title), std::move(dir)};
}

// --- Steam folder from the registry -------------------------------------------------------

struct RootCase {
    const char* name;
    std::function<void(FakeRegistry&)> setUp;
    std::optional<std::string> expected;
};

class SteamRootFromRegistry : public ::testing::TestWithParam<RootCase> {};

// Each case's setUp seeds the fake registry before the lookup. The user value wins whenever it is
// readable text, and forward slashes come back as backslashes.
TEST_P(SteamRootFromRegistry, prefers_the_user_value_and_uses_backslashes) {
    FakeRegistry registry;
    GetParam().setUp(registry);
    EXPECT_EQ(steamRootFromRegistry(registry), GetParam().expected);
}

const auto user = RegistryRoot::currentUser;
const auto machine = RegistryRoot::localMachine;

INSTANTIATE_TEST_SUITE_P(
    Cases, SteamRootFromRegistry,
    ::testing::Values(RootCase{"user_value_with_forward_slashes",
                               [](FakeRegistry& r) {
                                   r.setString(user, kUserSteam, "SteamPath",
                                               "c:/program files (x86)/steam");
                                   r.setString(machine, kMachineSteam, "InstallPath", "D:\\Other");
                               },
                               "c:\\program files (x86)\\steam"},
                      RootCase{"machine_value_when_user_key_missing",
                               [](FakeRegistry& r) {
                                   // With no per-user key at all, the machine value is used
                                   // unchanged.
                                   r.setString(machine, kMachineSteam, "InstallPath",
                                               "C:\\Program Files (x86)\\Steam");
                               },
                               "C:\\Program Files (x86)\\Steam"},
                      RootCase{"machine_value_when_user_value_missing",
                               [](FakeRegistry& r) {
                                   r.key(user, kUserSteam);
                                   r.setString(machine, kMachineSteam, "InstallPath", "C:\\Steam");
                               },
                               "C:\\Steam"},
                      RootCase{"machine_value_when_user_value_is_not_text",
                               [](FakeRegistry& r) {
                                   // A DWORD under SteamPath is not text, so the lookup falls back
                                   // to the machine value.
                                   r.setDword(user, kUserSteam, "SteamPath", 1);
                                   r.setString(machine, kMachineSteam, "InstallPath", "C:\\Steam");
                               },
                               "C:\\Steam"},
                      RootCase{"blank_user_value_does_not_fall_back",
                               [](FakeRegistry& r) {
                                   // A user value holding only whitespace gives no folder at all
                                   // rather than falling back to the machine value.
                                   r.setString(user, kUserSteam, "SteamPath", " \t");
                                   r.setString(machine, kMachineSteam, "InstallPath", "C:\\Steam");
                               },
                               std::nullopt},
                      RootCase{"expandable_value_is_taken_unexpanded_and_untrimmed",
                               [](FakeRegistry& r) {
                                   // The expandable value is returned as written: the leading
                                   // space stays, %ProgramFiles% is not expanded, and only the
                                   // slash is converted.
                                   r.setString(user, kUserSteam, "SteamPath",
                                               " %ProgramFiles%/Steam",
                                               registry_type::expandString);
                               },
                               " %ProgramFiles%\\Steam"},
                      RootCase{"refused_user_key_falls_back",
                               [](FakeRegistry& r) {
                                   r.setString(user, kUserSteam, "SteamPath", "C:\\Mine");
                                   // Marked refused after the value is written, so the value
                                   // exists but cannot be read, and the machine value is used.
                                   r.key(user, kUserSteam).refused = true;
                                   r.setString(machine, kMachineSteam, "InstallPath", "C:\\Steam");
                               },
                               "C:\\Steam"},
                      RootCase{"nothing_installed", [](FakeRegistry&) {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Libraries listed in libraryfolders.vdf -------------------------------------------------

struct LibrariesCase {
    const char* name;
    std::string_view root;
    std::string_view libraryFolders;
    std::vector<std::string> expected;
};

class SteamLibraries : public ::testing::TestWithParam<LibrariesCase> {};

// The root comes first unless the list itself names it, and each library appears once.
TEST_P(SteamLibraries, lists_root_first_then_each_listed_folder_once) {
    EXPECT_EQ(steamLibraries(GetParam().root, GetParam().libraryFolders), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SteamLibraries,
    ::testing::Values(
        LibrariesCase{"both_entry_shapes",
                      "C:\\Steam",
                      R"("libraryfolders" { "0" { "path" "D:\\Lib" "label" "" } "1" "E:\\Old" })",
                      {"C:\\Steam", "D:\\Lib", "E:\\Old"}},
        LibrariesCase{
            "root_listed_with_other_case_and_separators_is_read_once",
            "c:\\program files (x86)\\steam",
            R"("LibraryFolders" { "0" { "path" "C:\\Program Files (x86)\\Steam\\" } "1" { "path" "D:\\Lib" } })",
            {"C:\\Program Files (x86)\\Steam\\", "D:\\Lib"}},
        LibrariesCase{"root_found_later_in_the_list_keeps_its_place",
                      "C:\\Steam",
                      R"("libraryfolders" { "0" { "path" "D:\\Lib" } "1" { "path" "c:/steam" } })",
                      {"D:\\Lib", "c:/steam"}},
        LibrariesCase{
            "non_numeric_keys_ignored",
            "C:\\Steam",
            R"("libraryfolders" { "contentstatsid" "123" "TimeNextStatsReport" "D:\\X" "1a" "D:\\Y" "" "D:\\Z" })",
            {"C:\\Steam", "D:\\Z"}},
        LibrariesCase{
            "entries_differing_in_case_give_one_library",
            "C:\\Steam",
            R"("libraryfolders" { "1" { "path" " D:\\Lib " } "2" "d:\\LIB" "3" "D:/Lib" })",
            {"C:\\Steam", "D:\\Lib", "D:/Lib"}},
        LibrariesCase{
            "unusable_entries_skipped",
            "C:\\Steam",
            R"("libraryfolders" { "1" { "label" "x" } "2" { "path" { } } "3" "  " "4" { "PATH" "F:\\Ok" } })",
            {"C:\\Steam", "F:\\Ok"}},
        LibrariesCase{
            "malformed_file", "C:\\Steam", R"("libraryfolders" { "1" "D:\\Lib" )", {"C:\\Steam"}},
        LibrariesCase{"missing_file", "C:\\Steam", "", {"C:\\Steam"}},
        LibrariesCase{
            "libraryfolders_is_text", "C:\\Steam", R"("libraryfolders" "D:\\Lib")", {"C:\\Steam"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Manifest names and contents ---------------------------------------------------------

TEST(AppManifestName, accepts_only_the_exact_pattern) {
    // Only a lowercase appmanifest_ prefix, one or more digits, and a lowercase .acf suffix are
    // accepted, with nothing before or after.
    EXPECT_TRUE(isAppManifestName("appmanifest_70.acf"));
    EXPECT_TRUE(isAppManifestName("appmanifest_1.acf"));
    for (std::string_view name :
         {"appmanifest_.acf", "appmanifest_12a.acf", "AppManifest_70.acf", "appmanifest_70.ACF",
          "appmanifest_70.acf.tmp", "xappmanifest_70.acf", "appmanifest_ 70.acf",
          "libraryfolders.vdf", ""})
        EXPECT_FALSE(isAppManifestName(name)) << name;
}

// Wraps the given key-value pairs in an AppState block.
std::string manifest(std::string_view body) {
    return "\"AppState\"\n{\n" + std::string(body) + "\n}\n";
}

struct ManifestCase {
    const char* name;
    std::string text;
    std::optional<InstalledGame> expected;
};

class AppManifest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(AppManifest, gives_one_game_or_nothing) {
    // "L" is the library folder. The expected install folder is L/steamapps/common/<installdir>,
    // built by common().
    EXPECT_EQ(parseAppManifest(GetParam().text, "L"), GetParam().expected);
}

// Built from the platform's preferred separator, so the expected paths match the joined paths on
// each platform.
const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
std::string common(std::string_view folder) {
    return "L" + sep + "steamapps" + sep + "common" + sep + std::string(folder);
}

// Keys match ignoring ASCII case. A name that is missing, blank or a block falls back to the
// install folder, and values are trimmed. The app id must be all digits, the install folder must
// be present and non-blank, and AppState must be a block.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppManifest,
    ::testing::Values(
        ManifestCase{"complete",
                     manifest(R"("appid" "70" "name" "Half-Life" "installdir" "Half-Life")"),
                     steamGame("70", "Half-Life", common("Half-Life"))},
        ManifestCase{"keys_in_any_ascii_case",
                     "\"appstate\" { \"APPID\" \"70\" \"Name\" \"HL\" \"InstallDir\" \"hl\" }",
                     steamGame("70", "HL", common("hl"))},
        ManifestCase{"missing_name_uses_install_folder",
                     manifest(R"("appid" "10" "installdir" "Counter-Strike")"),
                     steamGame("10", "Counter-Strike", common("Counter-Strike"))},
        ManifestCase{"blank_name_uses_install_folder",
                     manifest(R"("appid" "10" "name" " " "installdir" "cs")"),
                     steamGame("10", "cs", common("cs"))},
        ManifestCase{"name_block_uses_install_folder",
                     manifest(R"("appid" "10" "name" {} "installdir" "cs")"),
                     steamGame("10", "cs", common("cs"))},
        ManifestCase{"values_trimmed",
                     manifest(R"("appid" " 440 " "name" " TF2 " "installdir" " Team Fortress 2 ")"),
                     steamGame("440", "TF2", common("Team Fortress 2"))},
        ManifestCase{"redistributables_excluded",
                     manifest(R"("appid" "228980" "installdir" "Steamworks Shared")"),
                     std::nullopt},
        ManifestCase{"proton_excluded",
                     manifest(R"("appid" "1493710" "installdir" "Proton - Experimental")"),
                     std::nullopt},
        ManifestCase{"app_id_not_digits", manifest(R"("appid" "70a" "installdir" "x")"),
                     std::nullopt},
        ManifestCase{"app_id_blank", manifest(R"("appid" " " "installdir" "x")"), std::nullopt},
        ManifestCase{"app_id_block", manifest(R"("appid" {} "installdir" "x")"), std::nullopt},
        ManifestCase{"install_folder_missing", manifest(R"("appid" "70")"), std::nullopt},
        ManifestCase{"install_folder_blank", manifest(R"("appid" "70" "installdir" "")"),
                     std::nullopt},
        ManifestCase{"no_app_state", R"("Other" { "appid" "70" "installdir" "x" })", std::nullopt},
        ManifestCase{"app_state_is_text", R"("AppState" "70")", std::nullopt},
        ManifestCase{"malformed", manifest(R"("appid" "70" "installdir" x)"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A Steam installation on disk -----------------------------------------------------------

class SteamRoot : public ::testing::Test {
protected:
    void manifestIn(std::string_view library, std::string_view file, std::string_view id,
                    std::string_view folder) {
        files.write(std::string(library) + "/steamapps/" + std::string(file),
                    manifest("\"appid\" \"" + std::string(id) + "\" \"name\" \"Game " +
                             std::string(id) + "\" \"installdir\" \"" + std::string(folder) +
                             "\""));
    }
    // Escapes backslashes and quotes as the file format requires and numbers entries from 0. For
    // example, {second, third} gives a "0" block with a path key and then a plain "1" string.
    std::string libraryFolders(std::initializer_list<std::string> paths) {
        std::string text = "\"libraryfolders\"\n{\n";
        int n = 0;
        for (const std::string& path : paths) {
            std::string escaped;
            for (char c : path) {
                if (c == '\\' || c == '"')
                    escaped.push_back('\\');
                escaped.push_back(c);
            }
            // Alternate the two entry shapes Steam has used.
            text += n % 2 == 0 ? "\"" + std::to_string(n) + "\" { \"path\" \"" + escaped + "\" }\n"
                               : "\"" + std::to_string(n) + "\" \"" + escaped + "\"\n";
            ++n;
        }
        return text + "}\n";
    }

    LauncherFiles files;
};

TEST_F(SteamRoot, reads_manifests_of_every_library_root_first) {
    const std::string root = files.text("Steam");
    const std::string second = files.text("Second");
    const std::string third = files.text("Third");
    files.write("Steam/steamapps/libraryfolders.vdf", libraryFolders({second, third}));
    manifestIn("Steam", "appmanifest_70.acf", "70", "Half-Life");
    manifestIn("Steam", "appmanifest_228980.acf", "228980", "Steamworks Shared");
    manifestIn("Second", "appmanifest_440.acf", "440", "Team Fortress 2");
    // App 70 is listed here and in the root, so the scan returns it twice; both copies appear in
    // the expected list.
    manifestIn("Second", "appmanifest_70.acf", "70", "Half-Life"); // also in the root library
    manifestIn("Third", "appmanifest_99.acf", "99", "Other");
    // Files that are not app manifests, or not usable ones.
    manifestIn("Second", "appmanifest_50.acf.tmp", "50", "Tmp");
    // A .tmp suffix, a capitalised name, unclosed text, an install folder holding a raw non-ASCII
    // byte, and a folder named like a manifest all yield no game. None of them stops the rest of
    // the scan.
    manifestIn("Second", "AppManifest_51.acf", "51", "Case");
    files.write("Second/steamapps/appmanifest_52.acf", "\"AppState\" { \"appid\" \"52\" ");
    files.write("Second/steamapps/appmanifest_53.acf",
                manifest("\"appid\" \"53\" \"installdir\" \"caf\xE9\""));
    files.makeFolder("Third/steamapps/appmanifest_54.acf");

    const std::vector<InstalledGame> games = readSteamRoot(root);
    EXPECT_EQ(
        sorted(games),
        sorted({
            steamGame("70", "Game 70",
                      root + sep + "steamapps" + sep + "common" + sep + "Half-Life"),
            steamGame("440", "Game 440",
                      second + sep + "steamapps" + sep + "common" + sep + "Team Fortress 2"),
            steamGame("70", "Game 70",
                      second + sep + "steamapps" + sep + "common" + sep + "Half-Life"),
            steamGame("99", "Game 99", third + sep + "steamapps" + sep + "common" + sep + "Other"),
        }));
    // The root library is read first, so the index keeps its copy of app 70.
    ASSERT_FALSE(games.empty());
    EXPECT_EQ(games.front().installDir,
              root + sep + "steamapps" + sep + "common" + sep + "Half-Life");
    const auto index = InstalledGameIndex::build(games);
    // Four games but three keys (70, 440, 99): the index holds app 70 once, and the test above
    // shows the root's copy comes first.
    EXPECT_EQ(index.size(), 3u);
}

TEST_F(SteamRoot, root_listed_in_libraryfolders_is_read_once) {
    const std::string root = files.text("Steam");
    // The root with a trailing separator added matches the root itself, so its single manifest is
    // read once rather than twice.
    files.write("Steam/steamapps/libraryfolders.vdf", libraryFolders({root + sep}));
    manifestIn("Steam", "appmanifest_70.acf", "70", "Half-Life");
    EXPECT_EQ(readSteamRoot(root).size(), 1u);
}

TEST_F(SteamRoot, unusable_library_list_leaves_the_root_library) {
    const std::string root = files.text("Steam");
    // The list carries leading bytes before its key and names no folders, yet the root library is
    // still read.
    files.write("Steam/steamapps/libraryfolders.vdf", "\xEF\xBB\xBF\"libraryfolders\" { }");
    manifestIn("Steam", "appmanifest_70.acf", "70", "Half-Life");
    EXPECT_EQ(readSteamRoot(root).size(), 1u);
}

TEST_F(SteamRoot, missing_libraries_are_skipped) {
    const std::string root = files.text("Steam");
    // "Gone" never gets any files, so that listed library is skipped without affecting "Here".
    files.write("Steam/steamapps/libraryfolders.vdf",
                libraryFolders({files.text("Gone"), files.text("Here")}));
    manifestIn("Here", "appmanifest_1.acf", "1", "One");
    const std::vector<InstalledGame> games = readSteamRoot(root);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].key.storeGameId, "1");
    // A folder holding no Steam files yields an empty list rather than an error.
    EXPECT_TRUE(readSteamRoot(files.text("NoSteamHere")).empty());
}

TEST_F(SteamRoot, oversized_manifest_is_skipped) {
    const std::string root = files.text("Steam");
    std::string huge = manifest("\"appid\" \"7\" \"installdir\" \"Big\" \"pad\" \"PAD\"");
    // Swaps the PAD placeholder for kMaxDataFileBytes characters, pushing the file past the size
    // limit so it is skipped while manifest 8 is still read.
    huge.replace(huge.find("PAD"), 3, std::string(kMaxDataFileBytes, 'x'));
    files.write("Steam/steamapps/appmanifest_7.acf", huge);
    manifestIn("Steam", "appmanifest_8.acf", "8", "Small");
    const std::vector<InstalledGame> games = readSteamRoot(root);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].key.storeGameId, "8");
}

} // namespace
} // namespace playtally
