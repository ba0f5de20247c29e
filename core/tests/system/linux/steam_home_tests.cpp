#include "../launcher_files.h"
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

TEST_F(SteamRootFromHome, nothing_without_home) {
    EXPECT_EQ(steamRootFromHome(environment()), std::nullopt);
    variables["HOME"] = "";
    EXPECT_EQ(steamRootFromHome(environment()), std::nullopt);
}

} // namespace
} // namespace playtally
