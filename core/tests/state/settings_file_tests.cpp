/*
 * Checks how the settings file is located, read and written, against the in-memory `MemoryStorage`
 * and a real log file in a temporary folder. The path is derived from the state file's path by
 * replacing its last component, for both separator styles. Loading never fails: every bad input
 * yields the setting off, and only garbled or unreadable files write a single log line. Saving
 * goes through a flushed ".tmp" write and then a rename onto the real path, and a failed write
 * leaves the earlier file in place.
 */
#include "platform/log.h"
#include "state/settings_file.h"
#include "state_fakes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace playtally {
namespace {

using test_support::MemoryStorage;
using test_support::readAll;
using test_support::TempFolder;

// `MemoryStorage` keys files by their exact string, so every test reads and writes through this
// one path.
const std::string kPath = "/home/player/.config/app.playtally.desktop/settings.json";

TEST(SettingsFile, lies_beside_the_state_file) {
    EXPECT_EQ(settingsFilePathBeside("/home/player/.config/app.playtally.desktop/state.json"),
              kPath);
    // With backslash separators, only the name after the last separator changes, just as it does
    // with the forward slashes above.
    EXPECT_EQ(settingsFilePathBeside("C:\\Users\\p\\AppData\\Roaming\\app.playtally.desktop\\"
                                     "state.json"),
              "C:\\Users\\p\\AppData\\Roaming\\app.playtally.desktop\\settings.json");
}

// Whatever is in the file, the program starts; what cannot be read is off, and said once.
TEST(SettingsFile, reads_tolerantly_and_logs_what_it_could_not_use) {
    struct Row {
        const char* name;
        std::optional<std::string> file; // none: no file
        // `MemoryStorage` reports "missing" before it checks `unreadable`, so an unreadable row
        // needs a file present to reach the unreadable case.
        bool unreadable;
        bool dontCountAway;
        const char* logged; // empty: nothing
    };
    // A value of the wrong type and unknown extra keys are not logged; only an unparsable file or
    // a failed read is.
    const std::vector<Row> rows{
        {"no file yet", std::nullopt, false, false, ""},
        {"on", R"({"dontCountAway": true})", false, true, ""},
        {"off", R"({"dontCountAway": false})", false, false, ""},
        {"a later version's keys beside it", R"({"dontCountAway": true, "theme": "dark"})", false,
         true, ""},
        {"wrong type", R"({"dontCountAway": "yes"})", false, false, ""},
        {"not an object", "[true]", false, false, "settings file garbled"},
        {"cut short", R"({"dontCountAway": tr)", false, false, "settings file garbled"},
        {"no access", R"({"dontCountAway": true})", true, false, "settings file unreadable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh folder and log file, so the log text is checked per row.
        TempFolder temp;
        const auto logFile = temp.path() / "playtally.log";
        openProcessLog(logFile);
        MemoryStorage storage;
        if (row.file)
            storage.files[kPath] = *row.file;
        if (row.unreadable)
            storage.unreadable.insert(kPath);

        EXPECT_EQ(loadSettings(kPath, storage).dontCountAway, row.dontCountAway);
        // Detaches the process log before the file is read back.
        openProcessLog(std::nullopt);

        const std::string log = readAll(logFile);
        if (*row.logged == '\0') {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_NE(log.find(row.logged), std::string::npos) << log;
            // The only newline is the last character, so exactly one line was logged.
            EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
        }
    }
}

TEST(SettingsFile, a_saved_setting_reads_back_and_replaces_the_file_in_one_step) {
    MemoryStorage storage;
    // Starting from unparsable content shows that a save overwrites it rather than reading it
    // first.
    storage.files[kPath] = "garbage";
    // Saving on and then off shows that each save replaces the one before.
    for (const bool on : {true, false}) {
        ASSERT_TRUE(saveSettings(kPath, Settings{on}, storage));
        EXPECT_EQ(loadSettings(kPath, storage), Settings{on});
        // `renames` records every `replaceFile` call, so the last entry is this save's move of
        // ".tmp" onto the real path.
        EXPECT_EQ(storage.renames.back(), std::pair(kPath + ".tmp", kPath));
        EXPECT_TRUE(storage.writes.back().second) << "flushed before the rename";
    }
    // The rename moved the temporary file, so none is left after either save.
    EXPECT_FALSE(storage.files.contains(kPath + ".tmp"));
}

TEST(SettingsFile, a_failed_write_is_reported_and_leaves_the_old_file) {
    MemoryStorage storage;
    storage.files[kPath] = R"({"dontCountAway": true})";
    // Makes every `writeFile` return false before it touches the map.
    storage.failWrites = true;
    EXPECT_FALSE(saveSettings(kPath, Settings{false}, storage));
    EXPECT_EQ(loadSettings(kPath, storage), Settings{true});
}

} // namespace
} // namespace playtally
