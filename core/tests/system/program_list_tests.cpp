/*
 * Tests listPrograms, which turns a process snapshot into the list of programs a user may choose
 * to track, under a Windows or a Linux path style. The fixture seeds a Guarded<GameCatalog> with
 * two installed games, one bound program and one known game, then list() fills a FakeProcessSource
 * with one process per entry and asks for the list. Parameterized cases check which paths are
 * offered, and other tests check de-duplication, trimming, naming, sorting and fresh path lookups.
 * A LockCheckingSource checks that the snapshot is taken without the catalog lock held and that
 * the lock is released afterwards.
 */
#include "fake_process_source.h"
#include "system/program_list.h"

#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace playtally {

// Lets gtest print a ProgramChoice in failure messages; it is found by argument-dependent lookup
// because it sits in namespace playtally.
void PrintTo(const ProgramChoice& choice, std::ostream* out) {
    *out << "{" << choice.path << ", " << choice.name << "}";
}

namespace {

using test_support::FakeProcess;
using test_support::FakeProcessSource;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One process to fake; hasWindow defaults to true, so a path is offered unless a test asks for a
// program without a main window.
struct Running {
    std::string path;
    bool hasWindow = true;
};

class ProgramListTest : public ::testing::Test {
protected:
    ProgramListTest() {
        // The lock guard lives to the end of the constructor, so replaceInstalled and refreshMaps
        // both work on the same locked tables.
        const auto tables = catalog.lock();
        // One installed folder uses Windows form and one uses Linux form, so each path-style suite
        // has an installed_game case that falls inside a listed folder.
        replaceInstalled(
            *tables,
            InstalledGameIndex::build({
                {{Store::steam, "10"}, "Foo", R"(C:\Steam\steamapps\common\Foo)"},
                {{Store::steam, "11"}, "Linux Foo", "/home/ann/.steam/steam/steamapps/common/Foo"},
            }));
        State state;
        // The bound_program case spells this path with forward slashes and different letter case,
        // so it checks that bound paths match ignoring case and separator.
        state.binds = {Bind{R"(C:\Games\Bound\bound.exe)", 7, "Bound", std::nullopt}};
        // Known by file name only: the known_executable case runs Known.exe from an unrelated
        // folder and must still be excluded.
        state.known.games = {KnownGame{50, "Known", {"known.exe"}}};
        refreshMaps(*tables, state);
    }

    // Runs the given programs, one process each, and lists them in `style`.
    std::vector<ProgramChoice> list(const std::vector<Running>& running,
                                    const ProgramPathStyle& style = windowsPathStyle) {
        // Reset to an engaged, empty vector on each call; std::nullopt instead stands for a failed
        // or empty listing, as tested below.
        source.processes = std::vector<FakeProcess>{};
        // Ids count up from 100, so the first program is always process 100, which the image-query
        // test relies on.
        std::uint32_t pid = 100;
        // Every process gets the same short name "x.exe", so only the full path decides what is
        // offered.
        for (const Running& r : running)
            source.processes->emplace_back(pid++, "x.exe", r.path, std::nullopt, r.hasWindow);
        return listPrograms(catalog, source, style);
    }

    Guarded<GameCatalog> catalog;
    FakeProcessSource source;
};

// Keeps only the names, in list order, so tests can compare the order without spelling out paths.
std::vector<std::string> namesOf(const std::vector<ProgramChoice>& choices) {
    std::vector<std::string> names;
    names.reserve(choices.size());
    for (const ProgramChoice& c : choices)
        names.push_back(c.name);
    return names;
}

// One offer case: `name` becomes the test name through the naming lambda and is all that PrintTo
// shows.
struct OfferCase {
    const char* name;
    std::string path;
    bool offered;

    friend void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }
};

class WindowsProgramOffer : public ProgramListTest,
                            public ::testing::WithParamInterface<OfferCase> {};

// Each case runs a single program, so the list holds either that one entry or nothing.
TEST_P(WindowsProgramOffer, offers_only_user_programs_not_yet_tracked) {
    EXPECT_EQ(list({{GetParam().path}}).size(), GetParam().offered ? 1u : 0u);
}

