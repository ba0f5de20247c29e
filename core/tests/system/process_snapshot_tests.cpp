#include "fake_process_source.h"
#include "recording_process_source.h"
#include "system/process_snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace playtally {
namespace {

using test_support::FakeProcess;
using test_support::FakeProcessSource;
using test_support::pathsOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ProcessScannerTest : public ::testing::Test {
protected:
    FakeProcessSource source;
    ProcessScanner scanner{source};
};

TEST_F(ProcessScannerTest, idle_and_system_ids_are_never_reported) {
    source.processes = {{0, "[System Process]", "idle"},
                        {4, "System", "sys"},
                        {5, "early.exe", R"(C:\early.exe)"},
                        {900, "game.exe", R"(C:\Games\game.exe)"}};
    EXPECT_THAT(pathsOf(scanner.scan(false)),
                ElementsAre(R"(C:\early.exe)", R"(C:\Games\game.exe)"));
    EXPECT_THAT(source.imageQueries, ElementsAre(5u, 900u));
}

TEST_F(ProcessScannerTest, only_the_own_session_is_seen_and_no_other_process_is_opened) {
    source.session = 1;
    source.processes = {
        FakeProcess{100, "mine.exe", R"(C:\Games\Mine\mine.exe)"}.inSession(1),
        FakeProcess{200, "theirs.exe", R"(C:\Games\Theirs\theirs.exe)"}.inSession(2),
        // Would be reported by its bare name, which a known game's name would match.
        FakeProcess{300, "Hades.exe"}.inSession(2),
        // Not known to be ours, so not ours.
        FakeProcess{400, "unsure.exe", R"(C:\Games\unsure.exe)"}};
    EXPECT_THAT(pathsOf(scanner.scan(true)), ElementsAre(R"(C:\Games\Mine\mine.exe)"));
    EXPECT_THAT(source.imageQueries, ElementsAre(100u));
    EXPECT_THAT(source.kernelQueries, IsEmpty());
}

TEST_F(ProcessScannerTest, without_sessions_every_process_counts) {
    source.processes = {FakeProcess{100, "mine.exe", R"(C:\mine.exe)"}.inSession(1),
                        FakeProcess{200, "theirs.exe", R"(C:\theirs.exe)"}.inSession(2),
                        {300, "plain.exe", R"(C:\plain.exe)"}};
    EXPECT_THAT(pathsOf(scanner.scan(false)),
                ElementsAre(R"(C:\mine.exe)", R"(C:\theirs.exe)", R"(C:\plain.exe)"));
}

TEST_F(ProcessScannerTest, known_process_reuses_its_path_without_asking_again) {
    source.processes = {{100, "game.exe", R"(C:\Games\game.exe)"}};
    ASSERT_TRUE(scanner.scan(false).has_value());
    // Even a changed answer is not asked for: the id still runs the same program.
    (*source.processes)[0].imagePath = R"(C:\Elsewhere\game.exe)";
    EXPECT_THAT(pathsOf(scanner.scan(false)), ElementsAre(R"(C:\Games\game.exe)"));
    EXPECT_THAT(source.imageQueries, ElementsAre(100u));
}

TEST_F(ProcessScannerTest, id_reused_by_another_program_is_resolved_anew) {
    source.processes = {{100, "game.exe", R"(C:\Games\game.exe)"}};
    ASSERT_TRUE(scanner.scan(false).has_value());
    source.processes = {{100, "notepad.exe", R"(C:\Windows\notepad.exe)"}};
    EXPECT_THAT(pathsOf(scanner.scan(false)), ElementsAre(R"(C:\Windows\notepad.exe)"));
    EXPECT_THAT(source.imageQueries, ElementsAre(100u, 100u));
}

TEST_F(ProcessScannerTest, ended_process_is_forgotten_by_the_next_scan) {
    const FakeProcess game{100, "game.exe", R"(C:\Games\game.exe)"};
    source.processes = {game};
    ASSERT_TRUE(scanner.scan(false).has_value());
    source.processes = {{200, "other.exe", R"(C:\other.exe)"}};
    ASSERT_TRUE(scanner.scan(false).has_value());
    // Back under the same id and name: had the entry survived, it would not be asked again.
    source.processes = {game};
    ASSERT_TRUE(scanner.scan(false).has_value());
    EXPECT_THAT(source.imageQueries, ElementsAre(100u, 200u, 100u));
}

TEST_F(ProcessScannerTest, two_copies_of_a_program_give_two_records) {
    source.processes = {{100, "game.exe", R"(C:\Games\game.exe)"},
                        {101, "game.exe", R"(C:\Games\game.exe)"}};
    EXPECT_THAT(pathsOf(scanner.scan(false)),
                ElementsAre(R"(C:\Games\game.exe)", R"(C:\Games\game.exe)"));
}

TEST_F(ProcessScannerTest, process_without_any_path_is_reported_by_its_name) {
    source.processes = {{100, "protected.exe"}, {101, "", R"(C:\tool.exe)"}, {102, ""}};
    // A nameless process with no path has nothing to report; one with a path does.
    EXPECT_THAT(pathsOf(scanner.scan(false)), ElementsAre("protected.exe", R"(C:\tool.exe)"));
}

TEST_F(ProcessScannerTest, empty_image_answer_falls_back_like_a_failed_one) {
    source.drives = {{'C', R"(\Device\HarddiskVolume3)"}};
    source.processes = {{100, "game.exe", "", R"(\Device\HarddiskVolume3\game.exe)"}};
    EXPECT_THAT(pathsOf(scanner.scan(false)), ElementsAre(R"(C:\game.exe)"));
}

TEST_F(ProcessScannerTest, windows_are_enumerated_only_on_request) {
    source.processes = {{100, "game.exe", R"(C:\game.exe)", std::nullopt, true},
                        {200, "service.exe", R"(C:\service.exe)"}};
    for (const RunningProcess& p : test_support::processesOf(scanner.scan(false)))
        EXPECT_FALSE(p.hasWindow) << p.path;
    EXPECT_EQ(source.windowEnumerations, 0);

    EXPECT_THAT(test_support::processesOf(scanner.scan(true)),
                ElementsAre(RunningProcess{R"(C:\game.exe)", true},
                            RunningProcess{R"(C:\service.exe)", false}));
    EXPECT_EQ(source.windowEnumerations, 1);
}

TEST_F(ProcessScannerTest, unavailable_snapshot_is_a_failure_and_keeps_the_cache) {
    source.processes = {{100, "game.exe", R"(C:\game.exe)"}};
    ASSERT_TRUE(scanner.scan(false).has_value());
    const auto running = source.processes;
    source.processes = std::nullopt;
    const ProcessScan failed = scanner.scan(false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "the fake has no process list");
    source.processes = running;
    EXPECT_THAT(pathsOf(scanner.scan(false)), ElementsAre(R"(C:\game.exe)"));
    EXPECT_THAT(source.imageQueries, ElementsAre(100u));
}

TEST_F(ProcessScannerTest, unreadable_first_entry_reports_nothing_and_empties_the_cache) {
    source.processes = {{100, "game.exe", R"(C:\game.exe)"}};
    ASSERT_TRUE(scanner.scan(false).has_value());
    const auto running = source.processes;
    source.processes = std::vector<FakeProcess>{};
    EXPECT_THAT(test_support::processesOf(scanner.scan(false)), IsEmpty());
    source.processes = running;
    ASSERT_TRUE(scanner.scan(false).has_value());
    EXPECT_THAT(source.imageQueries, ElementsAre(100u, 100u));
}

TEST_F(ProcessScannerTest, drive_map_is_built_once_per_scan_and_only_when_needed) {
    source.drives = {{'C', R"(\Device\HarddiskVolume3)"}};
    source.processes = {{100, "open.exe", R"(C:\open.exe)"}};
    ASSERT_TRUE(scanner.scan(false).has_value());
    EXPECT_EQ(source.driveQueries, 0);

    source.processes->push_back({200, "a.exe", std::nullopt, R"(\Device\HarddiskVolume3\a.exe)"});
    source.processes->push_back({201, "b.exe", std::nullopt, R"(\Device\HarddiskVolume3\b.exe)"});
    EXPECT_THAT(pathsOf(scanner.scan(false)),
                ElementsAre(R"(C:\open.exe)", R"(C:\a.exe)", R"(C:\b.exe)"));
    EXPECT_EQ(source.driveQueries, 26);

    // A failed kernel query does not need the map; a new scan builds its own.
    source.processes->push_back({300, "c.exe"});
    ASSERT_TRUE(scanner.scan(false).has_value());
    EXPECT_EQ(source.driveQueries, 26);
    source.processes->push_back({301, "d.exe", std::nullopt, R"(\Device\HarddiskVolume3\d.exe)"});
    ASSERT_TRUE(scanner.scan(false).has_value());
    EXPECT_EQ(source.driveQueries, 52);
}

struct KernelPathCase {
    const char* name;
    std::map<char, std::string> drives;
    std::string kernelPath;
    std::string expected;

