/*
 * Tests the program name lists and the isHelperName and isLauncherName matchers. Matching is exact
 * against lower-case file names, so callers must normalize first. The Linux lists also accept each
 * name without ".exe" and add launchers of their own, while the Windows lists accept only the
 * ".exe" names. A final test checks the lists themselves: all lower case, launcher and helper
 * names end in ".exe", and no name is in two roles.
 */
#include "system/program_names.h"
#include "text/normalize_path.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

// The matcher compares the file-name part of a normalized path.
std::string normalizedFileName(std::string_view path) {
    // The results show that normalizePath lower-cases and turns forward slashes into backslashes,
    // so the "D:/" path splits correctly too.
    const std::string normalized = normalizePath(path);
    // With no backslash, rfind gives npos and npos + 1 wraps to 0, so the whole string is kept.
    return normalized.substr(normalized.rfind('\\') + 1);
}

TEST(ProgramNames, helper_names_match_after_normalization_only_exactly) {
    for (const ProgramNameLists* lists : {&windowsNameLists, &linuxNameLists}) {
        // Mixed case matches only after normalization; the ".bak" suffix then shows that the match
        // is on the whole name, not a prefix.
        EXPECT_TRUE(isHelperName(normalizedFileName("C:\\Games\\X\\CrashPad_Handler.exe"), *lists));
        EXPECT_TRUE(
            isHelperName(normalizedFileName("D:/Steam/steamapps/common/Y/UNINS000.EXE"), *lists));
        EXPECT_FALSE(
            isHelperName(normalizedFileName("C:\\Games\\X\\crashpad_handler.exe.bak"), *lists));
        // Not normalized, so the matcher must not match it: the matchers do not lower-case.
        EXPECT_FALSE(isHelperName("CrashPad_Handler.exe", *lists)); // the caller lower-cases
        EXPECT_FALSE(isHelperName("steam.exe", *lists));
    }
}

TEST(ProgramNames, the_tracker_and_launchers_are_launcher_names) {
    for (const ProgramNameLists* lists : {&windowsNameLists, &linuxNameLists}) {
        EXPECT_TRUE(isLauncherName("playtally.exe", *lists));
        EXPECT_TRUE(isLauncherName("playtally-desktop.exe", *lists));
        EXPECT_TRUE(
            isLauncherName(normalizedFileName("C:\\Program Files\\Steam\\Steam.exe"), *lists));
        EXPECT_FALSE(isLauncherName("unins000.exe", *lists));
    }
    // Under the Windows lists a launcher name without ".exe" is not matched.
    EXPECT_FALSE(isLauncherName("steam", windowsNameLists));
}

struct LinuxNameCase {
    const char* name;
    bool launcher;
    bool helper;
};

// Only one ".exe" is dropped, so "steam.exe.exe" is not matched; "exe" and the empty string match
// nothing.
TEST(ProgramNames, linux_reads_every_name_also_without_exe_and_adds_its_own_launchers) {
    const LinuxNameCase cases[] = {
        {"playtally-desktop", true, false}, // the tracker, never offered for itself
        {"playtally", true, false},
        {"steam", true, false},
        {"steamwebhelper", true, false},
        {"steam.sh", true, false},
        {"reaper", true, false},
        {"firefox", true, false},
        {"firefox-esr", true, false},
        {"google-chrome", true, false},
        {"discord", true, false},
        {"telegram-desktop", true, false},
        {"heroic", true, false},
        {"unitycrashhandler64", false, true},
        {"crashpad_handler", false, true},
        {"unins000", false, true},
        {"game", false, false},
        {"steam.exe.exe", false, false},
        {"exe", false, false},
        {"", false, false},
    };
    // Each name is checked against both matchers under both platforms' lists.
    for (const LinuxNameCase& c : cases) {
        EXPECT_EQ(isLauncherName(c.name, linuxNameLists), c.launcher) << c.name;
        EXPECT_EQ(isHelperName(c.name, linuxNameLists), c.helper) << c.name;
        // Windows keeps its lists exactly as they are.
        EXPECT_FALSE(isLauncherName(c.name, windowsNameLists) ||
                     isHelperName(c.name, windowsNameLists))
            << c.name;
    }
}

// Each name in each list is left unchanged by normalizePath, so it is already lower case with
// backslash separators.
TEST(ProgramNames, lists_hold_only_lower_case_exe_names_without_overlap) {
    for (std::string_view name : launcherNames) {
        EXPECT_EQ(normalizePath(name), name);
        EXPECT_TRUE(name.ends_with(".exe")) << name;
        // No launcher may also count as a helper.
        EXPECT_FALSE(isHelperName(name)) << name;
    }
    for (std::string_view name : helperNames) {
        EXPECT_EQ(normalizePath(name), name);
        EXPECT_TRUE(name.ends_with(".exe")) << name;
    }
    // Linux-only launchers must be non-empty, absent from the Windows lists, and not helpers.
    for (std::string_view name : linuxLauncherNames) {
        EXPECT_EQ(normalizePath(name), name);
        EXPECT_FALSE(name.empty());
        EXPECT_FALSE(isLauncherName(name, windowsNameLists)) << name;
        EXPECT_FALSE(isHelperName(name, linuxNameLists)) << name;
    }
}

} // namespace
} // namespace playtally
