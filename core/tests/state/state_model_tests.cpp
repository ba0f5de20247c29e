/*
 * Tests for the edit functions on the tracker state and for the helpers around it. Not-tracked
 * entries are keyed by store and id and never duplicated, recent statuses change by session id,
 * and binds are matched by program path compared loosely, a put replacing and moving the match
 * last. Pause checks, forgetting a device, deep copies and the store and status name round trips
 * complete the set. Where an edit returns a flag, it tells whether the state changed.
 */
#include "state/state_model.h"
#include "state_samples.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

using test_support::richState;
using test_support::steamKey;

TEST(NotTrackedEdits, noting_a_new_game_appends_it) {
    State state;
    EXPECT_TRUE(noteNotTracked(state, steamKey("1"), "One"));
    // The same id under another store is a different key, so both entries stay.
    EXPECT_TRUE(noteNotTracked(state, GameKey{Store::epic, "1"}, "Epic One"));
    ASSERT_EQ(state.notTracked.size(), 2U);
    EXPECT_EQ(state.notTracked[1], (NotTracked{GameKey{Store::epic, "1"}, "Epic One"}));
}

// A repeat note keeps the first title and returns false, so callers see no change to save.
TEST(NotTrackedEdits, noting_a_known_game_again_keeps_the_old_title_and_reports_no_change) {
    State state;
    noteNotTracked(state, steamKey("1"), "Old title");
    EXPECT_FALSE(noteNotTracked(state, steamKey("1"), "New title"));
    ASSERT_EQ(state.notTracked.size(), 1U);
    EXPECT_EQ(state.notTracked[0].title, "Old title");
}

// Clearing matches store and id together: steam "3" and gog "1" remove nothing and return false.
TEST(NotTrackedEdits, clearing_removes_only_that_key_and_reports_whether_anything_went) {
    State state;
    noteNotTracked(state, steamKey("1"), "One");
    noteNotTracked(state, steamKey("2"), "Two");
    EXPECT_FALSE(clearNotTracked(state, steamKey("3")));
    EXPECT_FALSE(clearNotTracked(state, GameKey{Store::gog, "1"}));
    EXPECT_TRUE(clearNotTracked(state, steamKey("1")));
    ASSERT_EQ(state.notTracked.size(), 1U);
    EXPECT_EQ(state.notTracked[0].key, steamKey("2"));
}

// Only the first entry with id "b" changes; an unknown id is ignored without error.
TEST(RecentEdits, status_goes_to_the_first_entry_with_the_id_only) {
    State state;
    state.recent = {RecentSession{"a", "A", 0, 1, RecentStatus::queued},
                    RecentSession{"b", "B", 0, 1, RecentStatus::queued},
                    RecentSession{"b", "B again", 0, 1, RecentStatus::queued}};
    setRecentStatus(state, "b", RecentStatus::logged);
    setRecentStatus(state, "missing", RecentStatus::refused);
    EXPECT_EQ(state.recent[0].status, RecentStatus::queued);
    EXPECT_EQ(state.recent[1].status, RecentStatus::logged);
    EXPECT_EQ(state.recent[2].status, RecentStatus::queued);
}

struct SamePathCase {
    const char* name;
    const char* existing;
    const char* given;
};

// Each case spells one program path two ways; the tests expect them to count as the same program
// despite letter case (non-ASCII too), slash direction, a trailing backslash or surrounding
// spaces.
class BindEdits : public ::testing::TestWithParam<SamePathCase> {};

TEST_P(BindEdits, put_replaces_the_bind_of_the_same_program_and_moves_it_last) {
    State state;
    state.binds = {Bind{GetParam().existing, 1, "Old", std::nullopt},
                   Bind{"C:\\Other\\other.exe", 2, "Other", std::nullopt}};
    // The old entry is removed and the new one appended, so the untouched bind moves to the front.
    putBind(state, Bind{GetParam().given, 3, "New", "https://images.igdb.com/x.jpg"});
    ASSERT_EQ(state.binds.size(), 2U);
    EXPECT_EQ(state.binds[0].gameId, 2U);
    // The stored bind keeps the spelling it was given, not the spelling that was there before.
    EXPECT_EQ(state.binds[1], (Bind{GetParam().given, 3, "New", "https://images.igdb.com/x.jpg"}));
}

TEST_P(BindEdits, remove_takes_away_the_bind_of_the_same_program) {
    State state;
    state.binds = {Bind{GetParam().existing, 1, "Old", std::nullopt},
                   Bind{"C:\\Other\\other.exe", 2, "Other", std::nullopt}};
    removeBind(state, GetParam().given);
    ASSERT_EQ(state.binds.size(), 1U);
    EXPECT_EQ(state.binds[0].gameId, 2U);
}

