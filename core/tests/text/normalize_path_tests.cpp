#include "text/normalize_path.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

struct PathCase {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

class NormalizePath : public testing::TestWithParam<PathCase> {};

TEST_P(NormalizePath, gives_the_comparison_form) {
    EXPECT_EQ(normalizePath(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizePath,
    testing::Values(
        PathCase{"forward_slashes_and_trailing_slash", "D:/Games/Foo/", "d:\\games\\foo"},
        PathCase{"process_path_in_other_case", "d:\\GAMES\\foo\\Foo.exe", "d:\\games\\foo\\foo.exe"},
        PathCase{"drive_root", "C:\\", "c:"},
        PathCase{"bare_drive", "C:", "c:"},
        PathCase{"drive_root_forward", "C:/", "c:"},
        PathCase{"every_trailing_separator", "C:\\Games\\\\/\\", "c:\\games"},
        PathCase{"surrounding_unicode_space", "\xE3\x80\x80 C:\\Program Files\\X \xC2\xA0",
                 "c:\\program files\\x"},
        PathCase{"inner_space_kept", "C:\\My  Games", "c:\\my  games"},
        PathCase{"repeated_separators_kept", "C:\\\\Games//Foo", "c:\\\\games\\\\foo"},
        PathCase{"dot_components_kept", "C:\\A\\..\\B\\.\\C", "c:\\a\\..\\b\\.\\c"},
        PathCase{"long_path_prefix_kept", "\\\\?\\C:\\Foo", "\\\\?\\c:\\foo"},
        PathCase{"unicode_letters", "D:\\Spiele\\\xC3\x84rger", "d:\\spiele\\\xC3\xA4rger"},
        PathCase{"final_sigma_before_separator", "D:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\x.exe",
                 "d:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\\x.exe"},
        PathCase{"linux_path", "/home/User/.steam/Steam/", "\\home\\user\\.steam\\steam"},
        PathCase{"only_separators", "//", ""},
        PathCase{"empty", "", ""},
        PathCase{"white_space_only", " \t", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally
