/*
 * Tests for finding, loading and saving the tracker's state file, run against an in-memory storage
 * fake that records every write, rename, folder creation and folder flush and can be told to fail
 * any of them. Loading turns a missing, empty, unreadable or undecodable file into the default
 * state and reports damage only for files that exist but cannot be used. Saving writes a temporary
 * file, renames it over the state file and then flushes the folder. A StateFile built from a
 * damaged load keeps the damaged bytes under the ".bad" name on its first successful save.
 */
#include "state/state_file.h"
#include "state/state_json.h"
#include "state_fakes.h"
#include "state_samples.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

using test_support::MemoryStorage;
using test_support::richState;

// Paths come from the running test's name, so a test named "x" uses /home/x/state.json,
// /home/x/state.json.tmp and /home/x/state.json.bad; gtest builds a fresh fixture, and so a fresh
// storage fake, for every test.
class StateFileTest : public ::testing::Test {
protected:
    // Each test gets paths of its own.
    std::string folder() const {
        return std::string("/home/") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string path() const { return folder() + "/state.json"; }
    std::string temporary() const { return path() + ".tmp"; }
    std::string bad() const { return path() + ".bad"; }

    // Runs `body` and returns what it wrote to standard error.
    template <class Body> static std::string stderrOf(Body body) {
        ::testing::internal::CaptureStderr();
        // The body runs while capture is on, so anything it prints lands in the returned string
        // instead of the console; an empty result means the call stayed silent.
        body();
        return ::testing::internal::GetCapturedStderr();
    }

    // Tests flip this fake's failure switches and inspect what it recorded: files, writes,
    // renames, folder flushes and restricted paths.
    MemoryStorage storage;
};

TEST_F(StateFileTest, path_is_state_json_in_the_app_folder_of_application_data) {
    EXPECT_EQ(stateFilePath(storage), "/home/player/.config/app.playtally.desktop/state.json");
    // With no application-data folder reported there is no state file path at all, rather than a
    // path in some other place.
    storage.folder.reset();
    EXPECT_FALSE(stateFilePath(storage).has_value());
}

// content nullopt means no file exists; unreadable makes the fake refuse to read the file; damaged
// is the flag loadState must report.
struct DefaultLoadCase {
    const char* name;
    std::optional<std::string> content;
    bool unreadable;
    bool damaged;
};

class LoadGivesDefault : public StateFileTest,
                         public ::testing::WithParamInterface<DefaultLoadCase> {};

TEST_P(LoadGivesDefault, load_yields_the_default_state_silently) {
    if (GetParam().content) {
        storage.files[path()] = *GetParam().content;
    }
    if (GetParam().unreadable) {
        storage.unreadable.insert(path());
    }
    // Starting from the rich state and the opposite flag, the test only passes if loadState
    // overwrites both fields.
    LoadedState loaded{richState(), !GetParam().damaged};
    EXPECT_EQ(stderrOf([&] { loaded = loadState(path(), storage); }), "");
    EXPECT_EQ(loaded.state, defaultState());
    EXPECT_EQ(loaded.damaged, GetParam().damaged);
    EXPECT_TRUE(storage.renames.empty()) << "loading never moves the file";
}

// A missing file and "{}" are not damage; a readable-in-principle file that cannot be read, a byte
// order mark, cut-off JSON, an unknown store name and 4096 zero bytes all are.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadGivesDefault,
    ::testing::Values(
        DefaultLoadCase{"missing", std::nullopt, false, false},
        DefaultLoadCase{"unreadable", encode(richState()), true, true},
        DefaultLoadCase{"empty_object", "{}", false, false},
        DefaultLoadCase{"byte_order_mark", "\xEF\xBB\xBF{}", false, true},
        DefaultLoadCase{"invalid_json", "{\"queue\":[", false, true},
        DefaultLoadCase{
            "unknown_store",
            R"({"notTracked":[{"key":{"store":"uplay","storeGameId":"1"},"title":"x"}]})", false,
            true},
        DefaultLoadCase{"zeros_after_a_power_cut", std::string(4096, '\0'), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateFileTest, load_reads_a_saved_state_back) {
    storage.files[path()] = encode(richState());
    const LoadedState loaded = loadState(path(), storage);
    EXPECT_EQ(loaded.state, richState());
    EXPECT_FALSE(loaded.damaged);
}

// The recorded steps fix the order: one folder creation, one write of the temporary file with
// flushing on, one rename onto the state file, then one folder flush, leaving no temporary file
// behind.
TEST_F(StateFileTest, save_writes_a_flushed_temporary_file_and_renames_it_over_the_state_file) {
    storage.files[path()] = "{}";
    EXPECT_EQ(stderrOf([&] { saveState(path(), richState(), storage); }), "");

    EXPECT_EQ(storage.folderCreations, 1);
    ASSERT_EQ(storage.writes.size(), 1U);
    EXPECT_EQ(storage.writes[0], std::make_pair(temporary(), true));
    ASSERT_EQ(storage.renames.size(), 1U);
    EXPECT_EQ(storage.renames[0], std::make_pair(temporary(), path()));
    EXPECT_EQ(storage.files.at(path()), encode(richState()));
    EXPECT_FALSE(storage.files.contains(temporary()));
    ASSERT_EQ(storage.folderFlushes.size(), 1U);
    // The fake records each folder flush with a path and a number; 1 is expected here, and the
    // message ties it to the flush coming after the single rename.
    EXPECT_EQ(storage.folderFlushes[0], std::make_pair(path(), std::size_t{1}))
        << "the folder is flushed after the rename, so that the rename itself lasts";
}

// The new contents are already in place when the folder flush fails, so the save still returns
// true and prints nothing.
TEST_F(StateFileTest, a_failed_folder_flush_is_no_failed_save) {
    storage.failFolderFlushes = true;
    StateFile file{path()};
    bool saved = false;
    EXPECT_EQ(stderrOf([&] { saved = saveState(file, richState(), storage); }), "");
    EXPECT_TRUE(saved);
    EXPECT_EQ(storage.files.at(path()), encode(richState()));
}

// The folder flush only follows a rename, and a failed write never reaches the rename.
TEST_F(StateFileTest, a_save_that_fails_flushes_no_folder) {
    storage.failWrites = true;
    stderrOf([&] { saveState(path(), richState(), storage); });
    EXPECT_TRUE(storage.folderFlushes.empty());
}

// The folder may still be there even if creating it failed, so the save goes on to write and
// rename.
TEST_F(StateFileTest, failed_folder_creation_alone_does_not_stop_the_save) {
    storage.failFolders = true;
    EXPECT_EQ(stderrOf([&] { saveState(path(), richState(), storage); }), "");
    EXPECT_EQ(storage.files.at(path()), encode(richState()));
}

// A failed save prints one line naming the path and leaves the old file untouched; the failure
// does not stick, as the next save with writes working succeeds silently.
TEST_F(StateFileTest, failed_write_reports_the_path_once_and_leaves_the_old_file) {
    storage.files[path()] = "old";
    storage.failWrites = true;
    EXPECT_EQ(stderrOf([&] { saveState(path(), richState(), storage); }),
              "couldn't save tracker state to " + path() + "\n");
    EXPECT_EQ(storage.files.at(path()), "old");
    EXPECT_TRUE(storage.renames.empty());

    storage.failWrites = false;
    EXPECT_EQ(stderrOf([&] { saveState(path(), richState(), storage); }), "");
    EXPECT_EQ(storage.files.at(path()), encode(richState()));
}

// Blocking the state file path makes the rename fail after the temporary file was written; once
// unblocked, the next save writes the new state normally.
TEST_F(StateFileTest, failed_rename_reports_the_path_once_and_the_next_save_starts_over) {
    storage.files[path()] = "old";
    storage.blocked.insert(path());
    EXPECT_EQ(stderrOf([&] { saveState(path(), richState(), storage); }),
              "couldn't save tracker state to " + path() + "\n");
    EXPECT_EQ(storage.files.at(path()), "old");

    storage.blocked.clear();
    EXPECT_EQ(stderrOf([&] { saveState(path(), defaultState(), storage); }), "");
    EXPECT_EQ(storage.files.at(path()), encode(defaultState()));
}

// With flushToDisk false the write is recorded with its flush flag off and no folder flush
// happens, yet the contents still arrive and the call reports success.
TEST_F(StateFileTest, benchmark_option_skips_only_the_flush) {
    StateFile file{path()};
    EXPECT_TRUE(detail::saveStateWith(file, richState(), storage,
                                      detail::SaveOptions{.flushToDisk = false}));
    ASSERT_EQ(storage.writes.size(), 1U);
    EXPECT_FALSE(storage.writes[0].second);
    EXPECT_TRUE(storage.folderFlushes.empty());
    EXPECT_EQ(storage.files.at(path()), encode(richState()));
}

// The first save keeps the damaged bytes as bad, replacing an older bad file; the second save
// leaves bad alone, so the StateFile remembers that the keeping step is done.
TEST_F(StateFileTest, first_save_after_a_damaged_load_keeps_the_damaged_file_as_bad) {
    const std::string damaged = R"({"queue":[{"clientSessionId":"x"}]})";
    storage.files[path()] = damaged;
    storage.files[bad()] = "an older damaged file";
    const LoadedState loaded = loadState(path(), storage);
    ASSERT_EQ(loaded.state, defaultState());
    EXPECT_EQ(storage.files.at(path()), damaged) << "loading leaves the file where it is";

    StateFile file{path(), loaded.damaged};
    saveState(file, richState(), storage);
    EXPECT_EQ(storage.files.at(bad()), damaged);
    EXPECT_EQ(storage.files.at(path()), encode(richState()));

    saveState(file, defaultState(), storage);
    EXPECT_EQ(storage.files.at(bad()), damaged) << "only the damaged file is ever kept";
    EXPECT_EQ(storage.files.at(path()), encode(defaultState()));
}

// A file the fake refuses to read counts as damaged, so its contents, though valid, are kept as
// bad rather than overwritten.
TEST_F(StateFileTest, a_file_that_cannot_be_read_survives_the_first_save_as_bad) {
    const std::string kept = encode(richState());
    storage.files[path()] = kept;
    storage.unreadable.insert(path());
    const LoadedState loaded = loadState(path(), storage);
    ASSERT_EQ(loaded.state, defaultState()) << "the program goes on with the default state";

    StateFile file{path(), loaded.damaged};
    saveState(file, defaultState(), storage);
    EXPECT_EQ(storage.files.at(bad()), kept) << "binds and queue still there to recover";
    EXPECT_EQ(storage.files.at(path()), encode(defaultState()));
}

// A good load and a missing file both report no damage, so saving through either StateFile creates
// no bad file.
TEST_F(StateFileTest, readable_or_missing_files_are_never_kept_as_bad) {
    storage.files[path()] = encode(richState());
    StateFile readable{path(), loadState(path(), storage).damaged};
    saveState(readable, defaultState(), storage);
    EXPECT_FALSE(storage.files.contains(bad()));

    storage.files.erase(path());
    StateFile missing{path(), loadState(path(), storage).damaged};
    saveState(missing, defaultState(), storage);
    EXPECT_FALSE(storage.files.contains(bad()));
}

// If the bad name is blocked, the save still succeeds silently; after that first save the
// StateFile no longer tries, so unblocking later creates no bad file.
TEST_F(StateFileTest, damaged_file_that_cannot_be_moved_aside_does_not_block_saving) {
    storage.files[path()] = "not json";
    StateFile file{path(), loadState(path(), storage).damaged};
    storage.blocked.insert(bad());
    EXPECT_EQ(stderrOf([&] { saveState(file, richState(), storage); }), "");
    EXPECT_EQ(storage.files.at(path()), encode(richState()));

    storage.blocked.clear();
    saveState(file, defaultState(), storage);
    EXPECT_FALSE(storage.files.contains(bad())) << "a good state file is never moved aside";
}

// A first save whose write fails leaves the damaged file in place; a later successful save still
// ends with the damaged bytes under the bad name.
TEST_F(StateFileTest, damaged_file_kept_even_when_the_first_save_fails_to_write) {
    storage.files[path()] = "not json";
    StateFile file{path(), loadState(path(), storage).damaged};
    storage.failWrites = true;
    stderrOf([&] { saveState(file, richState(), storage); });
    EXPECT_EQ(storage.files.at(path()), "not json");

    storage.failWrites = false;
    saveState(file, richState(), storage);
    EXPECT_EQ(storage.files.at(bad()), "not json");
}

// At no moment between the load and the end of the first save is there no state file, whether
// the damaged file can be given a second name or only copied.
TEST_F(StateFileTest, the_damaged_file_is_kept_with_a_state_file_there_at_every_step) {
    struct KeepCase {
        const char* name;
        bool linksWork;
    };
    // Each case runs on its own fake: one where the damaged file can get a second name by linking,
    // and one where linking fails and it must be copied.
    for (const KeepCase c : {KeepCase{"linked", true}, KeepCase{"copied", false}}) {
        SCOPED_TRACE(c.name);
        MemoryStorage disk;
        disk.files[path()] = "not json";
        disk.failLinks = !c.linksWork;
        int gaps = 0;
        // onChange fires on every change to the fake's files; each moment with no state file
        // counts as a gap, and zero gaps are expected.
        disk.onChange = [&] { gaps += disk.files.contains(path()) ? 0 : 1; };
        StateFile file{path(), loadState(path(), disk).damaged};
        EXPECT_TRUE(saveState(file, richState(), disk));
        EXPECT_EQ(gaps, 0);
        EXPECT_EQ(disk.files.at(bad()), "not json");
        EXPECT_EQ(disk.files.at(path()), encode(richState()));
    }
}

// A leftover temporary file from an interrupted save is removed on load, the state file still
// decodes, and the fake records the state file path once in restricted.
TEST_F(StateFileTest, a_load_removes_what_a_cut_short_save_left_and_keeps_the_file_to_the_user) {
    storage.files[path()] = encode(richState());
    storage.files[temporary()] = "half a sta";
    EXPECT_EQ(loadState(path(), storage).state, richState());
    EXPECT_FALSE(storage.files.contains(temporary()));
    EXPECT_EQ(storage.restricted, std::vector<std::string>{path()});
}

} // namespace
} // namespace playtally