INSTANTIATE_TEST_SUITE_P(
    SameProgram, BindEdits,
    ::testing::Values(SamePathCase{"identical", "C:\\Games\\a.exe", "C:\\Games\\a.exe"},
                      SamePathCase{"letter_case", "C:\\Games\\A.EXE", "c:\\games\\a.exe"},
                      SamePathCase{"slash_direction", "C:/Games/a.exe", "C:\\Games\\a.exe"},
                      SamePathCase{"trailing_backslash", "C:\\Games\\a.exe\\", "C:\\Games\\a.exe"},
                      SamePathCase{"surrounding_space", " C:\\Games\\a.exe", "C:\\Games\\a.exe  "},
                      SamePathCase{"non_ascii_case", "C:\\Spiele\\\xC3\x9C.exe",
                                   "C:\\spiele\\\xC3\xBC.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

// "C:\\ab.exe" matches neither earlier path, so all three stay in insertion order; removing a path
// with no bind changes nothing.
TEST(BindEdits, put_keeps_binds_of_other_programs_in_order) {
    State state;
    putBind(state, Bind{"C:\\a.exe", 1, "A", std::nullopt});
    putBind(state, Bind{"C:\\b.exe", 2, "B", std::nullopt});
    putBind(state, Bind{"C:\\ab.exe", 3, "AB", std::nullopt});
    ASSERT_EQ(state.binds.size(), 3U);
    EXPECT_EQ(state.binds[0].gameId, 1U);
    EXPECT_EQ(state.binds[2].gameId, 3U);
    removeBind(state, "C:\\missing.exe");
    EXPECT_EQ(state.binds.size(), 3U);
}

// An Until pause ends at its instant: 999 is paused, 1000 is not.
TEST(PauseRules, until_counts_as_paused_only_before_its_instant) {
    EXPECT_FALSE(isPausedAt(Pause::Off{}, 0));
    EXPECT_TRUE(isPausedAt(Pause::Indefinite{}, 0));
    EXPECT_TRUE(isPausedAt(Pause::Until{1000}, 999));
    EXPECT_FALSE(isPausedAt(Pause::Until{1000}, 1000));
    State state;
    setPause(state, Pause::Indefinite{});
    EXPECT_EQ(state.pause, Pause{Pause::Indefinite{}});
}

// Device-bound data goes: open sessions, lastTick, the queue and notTracked; recent entries with
// their statuses, pause, known list and binds stay.
TEST(ForgetDevice, drops_open_sessions_queue_and_device_memory_but_keeps_the_rest) {
    TrackerCore core{richState(), SyncMemo{}};
    core.state.recent[0].status = RecentStatus::queued;
    core.sync = SyncMemo{1'000, {steamKey("620")}, 5'000, 9'000, 3, 4, 2'000, 45'000, 600'000};
    const State before = core.state;

    forgetDevice(core);

    EXPECT_TRUE(core.state.tracker.open.empty());
    EXPECT_FALSE(core.state.tracker.lastTick.has_value());
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_TRUE(core.state.notTracked.empty());
    EXPECT_EQ(core.state.recent, before.recent);
    EXPECT_EQ(core.state.recent[0].status, RecentStatus::queued);
    EXPECT_EQ(core.state.pause, before.pause);
    EXPECT_EQ(core.state.known, before.known);
    EXPECT_EQ(core.state.binds, before.binds);
    // In the sync memo only the fourth and ninth values survive (9'000 and 600'000); the second is
    // emptied, the first and seventh become nullopt and the rest zero.
    EXPECT_EQ(core.sync, (SyncMemo{std::nullopt, {}, 0, 9'000, 0, 0, std::nullopt, 0, 600'000}));
}

// Changing nested lists of the original afterwards leaves the copy equal to the rich state, so no
// inner list is shared.
TEST(CopyState, copy_is_independent_of_the_original) {
    State original = richState();
    const State copy = copyState(original);
    original.known.games[0].exe.push_back("more.exe");
    original.tracker.open.clear();
    EXPECT_EQ(copy, richState());
}

TEST(EnumNames, every_name_reads_back_and_others_do_not) {
    for (const Store store : {Store::steam, Store::epic, Store::gog, Store::pc}) {
        EXPECT_EQ(parseStore(storeName(store)), store);
    }
    for (const RecentStatus status : {RecentStatus::queued, RecentStatus::logged,
                                      RecentStatus::notTracked, RecentStatus::refused}) {
        EXPECT_EQ(parseRecentStatus(recentStatusName(status)), status);
    }
    // Parsing accepts only the exact spellings that the name functions produce: a capital letter
    // or an underscore spelling fails.
    EXPECT_FALSE(parseStore("Steam").has_value());
    EXPECT_FALSE(parseRecentStatus("not_tracked").has_value());
}

} // namespace
} // namespace playtally
