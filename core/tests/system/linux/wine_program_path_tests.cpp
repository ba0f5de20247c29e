#include "system/linux/wine_program_path.h"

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
    EXPECT_EQ(wineProgramPath(GetParam().commandLine), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WineProgramPath, WineCommandLine,
    ::testing::Values(
        CommandLineCase{
            "proton_game_on_z_becomes_host_path",
            "Z:\\home\\ann\\.local\\share\\Steam\\steamapps\\common\\Foo Game\\bin\\Foo.exe\0-dx12\0"s,
            "/home/ann/.local/share/Steam/steamapps/common/Foo Game/bin/Foo.exe"},
        CommandLineCase{"lower_case_z_drive", "z:\\games\\foo.exe\0"s, "/games/foo.exe"},
        CommandLineCase{"other_drive_stays_windows_path",
                        "C:\\windows\\system32\\winedevice.exe\0\0\0"s,
                        "C:\\windows\\system32\\winedevice.exe"},
        CommandLineCase{"without_trailing_nul", "Z:\\srv\\a.exe"s, "/srv/a.exe"},
        CommandLineCase{"bare_program_name_is_not_a_path", "start.exe\0/exec\0ping\0"s,
                        std::nullopt},
        CommandLineCase{"relative_drive_path_is_not_a_path", "Z:game.exe\0"s, std::nullopt},
        CommandLineCase{"unix_path_is_not_a_windows_path", "/usr/bin/wine64\0game.exe\0"s,
                        std::nullopt},
        CommandLineCase{"empty_command_line", ""s, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally
