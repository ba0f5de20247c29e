// The launchers' folders of a Linux home: Steam's roots and Heroic's configuration folders.

#include "../launcher_files.h"
#include "system/final_path.h"
#include "system/heroic_games.h"
#include "system/steam_library.h"

#include <gtest/gtest.h>
#include <map>

namespace playtally {
namespace {

class SteamRootFromHome : public ::testing::Test {
protected:
    EnvironmentLookup environment() {
        return [this](std::string_view name) -> std::optional<std::string> {
            const auto it = variables.find(std::string(name));
            if (it == variables.end())
                return std::nullopt;
            return it->second;
        };
    }

    // Where `relative` really is, links resolved, as the root is reported.
    std::string real(std::string_view relative) {
        return std::filesystem::canonical(files.text(relative)).string();
    }

    LauncherFiles files;
    std::map<std::string, std::string> variables;
};

TEST_F(SteamRootFromHome, takes_the_first_candidate_that_holds_steamapps) {
    variables["HOME"] = files.text("home");
    variables["XDG_DATA_HOME"] = files.text("data");
    files.makeFolder("home/.local/share/Steam/steamapps");
    EXPECT_EQ(steamRootFromHome(environment()), real("home/.local/share/Steam"));

    files.makeFolder("data/Steam/steamapps");
    EXPECT_EQ(steamRootFromHome(environment()), real("data/Steam"));

    files.makeFolder("home/.steam/steam/steamapps");
    EXPECT_EQ(steamRootFromHome(environment()), real("home/.steam/steam"));
}

TEST_F(SteamRootFromHome, resolves_the_usual_symbolic_link_so_paths_match_running_programs) {
    variables["HOME"] = files.text("home");
    files.makeFolder("home/.local/share/Steam/steamapps");
    files.makeFolder("home/.steam");
    std::filesystem::create_directory_symlink(files.text("home/.local/share/Steam"),
                                              files.text("home/.steam/steam"));
    EXPECT_EQ(steamRootFromHome(environment()), real("home/.local/share/Steam"));
}

TEST_F(SteamRootFromHome, ignores_relative_data_home_and_folders_without_steamapps) {
    variables["HOME"] = files.text("home");
    variables["XDG_DATA_HOME"] = "data";
    files.makeFolder("home/.steam/steam"); // no steamapps inside
    EXPECT_EQ(steamRootFromHome(environment()), std::nullopt);
}

TEST_F(SteamRootFromHome, native_then_flatpak_then_snap_each_once) {
    variables["HOME"] = files.text("home");
    const std::string flatpak = "home/.var/app/com.valvesoftware.Steam/.local/share/Steam";
    const std::string snap = "home/snap/steam/common/.local/share/Steam";
    files.makeFolder(snap + "/steamapps");
    files.makeFolder(flatpak + "/steamapps");
    EXPECT_EQ(steamRootsFromHome(environment()),
              (std::vector<std::string>{real(flatpak), real(snap)}));

    files.makeFolder("home/.local/share/Steam/steamapps");
    EXPECT_EQ(
        steamRootsFromHome(environment()),
        (std::vector<std::string>{real("home/.local/share/Steam"), real(flatpak), real(snap)}));

    // ~/.steam/steam leading to the Flatpak client's folder: that root is read once, first.
    files.makeFolder("home/.steam");
    std::filesystem::create_directory_symlink(files.text(flatpak), files.text("home/.steam/steam"));
    EXPECT_EQ(steamRootsFromHome(environment()),
              (std::vector<std::string>{real(flatpak), real(snap)}));
}

TEST_F(SteamRootFromHome, nothing_without_home) {
    EXPECT_EQ(steamRootFromHome(environment()), std::nullopt);
    EXPECT_TRUE(steamRootsFromHome(environment()).empty());
    variables["HOME"] = "";
    EXPECT_EQ(steamRootFromHome(environment()), std::nullopt);
}

// A game folder in a library moved elsewhere with a link left in its place: the kernel names the
// running game by where it really lies.
TEST(LinuxFinalPath, follows_a_linked_library_to_where_its_folder_lies) {
    LauncherFiles files;
    files.makeFolder("disk2/Games/Probe");
    std::filesystem::create_directory_symlink(files.text("disk2/Games"), files.text("Games"));

    EXPECT_EQ(systemFinalPath(files.text("Games/Probe")),
              std::filesystem::canonical(files.text("disk2/Games/Probe")).string());
    EXPECT_EQ(systemFinalPath(files.text("Games/Missing")), std::nullopt);
}

TEST(HeroicFolders, native_and_flatpak_configs_then_stand_alone_legendary) {
    std::map<std::string, std::string> variables{{"HOME", "/home/ann"}};
    const EnvironmentLookup environment = [&](std::string_view name) -> std::optional<std::string> {
        const auto it = variables.find(std::string(name));
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const std::vector<std::string> heroic = heroicFoldersFromHome(environment);
    EXPECT_EQ(heroic, (std::vector<std::string>{
                          "/home/ann/.config/heroic",
                          "/home/ann/.var/app/com.heroicgameslauncher.hgl/config/heroic"}));
    EXPECT_EQ(legendaryFolders(heroic, environment).back(), "/home/ann/.config/legendary");

    variables["XDG_CONFIG_HOME"] = "/cfg";
    EXPECT_EQ(heroicFoldersFromHome(environment).front(), "/cfg/heroic");
    variables["XDG_CONFIG_HOME"] = "relative";
    EXPECT_EQ(heroicFoldersFromHome(environment).front(), "/home/ann/.config/heroic");
}

} // namespace
} // namespace playtally
