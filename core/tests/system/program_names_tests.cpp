#include "system/program_names.h"
#include "text/normalize_path.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

// The matcher compares the file-name part of a normalized path.
std::string normalizedFileName(std::string_view path) {
    const std::string normalized = normalizePath(path);
    return normalized.substr(normalized.rfind('\\') + 1);
}

TEST(ProgramNames, helper_names_match_after_normalization_only_exactly) {
    EXPECT_TRUE(isHelperName(normalizedFileName("C:\\Games\\X\\CrashPad_Handler.exe")));
    EXPECT_TRUE(isHelperName(normalizedFileName("D:/Steam/steamapps/common/Y/UNINS000.EXE")));
    EXPECT_FALSE(isHelperName(normalizedFileName("C:\\Games\\X\\crashpad_handler.exe.bak")));
    EXPECT_FALSE(isHelperName("CrashPad_Handler.exe")); // not lower-cased: the caller's job
    EXPECT_FALSE(isHelperName("steam.exe"));
}

TEST(ProgramNames, the_tracker_and_launchers_are_launcher_names) {
    EXPECT_TRUE(isLauncherName("playtally.exe"));
    EXPECT_TRUE(isLauncherName("playtally-desktop.exe"));
    EXPECT_TRUE(isLauncherName(normalizedFileName("C:\\Program Files\\Steam\\Steam.exe")));
    EXPECT_FALSE(isLauncherName("unins000.exe"));
    EXPECT_FALSE(isLauncherName("steam"));
}

TEST(ProgramNames, lists_hold_only_lower_case_exe_names_without_overlap) {
    for (std::string_view name : launcherNames) {
        EXPECT_EQ(normalizePath(name), name);
        EXPECT_TRUE(name.ends_with(".exe")) << name;
        EXPECT_FALSE(isHelperName(name)) << name;
    }
    for (std::string_view name : helperNames) {
        EXPECT_EQ(normalizePath(name), name);
        EXPECT_TRUE(name.ends_with(".exe")) << name;
    }
}

} // namespace
} // namespace playtally
