// Which program paths may be bound, on each system.

#include "system/bindable_path.h"

#include <gtest/gtest.h>
#include <string>

namespace playtally {
namespace {

struct PathCase {
    const char* name;
    std::string path;
    bool windows;
    bool linux;
};

// A path of exactly `bytes` bytes: `head`, then 'a's, then `tail`.
std::string pathOfSize(std::size_t bytes, std::string_view head, std::string_view tail) {
    std::string path(head);
    path.append(bytes - head.size() - tail.size(), 'a');
    path.append(tail);
    return path;
}

TEST(BindablePath, each_system_binds_only_programs_named_its_own_way_and_never_a_huge_path) {
    const std::size_t max = kBindablePathMaxBytes;
    const std::size_t fiveMegabytes = std::size_t{5} * 1024 * 1024;
    const PathCase cases[] = {
        {"windows program", R"(C:\Games\X\x.EXE)", true, false},
        {"windows bare name", "x.exe", false, false},
        {"windows batch file", R"(C:\Games\X\x.bat)", false, false},
        {"windows folder named exe", R"(C:\Games\exe)", false, false},
        {"windows at the cap", pathOfSize(max, R"(C:\)", ".exe"), true, false},
        {"windows past the cap", pathOfSize(max + 1, R"(C:\)", ".exe"), false, false},
        {"windows of five megabytes", pathOfSize(fiveMegabytes, R"(C:\)", ".exe"), false, false},
        {"linux program", "/home/ann/Games/Foo/Foo", false, true},
        {"linux program named like windows", "/home/ann/Games/Foo/Foo.exe", false, true},
        {"wine program's host path", "/home/ann/.wine/drive_c/Games/Foo/foo.exe", false, true},
        {"linux program with UTF-8 name", "/home/ann/Spiele/Größe/spiel", false, true},
        {"linux relative path", "Games/Foo/Foo", false, false},
        {"linux bare name", "Foo", false, false},
        {"linux empty", "", false, false},
        {"linux newline", "/home/ann/Foo\nBar", false, false},
        {"linux tab", "/home/ann/Foo\tBar", false, false},
        {"linux escape", "/home/ann/\x1b[31mFoo", false, false},
        {"linux delete", "/home/ann/Foo\x7f", false, false},
        {"linux C1 control", "/home/ann/Foo\xc2\x85", false, false},
        {"linux at the cap", pathOfSize(max, "/", "/foo"), false, true},
        {"linux past the cap", pathOfSize(max + 1, "/", "/foo"), false, false},
        {"linux of five megabytes", pathOfSize(fiveMegabytes, "/", "/foo"), false, false},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(isBindableWindowsPath(c.path), c.windows) << c.name;
        EXPECT_EQ(isBindableLinuxPath(c.path), c.linux) << c.name;
    }
}

} // namespace
} // namespace playtally
