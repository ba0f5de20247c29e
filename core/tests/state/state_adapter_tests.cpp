// The operating-system adapters of the state module against the real system: the file system in
// a temporary folder, the random source and the local zone. Built for both platforms; the parts
// only one platform has live in linux/ and win32/.

#include "state/local_zone.h"
#include "state/random_source.h"
#include "state/state_file.h"
#include "state/state_json.h"
#include "state_samples.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <set>

namespace playtally {
namespace {

using test_support::fromUtf8;
using test_support::readAll;
using test_support::richState;
using test_support::TempFolder;
using test_support::utf8;
using test_support::writeAll;

// gtest builds a new fixture for each test, so each test starts in its own empty temporary folder.
class StateFileOnDisk : public ::testing::Test {
protected:
    TempFolder temp;
};

TEST_F(StateFileOnDisk, first_save_creates_missing_folders_and_leaves_no_temporary_file) {
    // Non-ASCII folder names exercise the UTF-8 to UTF-16 conversion on Windows.
    const auto folder = temp.path() / fromUtf8("Spieler \xC3\x9C \xE9\x81\x8A") / "app data";
    const std::string path = utf8(folder / "state.json");
    // Nothing exists yet, so the load falls back to the default state.
    EXPECT_EQ(loadState(path).state, defaultState());

    ::testing::internal::CaptureStderr();
    saveState(path, richState());
    // A successful save, including creating the folders, writes nothing to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(readAll(folder / "state.json"), encode(richState()));
    EXPECT_FALSE(std::filesystem::exists(folder / "state.json.tmp"));
    EXPECT_EQ(loadState(path).state, richState());
}

TEST_F(StateFileOnDisk, save_replaces_a_longer_file_completely) {
    const auto file = temp.path() / "state.json";
    // The old file is longer than the new encoding by 100,000 bytes, so any tail left behind would
    // make the comparison below fail.
    writeAll(file, std::string(100'000, ' ') + encode(richState()));
    saveState(utf8(file), defaultState());
    EXPECT_EQ(readAll(file), encode(defaultState()));
}

TEST_F(StateFileOnDisk, unwritable_folder_reports_the_full_path_on_each_save) {
    // A file where the folder should be: nothing can be created below it, even by root.
    writeAll(temp.path() / "blocked", "x");
    // The path runs through a regular file, so creating its parent folders fails.
    const std::string path = utf8(temp.path() / "blocked" / "app" / "state.json");
    ::testing::internal::CaptureStderr();
    saveState(path, richState());
    // The second save logs the same line again; the message is not limited to one per path.
    saveState(path, richState());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "couldn't save tracker state to " + path + "\n" + "couldn't save tracker state to " +
                  path + "\n");
}

TEST_F(StateFileOnDisk, damaged_file_is_kept_beside_as_bad_by_the_first_save) {
    const auto file = temp.path() / "state.json";
    // 64 NUL bytes followed by "{" cannot be decoded.
    const std::string damaged = std::string(64, '\0') + "{";
    writeAll(file, damaged);
    // An older ".bad" file already exists and must be overwritten by the damaged content.
    writeAll(temp.path() / "state.json.bad", "older");

    const LoadedState loaded = loadState(utf8(file));
    EXPECT_EQ(loaded.state, defaultState());
    // `loaded.damaged` tells the first save to move the unusable file aside before writing.
    StateFile stateFile{utf8(file), loaded.damaged};
    saveState(stateFile, richState());

    EXPECT_EQ(readAll(temp.path() / "state.json.bad"), damaged);
    EXPECT_EQ(loadState(utf8(file)).state, richState());
}

TEST_F(StateFileOnDisk, a_load_removes_the_temporary_file_of_a_save_cut_short) {
    const auto file = temp.path() / "state.json";
    writeAll(file, encode(richState()));
    // A leftover temporary file, as a save cut short before its rename would leave.
    writeAll(temp.path() / "state.json.tmp", "half a sta");
    EXPECT_EQ(loadState(utf8(file)).state, richState());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "state.json.tmp"));
    // Removing the temporary file leaves the state file itself unchanged.
    EXPECT_EQ(readAll(file), encode(richState()));
}

// Only a path with nothing at it is "missing"; anything there that fails to read may hold data.
TEST_F(StateFileOnDisk, read_failures_tell_missing_from_unreadable) {
    writeAll(temp.path() / "a-file", "x");
    std::filesystem::create_directories(temp.path() / "state.json");
    StateStorage& storage = systemStateStorage();
    EXPECT_EQ(storage.readFile(utf8(temp.path() / "none.json")),
              std::unexpected(ReadFailure::missing));
    EXPECT_EQ(storage.readFile(utf8(temp.path() / "no-folder" / "state.json")),
              std::unexpected(ReadFailure::missing));
    // A regular file standing where a parent folder belongs counts as missing, the same as an
    // absent folder.
    EXPECT_EQ(storage.readFile(utf8(temp.path() / "a-file" / "state.json")),
              std::unexpected(ReadFailure::missing));
    // A folder at the file's path exists but cannot be read as a file, so it must not be treated
    // as missing.
    EXPECT_EQ(storage.readFile(utf8(temp.path() / "state.json")),
              std::unexpected(ReadFailure::unreadable))
        << "a folder where the file belongs cannot be read, as root too";
}

TEST_F(StateFileOnDisk, what_cannot_be_read_is_set_aside_as_bad_by_the_first_save) {
    const auto file = temp.path() / "state.json";
    // A folder with content sits where the state file belongs; it is the unreadable case from the
    // test above.
    std::filesystem::create_directories(file);
    writeAll(file / "inside", "kept");

    const LoadedState loaded = loadState(utf8(file));
    EXPECT_EQ(loaded.state, defaultState());
    StateFile stateFile{utf8(file), loaded.damaged};
    EXPECT_TRUE(saveState(stateFile, richState()));

    // The whole folder, with what is inside it, is moved to the ".bad" path.
    EXPECT_EQ(readAll(temp.path() / "state.json.bad" / "inside"), "kept");
    EXPECT_EQ(loadState(utf8(file)).state, richState());
}

TEST_F(StateFileOnDisk, the_folder_of_a_state_file_can_be_flushed) {
    const auto file = temp.path() / "state.json";
    writeAll(file, "{}");
    EXPECT_TRUE(systemStateStorage().flushFolderOf(utf8(file)));
}

TEST(RandomSourceAdapter, fills_every_byte_and_never_repeats) {
    RandomSource& random = systemRandomSource();
    // Both buffers start zeroed, so an unfilled buffer would compare equal to the other.
    std::vector<std::uint8_t> first(4096, 0);
    std::vector<std::uint8_t> second(4096, 0);
    ASSERT_TRUE(random.fill(first));
    ASSERT_TRUE(random.fill(second));
    EXPECT_NE(first, second);
    // 4096 random bytes without a single 0xFF would be a one in 10^7 event.
    EXPECT_NE(std::find(first.begin(), first.end(), 0xFF), first.end());
    // Filling an empty span succeeds.
    EXPECT_TRUE(random.fill(std::span<std::uint8_t>{}));
}

TEST(RandomSourceAdapter, session_ids_are_distinct_version_4_uuids) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const auto id = newSessionId(systemRandomSource());
        ASSERT_TRUE(id.has_value());
        // 32 lowercase hex digits with no hyphens.
        ASSERT_EQ(id->size(), 32U);
        EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
        // Index 12 holds the version digit, which is 4 for random UUIDs.
        EXPECT_EQ((*id)[12], '4') << *id;
        // Index 16 holds the variant digit, which must be 8, 9, a or b.
        EXPECT_NE(std::string_view("89ab").find((*id)[16]), std::string_view::npos) << *id;
        ids.insert(*id);
    }
    // All 1000 ids inserted into the set are distinct.
    EXPECT_EQ(ids.size(), 1000U);
}

TEST(LocalZoneAdapter, gives_a_plausible_offset_and_a_day_start_within_the_last_day) {
    // Instants are in milliseconds, as the 86'400'000 one-day bound below shows.
    const Instant now = 1'700'000'000'000;
    const auto offset = systemLocalZone().utcOffsetAt(now);
    ASSERT_TRUE(offset.has_value());
    // The offset is in seconds and must lie between UTC−12 and UTC+14.
    EXPECT_LE(*offset, 14 * 3600);
    EXPECT_GE(*offset, -12 * 3600);
    const Instant start = startOfLocalDay(now, systemLocalZone());
    EXPECT_LE(start, now);
    // The start of the local day lies within the last 24 hours before `now`.
    EXPECT_GT(start, now - 86'400'000);
}

} // namespace
} // namespace playtally
