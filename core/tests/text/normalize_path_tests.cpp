#include "text/normalize_path.h"
#include "text_case.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

class NormalizePath : public testing::TestWithParam<TextCase> {};

TEST_P(NormalizePath, gives_the_comparison_form) {
    EXPECT_EQ(normalizePath(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizePath,
    testing::Values(
        TextCase{"forward_slashes_and_trailing_slash", "D:/Games/Foo/", "d:\\games\\foo"},
        TextCase{"process_path_in_other_case", "d:\\GAMES\\foo\\Foo.exe",
                 "d:\\games\\foo\\foo.exe"},
        TextCase{"drive_root", "C:\\", "c:"}, TextCase{"bare_drive", "C:", "c:"},
        TextCase{"drive_root_forward", "C:/", "c:"},
        TextCase{"every_trailing_separator", "C:\\Games\\\\/\\", "c:\\games"},
        TextCase{"surrounding_unicode_space", "\xE3\x80\x80 C:\\Program Files\\X \xC2\xA0",
                 "c:\\program files\\x"},
        TextCase{"inner_space_kept", "C:\\My  Games", "c:\\my  games"},
        TextCase{"repeated_separators_kept", "C:\\\\Games//Foo", "c:\\\\games\\\\foo"},
        TextCase{"dot_components_kept", "C:\\A\\..\\B\\.\\C", "c:\\a\\..\\b\\.\\c"},
        TextCase{"long_path_prefix_kept", "\\\\?\\C:\\Foo", "\\\\?\\c:\\foo"},
        TextCase{"unicode_letters", "D:\\Spiele\\\xC3\x84rger", "d:\\spiele\\\xC3\xA4rger"},
        TextCase{"final_sigma_before_separator", "D:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\x.exe",
                 "d:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\\x.exe"},
        TextCase{"linux_path", "/home/User/.steam/Steam/", "\\home\\user\\.steam\\steam"},
        TextCase{"only_separators", "//", ""}, TextCase{"empty", "", ""},
        TextCase{"white_space_only", " \t", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally
