// The readers wired to the real registry and environment: a Steam installation, Epic manifests
// and GOG keys placed where the launchers put them, inside the test's own Wine prefix.

#include "../launcher_files.h"
#include "platform/win32/wide_text.h"
#include "system/final_path.h"
#include "system/installed_game_readers.h"
#include "system/registry.h"
#include "text/ascii.h"

#include <windows.h>

#include <algorithm>
#include <gtest/gtest.h>

namespace playtally {
namespace {

using win32::wide;

void setString(HKEY root, std::string_view path, std::string_view name, std::string_view text) {
    const std::vector<std::uint8_t> data = registryStringData(text);
    ASSERT_EQ(RegSetKeyValueW(root, wide(path).c_str(), wide(name).c_str(), REG_SZ, data.data(),
                              static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

// Puts the keys back as they were, so that reruns in the same prefix start clean.
class RegistryTreeCleanup {
public:
    RegistryTreeCleanup(HKEY root, std::string path) : root_(root), path_(std::move(path)) {
        remove();
    }
    ~RegistryTreeCleanup() { remove(); }

private:
    void remove() { RegDeleteTreeW(root_, wide(path_).c_str()); }
    HKEY root_;
    std::string path_;
};

class InstalledGameReadersWin32 : public ::testing::Test {
protected:
    RegistryTreeCleanup steam{HKEY_CURRENT_USER, "Software\\Valve\\Steam"};
    RegistryTreeCleanup gogWow{HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\GOG.com"};
    RegistryTreeCleanup gogPlain{HKEY_LOCAL_MACHINE, "SOFTWARE\\GOG.com"};
    LauncherFiles files;
};

TEST_F(InstalledGameReadersWin32, find_games_where_the_launchers_record_them) {
    // Steam, found through the per-user value written with forward slashes.
    std::string steamRoot = files.text("Steam");
    std::ranges::replace(steamRoot, '\\', '/');
    setString(HKEY_CURRENT_USER, "Software\\Valve\\Steam", "SteamPath", steamRoot);
    files.write("Steam/steamapps/appmanifest_70.acf",
                R"("AppState" { "appid" "70" "name" "Half-Life" "installdir" "Half-Life" })");

    // Epic, below the ProgramData folder of this process's environment.
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", wide(files.text("ProgramData")).c_str()));
    files.write(
        "ProgramData/Epic/EpicGamesLauncher/Data/Manifests/A.item",
        R"({"CatalogItemId":"abc123","DisplayName":"Sugar","InstallLocation":"D:\\Epic\\Sugar"})");

    // GOG, in the 32-bit view's path.
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\GOG.com\\Games\\1207658924", "gameName",
              "Unreal");
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\GOG.com\\Games\\1207658924", "path",
              "C:\\GOG\\Unreal");

    const std::vector<InstalledGame> games = readInstalledGames();
    EXPECT_EQ(games, (std::vector<InstalledGame>{
                         {GameKey{Store::steam, "70"}, "Half-Life",
                          files.text("Steam") + "\\steamapps\\common\\Half-Life"},
                         {GameKey{Store::epic, "abc123"}, "Sugar", "D:\\Epic\\Sugar"},
                         {GameKey{Store::gog, "1207658924"}, "Unreal", "C:\\GOG\\Unreal"},
                     }));
}

TEST_F(InstalledGameReadersWin32, find_nothing_when_no_launcher_is_installed) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", wide(files.text("Empty")).c_str()));
    EXPECT_TRUE(readInstalledGames().empty());
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", nullptr));
    EXPECT_TRUE(readEpicGames().empty());
}

// Wine cannot make a junction (mklink /J fails there), so only the way back from Windows' final
// form is shown here: the folder opened under another letter case comes back as it lies on disk.
TEST(Win32FinalPath, an_existing_folder_comes_back_in_its_usual_form_as_it_lies_on_disk) {
    LauncherFiles files;
    files.makeFolder("Library/Probe Game");
    const std::string folder = files.text("Library/Probe Game");

    const std::optional<std::string> resolved = systemFinalPath(asciiLowered(folder));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(equalsIgnoringAsciiCase(*resolved, folder)) << *resolved;
    EXPECT_TRUE(resolved->ends_with(R"(\Library\Probe Game)")) << *resolved;
    EXPECT_FALSE(resolved->starts_with(R"(\\?\)")) << *resolved;

    EXPECT_EQ(systemFinalPath(files.text("Library/Missing")), std::nullopt);
}

} // namespace
} // namespace playtally