// A Windows folder is excluded on any drive and in any case, but only as a whole folder name:
// Windows.old is offered. Network shares, long-path prefixes and bare names are excluded, as are
// launchers, helpers found by file name, bound paths, installed folders and known executables.
INSTANTIATE_TEST_SUITE_P(
    ProgramList, WindowsProgramOffer,
    ::testing::Values(
        OfferCase{"program_on_a_drive", R"(D:\Indie\indie.exe)", true},
        OfferCase{"system_program", R"(C:\Windows\System32\notepad.exe)", false},
        OfferCase{"windows_folder_of_any_drive", R"(d:\WINDOWS\tool.exe)", false},
        OfferCase{"folder_only_starting_with_windows", R"(C:\Windows.old\app.exe)", true},
        OfferCase{"store_app_under_program_files", R"(C:\Program Files\WindowsApps\Maker\app.exe)",
                  true},
        OfferCase{"network_share", R"(\\server\share\game.exe)", false},
        OfferCase{"long_path_form", R"(\\?\C:\Games\game.exe)", false},
        OfferCase{"bare_executable_name", "game.exe", false},
        OfferCase{"launcher", R"(C:\Program Files (x86)\Steam\Steam.exe)", false},
        OfferCase{"the_tracker_itself", R"(C:\Apps\Playtally\playtally-desktop.exe)", false},
        OfferCase{"crash_reporter_next_to_a_game", R"(D:\Indie\crashpad_handler.exe)", false},
        OfferCase{"bound_program", R"(c:/games/bound/BOUND.exe)", false},
        OfferCase{"installed_game", R"(C:\Steam\steamapps\common\Foo\bin\foo.exe)", false},
        OfferCase{"known_executable", R"(E:\Anything\Known.exe)", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both processes report no window, so neither is offered even though their paths would pass.
TEST_F(ProgramListTest, programs_without_a_main_window_are_not_offered) {
    EXPECT_THAT(list({{R"(C:\Service\svc.exe)", false}, {R"(C:\Tray\tray.exe)", false}}),
                IsEmpty());
}

// All three spellings collapse to one entry; it keeps the first process's letter case, with its
// forward slashes turned into backslashes under the Windows style.
TEST_F(ProgramListTest, one_entry_per_program_spelled_as_its_first_process) {
    EXPECT_THAT(list({{R"(C:/Games/Indie/Indie.exe)"},
                      {R"(c:\games\indie\INDIE.exe)"},
                      {R"(C:\Games\Indie\Indie.exe)"}}),
                ElementsAre(ProgramChoice{R"(C:\Games\Indie\Indie.exe)", "Indie"}));
}

// The leading space and trailing tab are trimmed from the path. ".exe" and ".EXE" are stripped
// from the name, but mixed-case ".Exe" is kept. "game" and "GAME" compare equal ignoring case, so
// they keep snapshot order.
TEST_F(ProgramListTest, path_is_trimmed_and_name_loses_only_a_plain_exe_extension) {
    // Listed in name order: game, GAME, Game.Exe, tool.
    EXPECT_THAT(
        list(
            {{" C:\\A\\Game.Exe\t"}, {R"(C:\B\game.exe)"}, {R"(C:\C\GAME.EXE)"}, {R"(C:\D\tool)"}}),
        ElementsAre(
            ProgramChoice{R"(C:\B\game.exe)", "game"}, ProgramChoice{R"(C:\C\GAME.EXE)", "GAME"},
            ProgramChoice{R"(C:\A\Game.Exe)", "Game.Exe"}, ProgramChoice{R"(C:\D\tool)", "tool"}));
}

// "tool" from T2 comes before "Tool" from T1 only because T2 was earlier in the snapshot; the sort
// must be stable.
TEST_F(ProgramListTest, names_sort_ignoring_case_and_ties_keep_snapshot_order) {
    EXPECT_THAT(namesOf(list({{R"(C:\G\gamma.exe)"},
                              {R"(C:\B\Beta.exe)"},
                              {R"(C:\T2\tool.exe)"},
                              {R"(C:\A\alpha.exe)"},
                              {R"(C:\T1\Tool.exe)"}})),
                ElementsAre("alpha", "Beta", "gamma", "tool", "Tool"));
}

// Uses the default path style, and a listing of std::nullopt must give an empty list rather than
// an error.
TEST_F(ProgramListTest, nothing_running_gives_an_empty_list) {
    source.processes = std::nullopt;
    EXPECT_THAT(listPrograms(catalog, source), IsEmpty());
}

// The second call reuses the processes left by the first list() call; two queries for id 100 show
// that no path is cached between requests.
TEST_F(ProgramListTest, every_request_resolves_every_path_afresh) {
    list({{R"(C:\Indie\indie.exe)"}});
    listPrograms(catalog, source);
    EXPECT_THAT(source.imageQueries, ElementsAre(100u, 100u));
}

// Whether another thread, standing in for the tracker, can take the catalog's lock now. A lock
// held by this thread would keep it waiting; a minute is far past any scheduling delay. The
// thread is let go, so that a failure is reported rather than waited for.
bool lockIsFree(Guarded<GameCatalog>& catalog) {
    // The promise is shared so that the detached thread still owns it if this function returns
    // after the timeout.
    auto taken = std::make_shared<std::promise<void>>();
    auto future = taken->get_future();
    std::thread([&catalog, taken] {
        (void)catalog.lock();
        taken->set_value();
    }).detach();
    // True only if the other thread got the lock within the minute.
    return future.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

// Stands in for the tracker: the snapshot must not wait for the catalog lock.
class LockCheckingSource final : public ProcessSource {
public:
    explicit LockCheckingSource(Guarded<GameCatalog>& catalog) : catalog_(catalog) {}
    // Starts true and stays false after the first check that fails.
    bool lockFreeWhileScanning = true;

    // listProcesses and windowOwners are the two snapshot calls, and each one checks the lock.
    ProcessListing listProcesses() override {
        note();
        return std::vector<ProcessEntry>{{100, "indie.exe", std::nullopt}};
    }
    std::optional<std::uint32_t> ownSession() override { return std::nullopt; }
    // Every id resolves to the same path, so process 100 lists as "indie".
    std::optional<std::string> imagePath(std::uint32_t) override { return R"(C:\Indie\indie.exe)"; }
    std::optional<std::string> kernelImagePath(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> driveDevice(char) override { return std::nullopt; }
    std::unordered_set<std::uint32_t> windowOwners() override {
        note();
        return {100};
    }

private:
    // The && short-circuits, so after one failure no further threads are started to wait on a held
    // lock.
    void note() { lockFreeWhileScanning = lockFreeWhileScanning && lockIsFree(catalog_); }
    Guarded<GameCatalog>& catalog_;
};

TEST_F(ProgramListTest, snapshot_is_taken_before_the_catalog_lock_and_the_lock_is_released) {
    LockCheckingSource checking(catalog);
    // The listing must still succeed when the source checks the lock during the scan.
    EXPECT_THAT(namesOf(listPrograms(catalog, checking, windowsPathStyle)), ElementsAre("indie"));
    EXPECT_TRUE(checking.lockFreeWhileScanning);
    // Checked after listPrograms returns, so it shows that the lock is not left held.
    EXPECT_TRUE(lockIsFree(catalog));
}

class LinuxProgramOffer : public ProgramListTest,
                          public ::testing::WithParamInterface<OfferCase> {};

// Same rule as the Windows suite, under the Linux path style.
TEST_P(LinuxProgramOffer, offers_only_user_programs_not_yet_tracked) {
    EXPECT_EQ(list({{GetParam().path}}, linuxPathStyle).size(), GetParam().offered ? 1u : 0u);
}

// System folders are excluded only as whole folder names (/usrlocal is offered). Runtimes inside
// packaged-app trees are excluded, while program folders in those trees and in Windows-style
// prefixes are offered. Windows-form paths are excluded, and launcher or helper names are excluded
// with or without ".exe".
INSTANTIATE_TEST_SUITE_P(
    ProgramList, LinuxProgramOffer,
    ::testing::Values(
        OfferCase{"program_in_home", "/home/ann/Games/Indie/indie", true},
        OfferCase{"program_in_opt", "/opt/editor/editor", true},
        OfferCase{"usr", "/usr/bin/gedit", false}, OfferCase{"bin", "/bin/bash", false},
        OfferCase{"sbin", "/sbin/init", false}, OfferCase{"lib", "/lib/systemd/systemd", false},
        OfferCase{"lib64", "/lib64/ld-linux-x86-64.so.2", false},
        OfferCase{"libexec", "/libexec/helper", false},
        OfferCase{"folder_only_starting_with_usr", "/usrlocal/tool", true},
        OfferCase{"bare_name", "sleep", false},
        OfferCase{"kernel_thread_name", "kworker/0:1", false},
        OfferCase{"windows_path_from_wine", R"(C:\Program Files\Game\game.exe)", false},
        OfferCase{"launcher_under_wine_name", "/home/ann/.wine/Discord.exe", false},
        OfferCase{"linux_launcher_name", "/opt/discord/Discord", false},
        OfferCase{"steam_client", "/home/ann/.local/share/Steam/ubuntu12_32/steam", false},
        OfferCase{"tracker_itself", "/opt/playtally/playtally-desktop", false},
        OfferCase{"helper_without_exe", "/home/ann/Games/X/UnityCrashHandler64", false},
        OfferCase{"flatpak_app_program", "/app/bin/retroarch", true},
        OfferCase{"flatpak_runtime_program",
                  "/var/lib/flatpak/runtime/org.freedesktop.Platform/x86_64/23.08/"
                  "abc/files/bin/bash",
                  false},
        OfferCase{"flatpak_app_seen_from_outside",
                  "/var/lib/flatpak/app/org.example.Game/x86_64/stable/abc/files/"
                  "bin/game",
                  true},
        OfferCase{"snap_program", "/snap/retroarch/12/opt/retroarch/retroarch", true},
        OfferCase{"snap_runtime_bin", "/snap/core22/5/bin/bash", false},
        OfferCase{"snap_runtime_usr", "/snap/gnome-42/99/usr/bin/zenity", false},
        OfferCase{"snap_runtime_lib", "/snap/core22/5/lib/x86_64/helper", false},
        OfferCase{"wine_prefix_windows_folder", "/home/ann/.wine/drive_c/windows/explorer.exe",
                  false},
        OfferCase{"wine_prefix_program", "/home/ann/.wine/drive_c/Games/Indie/indie.exe", true},
        OfferCase{"installed_game", "/home/ann/.steam/steam/steamapps/common/Foo/foo.x86_64",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Surrounding spaces are trimmed and forward slashes are left as they are; ".exe" is still
// stripped from the name.
TEST_F(ProgramListTest, linux_paths_keep_their_slashes) {
    EXPECT_THAT(list({{" /home/ann/Games/Indie/Indie.exe "}}, linuxPathStyle),
                ElementsAre(ProgramChoice{"/home/ann/Games/Indie/Indie.exe", "Indie"}));
}

} // namespace
} // namespace playtally
