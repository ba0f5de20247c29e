// Which folders the state file's save creates on Windows: never the drive, the volume or the
// share itself, in every form Windows accepts for them.

#include "state/windows_folder_levels.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

struct LevelsCase {
    const char* name;
    const char* folder;
    std::vector<std::string> expected;
};

class WindowsFolderLevels : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(WindowsFolderLevels, lists_the_folders_below_the_drive_or_share_outermost_first) {
    EXPECT_EQ(windowsFolderLevels(GetParam().folder), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsFolderLevels,
    ::testing::Values(
        LevelsCase{"drive",
                   R"(C:\Users\Ann\AppData\Roaming\app.playtally.desktop)",
                   {R"(C:\Users)", R"(C:\Users\Ann)", R"(C:\Users\Ann\AppData)",
                    R"(C:\Users\Ann\AppData\Roaming)",
                    R"(C:\Users\Ann\AppData\Roaming\app.playtally.desktop)"}},
        LevelsCase{"drive_alone", R"(C:\)", {}}, LevelsCase{"drive_without_separator", "C:", {}},
        LevelsCase{"redirected_to_a_share",
                   R"(\\files\profiles$\ann\Roaming\app.playtally.desktop)",
                   {R"(\\files\profiles$\ann)", R"(\\files\profiles$\ann\Roaming)",
                    R"(\\files\profiles$\ann\Roaming\app.playtally.desktop)"}},
        LevelsCase{"share_alone", R"(\\files\profiles$)", {}},
        LevelsCase{"share_with_a_trailing_separator", R"(\\files\profiles$\)", {}},
        LevelsCase{"server_alone", R"(\\files)", {}},
        LevelsCase{"share_with_forward_slashes", "//files/home/ann", {"//files/home/ann"}},
        LevelsCase{"long_form_of_a_drive",
                   R"(\\?\C:\Users\Ann)",
                   {R"(\\?\C:\Users)", R"(\\?\C:\Users\Ann)"}},
        LevelsCase{"long_form_of_a_share",
                   R"(\\?\UNC\files\profiles$\ann\Roaming)",
                   {R"(\\?\UNC\files\profiles$\ann)", R"(\\?\UNC\files\profiles$\ann\Roaming)"}},
        LevelsCase{"long_form_names_unc_in_any_case",
                   R"(\\?\unc\files\home\ann)",
                   {R"(\\?\unc\files\home\ann)"}},
        LevelsCase{"long_form_of_a_share_alone", R"(\\?\UNC\files\home)", {}},
        LevelsCase{"long_form_of_a_volume",
                   R"(\\?\Volume{3f1e2a00-0000-0000-0000-100000000000}\Data)",
                   {R"(\\?\Volume{3f1e2a00-0000-0000-0000-100000000000}\Data)"}},
        LevelsCase{"device_namespace", R"(\\.\D:\Games)", {R"(\\.\D:\Games)"}},
        LevelsCase{"root_of_the_current_drive", R"(\Temp\a)", {R"(\Temp)", R"(\Temp\a)"}},
        LevelsCase{"relative", "a/b", {"a", "a/b"}},
        LevelsCase{"separators_in_a_row_count_once", R"(C:\a\\b\)", {R"(C:\a)", R"(C:\a\\b)"}},
        LevelsCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally
