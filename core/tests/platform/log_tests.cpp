// The log file on a real disk: the line form, rotation at the size limit, and silence when the
// folder cannot be written.

#include "platform/log.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

using test_support::readAll;
using test_support::TempFolder;
using test_support::writeAll;

// Instants in these tests are milliseconds since the Unix epoch, and the trailing 042 shows up as
// the .042 fraction on every line written at kNow.
constexpr std::int64_t kNow = 1'700'000'000'042; // 2023-11-14T22:13:20.042Z

// Each line "2023-11-14T22:13:20.042Z " + 9 characters + "\n" is 35 bytes.
constexpr std::size_t kEntry = 35;
// entry builds the exact line LogFile writes for a nine-character message at kNow, so the rotation
// tests can compare whole file contents rather than sizes.
std::string entry(char c) {
    return "2023-11-14T22:13:20.042Z " + std::string(9, c) + "\n";
}

// Both missing parent folders are created by the first write, and each line is the formatted UTC
// time, one space, the text and a newline.
TEST(LogFile, writes_each_line_after_its_utc_time_in_a_folder_it_creates) {
    TempFolder temp;
    const auto path = temp.path() / "state" / "playtally" / "playtally.log";
    LogFile log(path);
    log.write(kNow, "first");
    log.write(kNow + 1000, "second");
    EXPECT_EQ(readAll(path), "2023-11-14T22:13:20.042Z first\n2023-11-14T22:13:21.042Z second\n");
}

// The limit is 3 × 35 = 105 bytes. After a, b and c the file holds exactly 105. Writing d would
// make 140, so the file moves to the .1 name and d starts a fresh file. The second rotation, at g,
// replaces the earlier .1, so only the newest old file survives.
TEST(LogFile, a_line_that_would_pass_the_limit_starts_a_new_file_and_keeps_one_old_one) {
    TempFolder temp;
    const auto path = temp.path() / "playtally.log";
    const auto old = temp.path() / "playtally.log.1";
    LogFile log(path, 3 * kEntry);
    for (char c : {'a', 'b', 'c'})
        log.write(kNow, std::string(9, c));
    // Reaching the limit exactly is not passing it, so no rotation happens here.
    EXPECT_EQ(readAll(path).size(), 3 * kEntry) << "exactly at the limit: no rotation yet";
    EXPECT_FALSE(std::filesystem::exists(old));

    log.write(kNow, std::string(9, 'd'));
    EXPECT_EQ(readAll(old), entry('a') + entry('b') + entry('c'));
    EXPECT_EQ(readAll(path), entry('d'));

    for (char c : {'e', 'f', 'g'})
        log.write(kNow, std::string(9, c));
    EXPECT_EQ(readAll(old), entry('d') + entry('e') + entry('f')) << "one old file, the newest";
    EXPECT_EQ(readAll(path), entry('g'));
}

TEST(LogFile, the_default_limit_is_one_mebibyte) {
    TempFolder temp;
    const auto path = temp.path() / "playtally.log";
    // Prefilling to one entry under kLogSizeLimit makes the first write land exactly on the limit
    // and the second one pass it. That proves the one-argument constructor uses kLogSizeLimit and
    // counts the bytes already on disk.
    writeAll(path, std::string(kLogSizeLimit - kEntry, 'x'));
    LogFile log(path);
    log.write(kNow, std::string(9, 'a'));
    EXPECT_EQ(std::filesystem::file_size(path), kLogSizeLimit);
    log.write(kNow, std::string(9, 'b'));
    EXPECT_EQ(std::filesystem::file_size(temp.path() / "playtally.log.1"), kLogSizeLimit);
    EXPECT_EQ(readAll(path), entry('b'));
}

TEST(LogFile, a_folder_that_cannot_be_written_takes_nothing_and_stops_nothing) {
    TempFolder temp;
    // A file where the folder belongs: no permission bits involved, so it holds as root too.
    writeAll(temp.path() / "blocked", "a file");
    const auto path = temp.path() / "blocked" / "playtally" / "playtally.log";
    // With a limit of 10 bytes, the second write would also rotate, so both the plain write path
    // and the rotation path are shown to fail quietly without touching the blocking file.
    LogFile log(path, 10);
    log.write(kNow, "lost");
    log.write(kNow, "lost again, past the limit");
    EXPECT_EQ(readAll(temp.path() / "blocked"), "a file");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "blocked" / "playtally"));
}

// openProcessLog sets one process-wide log. reportLine goes to standard error without a time and
// to the log with one, while logLine goes to the log only. openProcessLog(std::nullopt) closes the
// log, so later lines reach no file.
TEST(ProcessLog, report_lines_go_to_standard_error_as_they_stand_and_to_the_log) {
    TempFolder temp;
    const auto path = temp.path() / "playtally.log";
    openProcessLog(path);
    ::testing::internal::CaptureStderr();
    reportLine("couldn't build the tray menu: no memory");
    logLine("quit");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "couldn't build the tray menu: no memory\n");
    openProcessLog(std::nullopt);
    logLine("after closing");

    const std::string text = readAll(path);
    // Matching from the "Z " that ends the timestamp keeps the check independent of the wall-clock
    // time that prefixed the line.
    EXPECT_NE(text.find("Z couldn't build the tray menu: no memory\n"), std::string::npos);
    EXPECT_NE(text.find("Z quit\n"), std::string::npos);
    EXPECT_EQ(text.find("after closing"), std::string::npos);
}

} // namespace
} // namespace playtally
