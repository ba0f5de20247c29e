#include "../launcher_files.h"
#include "system/linux/wine_program_path.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace playtally {
namespace {

using namespace std::string_literals;

TEST(WineProgramPath, loaders_are_recognised_by_file_name_only) {
    EXPECT_TRUE(isWineLoader("/usr/lib/wine/wine64"));
    EXPECT_TRUE(isWineLoader(
        "/home/a/.steam/steam/steamapps/common/Proton 9.0/files/bin/wine64-preloader"));
    EXPECT_TRUE(isWineLoader("/opt/wine/bin/wine-preloader"));
    EXPECT_TRUE(isWineLoader("wine"));
    EXPECT_FALSE(isWineLoader("/usr/lib/wine/wineserver64"));
    EXPECT_FALSE(isWineLoader("/usr/bin/wine64-helper"));
    EXPECT_FALSE(isWineLoader("/opt/wine64/bin/game"));
}

struct CommandLineCase {
    const char* name;
    std::string commandLine; // NUL-separated, as /proc/<pid>/cmdline holds it
    std::optional<std::string> expected;

    friend void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }
};

class WineCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(WineCommandLine, gives_the_program_path) {
    // No prefix and no working folder: only what the command line itself says.
    EXPECT_EQ(wineProgramPath(GetParam().commandLine, {}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WineProgramPath, WineCommandLine,
    ::testing::Values(
        CommandLineCase{
            "proton_game_on_z_becomes_host_path",
            "Z:\\home\\ann\\.local\\share\\Steam\\steamapps\\common\\Foo Game\\bin\\Foo.exe\0-dx12\0"s,
            "/home/ann/.local/share/Steam/steamapps/common/Foo Game/bin/Foo.exe"},
        CommandLineCase{"lower_case_z_drive", "z:\\games\\foo.exe\0"s, "/games/foo.exe"},
        CommandLineCase{"other_drive_without_prefix_stays_windows_path",
                        "C:\\windows\\system32\\winedevice.exe\0\0\0"s,
                        "C:\\windows\\system32\\winedevice.exe"},
        CommandLineCase{"without_trailing_nul", "Z:\\srv\\a.exe"s, "/srv/a.exe"},
        CommandLineCase{"bare_program_name_is_its_own_file_name", "start.exe\0/exec\0ping\0"s,
                        "start.exe"},
        CommandLineCase{"relative_path_unresolved_keeps_its_whole_file_name",
                        "bin\\Really Long Game Name-Win64-Shipping.exe\0"s,
                        "Really Long Game Name-Win64-Shipping.exe"},
        CommandLineCase{"drive_relative_name_loses_its_drive", "Z:game.exe\0"s, "game.exe"},
        CommandLineCase{"the_loader_itself_is_no_program", "/usr/bin/wine64\0game.exe\0"s,
                        std::nullopt},
        CommandLineCase{"empty_command_line", ""s, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WinePrefix, from_wineprefix_else_the_home_default) {
    EXPECT_EQ(winePrefixFromEnvironment("HOME=/home/ann\0WINEPREFIX=/games/pfx\0"s), "/games/pfx");
    EXPECT_EQ(winePrefixFromEnvironment("XWINEPREFIX=/x\0HOME=/home/ann\0"s), "/home/ann/.wine");
    EXPECT_EQ(winePrefixFromEnvironment("WINEPREFIX=\0HOME=/home/ann"s), "/home/ann/.wine");
    EXPECT_EQ(winePrefixFromEnvironment("PATH=/bin\0"s), std::nullopt);
}

// A prefix and a working folder on disk, as Wine lays them out.
class WinePlacesOnDisk : public ::testing::Test {
protected:
    WinePlacesOnDisk() {
        files.write("pfx/drive_c/Games/Long Named Game/Binaries/Game-Win64-Shipping.exe", "");
        files.makeFolder("pfx/dosdevices");
        std::filesystem::create_directory_symlink("../drive_c", files.text("pfx/dosdevices/c:"));
        files.write("work/bin/game.exe", "");
        // The home seen through a link, as on image-based systems (/home -> /var/home).
        std::filesystem::create_directory_symlink(files.text("work"), files.text("linked-work"));
    }
    std::string real(std::string_view relative) {
        return std::filesystem::canonical(files.text(relative)).string();
    }

    LauncherFiles files;
};

TEST_F(WinePlacesOnDisk, other_drives_go_through_the_prefix_dosdevices_links) {
    const WineProcessPlaces places{std::nullopt, files.text("pfx")};
    EXPECT_EQ(
        wineProgramPath("C:\\Games\\Long Named Game\\Binaries\\Game-Win64-Shipping.exe\0"s, places),
        real("pfx/drive_c/Games/Long Named Game/Binaries/Game-Win64-Shipping.exe"));
    // A drive the prefix does not have, or a file not there, stays in Windows form.
    EXPECT_EQ(wineProgramPath("D:\\Games\\x.exe\0"s, places), "D:\\Games\\x.exe");
    EXPECT_EQ(wineProgramPath("c:\\Games\\gone.exe\0"s, places), "c:\\Games\\gone.exe");
}

TEST_F(WinePlacesOnDisk, relative_paths_resolve_against_the_working_folder_with_links_resolved) {
    const WineProcessPlaces places{files.text("linked-work"), std::nullopt};
    EXPECT_EQ(wineProgramPath("bin\\game.exe\0-windowed\0"s, places), real("work/bin/game.exe"));
    EXPECT_EQ(wineProgramPath("./bin/game.exe\0"s, places), real("work/bin/game.exe"));
    EXPECT_EQ(wineProgramPath("missing.exe\0"s, places), "missing.exe");
}

TEST_F(WinePlacesOnDisk, z_drive_paths_resolve_links_when_the_file_is_there) {
    std::string windowsPath = "Z:" + files.text("linked-work/bin/game.exe");
    std::ranges::replace(windowsPath, '/', '\\');
    EXPECT_EQ(wineProgramPath(windowsPath, {}), real("work/bin/game.exe"));
}

} // namespace
} // namespace playtally