    friend void PrintTo(const KernelPathCase& c, std::ostream* out) { *out << c.name; }
};

class KernelPathConversion : public ::testing::TestWithParam<KernelPathCase> {};

TEST_P(KernelPathConversion, converts_device_path_to_drive_path) {
    FakeProcessSource source;
    source.drives = GetParam().drives;
    source.processes = {{100, "game.exe", std::nullopt, GetParam().kernelPath}};
    ProcessScanner scanner(source);
    EXPECT_THAT(pathsOf(scanner.scan(false)), ElementsAre(GetParam().expected));
}

const std::map<char, std::string> kVolumes1And10 = {{'C', R"(\Device\HarddiskVolume1)"},
                                                    {'E', R"(\Device\HarddiskVolume10)"}};

INSTANTIATE_TEST_SUITE_P(
    ProcessScanner, KernelPathConversion,
    ::testing::Values(
        KernelPathCase{"volume_with_letter", kVolumes1And10,
                       R"(\Device\HarddiskVolume1\Games\Foo\foo.exe)", R"(C:\Games\Foo\foo.exe)"},
        KernelPathCase{"longer_device_is_not_taken_for_its_prefix", kVolumes1And10,
                       R"(\Device\HarddiskVolume10\Games\foo.exe)", R"(E:\Games\foo.exe)"},
        KernelPathCase{"device_without_letter_gives_bare_name", kVolumes1And10,
                       R"(\Device\Mup\server\share\game.exe)", "game.exe"},
        KernelPathCase{"device_names_compare_case_sensitively", kVolumes1And10,
                       R"(\device\harddiskvolume1\game.exe)", "game.exe"},
        KernelPathCase{"device_alone_is_not_a_path_on_it", kVolumes1And10,
                       R"(\Device\HarddiskVolume1)", "game.exe"},
        KernelPathCase{"first_letter_wins_for_a_shared_device",
                       {{'D', R"(\Device\Shared)"}, {'K', R"(\Device\Shared)"}},
                       R"(\Device\Shared\game.exe)",
                       R"(D:\game.exe)"},
        KernelPathCase{"drive_with_empty_device_name_is_left_out",
                       {{'C', ""}, {'F', R"(\Device\Vol)"}},
                       R"(\Device\Vol\game.exe)",
                       R"(F:\game.exe)"},
        KernelPathCase{
            "no_drives_at_all_gives_bare_name", {}, R"(\Device\Vol\game.exe)", "game.exe"},
        KernelPathCase{"empty_kernel_answer_gives_bare_name", kVolumes1And10, "", "game.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally
