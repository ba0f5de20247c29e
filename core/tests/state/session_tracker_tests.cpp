/*
 * Tests tick, which takes the current instant, the games the scan found (or ScanFailed) and a sync
 * step, and advances a TrackerCore. Along the way it opens, continues, counts, splits and finishes
 * sessions, applies pauses, and prunes the queue and the recent list. The fixture records every
 * sync call and counts random draws, so each test can check both the resulting state and the
 * changed and unauthorized flags that tick reports.
 */
#include "state/session_tracker.h"
#include "state_fakes.h"
#include "tick_samples.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace playtally {
namespace {

using test_support::CountingRandom;
using test_support::game;
using test_support::kHour;
using test_support::kMinute;
using test_support::kSecond;
using test_support::kT0;

class TickTest : public ::testing::Test {
protected:
    // Every helper ticks the same core, so each call sees what the calls before it left.
    TickResult run(Instant now, std::vector<InstalledGame> running = {}) {
        return tick(core, now, running, sync, random);
    }

    // A tick whose process list could not be taken.
    TickResult runFailedScan(Instant now) { return tick(core, now, ScanFailed{}, sync, random); }

    // Unpaired is an empty sync step.
    TickResult runUnpaired(Instant now, std::vector<InstalledGame> running = {}) {
        // A default-built SyncStep holds no callable, which tick treats as having no pairing.
        return tick(core, now, running, SyncStep{}, random);
    }

    // Ticks every 30 s from `from` to `to` inclusive with the given games running.
    void play(Instant from, Instant to, const std::vector<InstalledGame>& running) {
        // `to` is inclusive, so play(kT0, kT0 + 2 min) makes five ticks.
        for (Instant now = from; now <= to; now += 30 * kSecond) {
            run(now, running);
        }
    }

    const std::vector<OpenSession>& open() const { return core.state.tracker.open; }

    TrackerCore core;
    // CountingRandom counts its draws, and setting dry makes it give no bytes, which tests whether
    // a session id is needed.
    CountingRandom random;
    // The sync step returns whatever syncAnswer holds, so a test can feed in a changed or
    // unauthorized outcome.
    TickResult syncAnswer;
    int syncCalls = 0;
    std::vector<std::size_t> queueSeenBySync;
    // The lambda captures this, and it records the queue size it sees so tests can check what a
    // sync could upload on that tick.
    SyncStep sync = [this](TrackerCore& seen, Instant /*now*/) {
        ++syncCalls;
        queueSeenBySync.push_back(seen.state.queue.size());
        return syncAnswer;
    };
};

struct CountingCase {
    Instant thirdTickAfter;
    bool counted;
};

class CountingThreshold : public TickTest, public ::testing::WithParamInterface<CountingCase> {};

// Sightings at 0 and 30 s, then a third one. A third at 59 999 ms leaves the session uncounted,
// and at 60 000 ms it counts. Either way the tick reports a change, since lastSeen moved.
TEST_P(CountingThreshold, session_counts_once_seen_for_more_than_59999_ms) {
    run(kT0, {game("1")});
    run(kT0 + 30 * kSecond, {game("1")});
    const TickResult third = run(kT0 + GetParam().thirdTickAfter, {game("1")});
    ASSERT_EQ(open().size(), 1U);
    EXPECT_EQ(open()[0].started, GetParam().counted);
    EXPECT_EQ(playingNow(core.state).size(), GetParam().counted ? 1U : 0U);
    EXPECT_TRUE(third.changed);

    // When the game is gone on the next tick, only a counted session reaches the queue and the
    // recent list. An uncounted one is simply dropped.
    run(kT0 + GetParam().thirdTickAfter + 30 * kSecond, {});
    EXPECT_TRUE(open().empty());
    EXPECT_EQ(core.state.queue.size(), GetParam().counted ? 1U : 0U);
    EXPECT_EQ(core.state.recent.size(), GetParam().counted ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Boundary, CountingThreshold,
                         ::testing::Values(CountingCase{59'999, false},
                                           CountingCase{60'000, true}));

// Seen from 0 to 30 s only, the session never counts, yet closing it still reports a change.
TEST_F(TickTest, game_seen_twice_in_thirty_seconds_leaves_no_trace) {
    run(kT0, {game("1")});
    run(kT0 + 30 * kSecond, {game("1")});
    const TickResult gone = run(kT0 + 60 * kSecond, {});
    EXPECT_TRUE(open().empty());
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_TRUE(core.state.recent.empty());
    EXPECT_TRUE(gone.changed);
}

// Ticks run from 0 to 300 s. The session ends at its last sighting, 300 s, not at the tick that
// found it gone, and it shows in the recent list as queued.
TEST_F(TickTest, counted_session_ends_at_its_last_sighting_and_is_queued_and_recent) {
    play(kT0, kT0 + 300 * kSecond, {game("1")});
    const std::string id = open().at(0).clientSessionId;
    const TickResult result = run(kT0 + 330 * kSecond, {});

    EXPECT_TRUE(result.changed);
    ASSERT_EQ(core.state.queue.size(), 1U);
    EXPECT_EQ(core.state.queue[0], (FinishedSession{id, GameKey{Store::steam, "1"}, "Game 1", kT0,
                                                    kT0 + 300 * kSecond}));
    ASSERT_EQ(core.state.recent.size(), 1U);
    EXPECT_EQ(core.state.recent[0],
              (RecentSession{id, "Game 1", kT0, kT0 + 300 * kSecond, RecentStatus::queued}));
    // The sync step runs after the finished session is queued within the same tick.
    EXPECT_EQ(queueSeenBySync.back(), 1U) << "the sync step sees the session it may upload";
}

struct GapCase {
    Instant gap;
    bool split;
};

class SleepGap : public TickTest, public ::testing::WithParamInterface<GapCase> {};

// The last sighting is at 120 s, so the session has counted. With a gap of 180 000 ms it
// continues. At 180 001 ms it is finished at that sighting and a new, uncounted session opens at
// the new tick.
TEST_P(SleepGap, gap_longer_than_three_minutes_splits_the_session) {
    play(kT0, kT0 + 120 * kSecond, {game("1")});
    const std::string firstId = open().at(0).clientSessionId;
    const Instant lastSighting = kT0 + 120 * kSecond;

    run(lastSighting + GetParam().gap, {game("1")});

    ASSERT_EQ(open().size(), 1U);
    if (GetParam().split) {
        ASSERT_EQ(core.state.queue.size(), 1U);
        EXPECT_EQ(core.state.queue[0].clientSessionId, firstId);
        EXPECT_EQ(core.state.queue[0].endedAt, lastSighting);
        EXPECT_NE(open()[0].clientSessionId, firstId);
        EXPECT_EQ(open()[0].firstSeen, lastSighting + GetParam().gap);
        EXPECT_FALSE(open()[0].started);
    } else {
        EXPECT_TRUE(core.state.queue.empty());
        EXPECT_EQ(open()[0].clientSessionId, firstId);
        EXPECT_EQ(open()[0].lastSeen, lastSighting + GetParam().gap);
    }
}

// A clock stepped forward looks like a sleep, and is treated as one.
INSTANTIATE_TEST_SUITE_P(Boundary, SleepGap,
                         ::testing::Values(GapCase{180'000, false}, GapCase{180'001, true},
                                           GapCase{10 * kMinute, true}));

struct ClockStepCase {
    const char* name;
    Instant back; // how far the wall clock is set back right before a tick
    int games;
    bool split; // a clock step, not the clock being slewed
};

// Games play from kT0 (the second one from a minute later) to kLastSighting; then the clock is
// set back and the next tick reads kLastSighting - back; the games go on for two more minutes and
// stop.
class ClockSetBack : public TickTest, public ::testing::WithParamInterface<ClockStepCase> {
protected:
    static constexpr Instant kLastSighting = kT0 + 10 * kMinute;

    std::vector<InstalledGame> running() const {
        return GetParam().games == 1 ? std::vector{game("1")} : std::vector{game("1"), game("2")};
    }
    Instant firstSeen(std::size_t index) const {
        return kT0 + static_cast<Instant>(index) * kMinute;
    }
};

// Game 1 plays from kT0 and game 2 from kT0 + 1 min, both until 10 min, and then the clock reads
// earlier. A step back of up to 2 s is taken as slewing, and the sessions keep their ids and their
// later lastSeen. A step of 2001 ms or more finishes each session at its real last sighting and
// opens a new one at the stepped time.
TEST_P(ClockSetBack, sessions_end_at_their_last_sighting_and_go_on_from_the_new_time) {
    play(kT0, kT0 + 30 * kSecond, {game("1")});
    play(kT0 + kMinute, kLastSighting, running());
    std::vector<std::string> ids;
    for (const OpenSession& session : open())
        ids.push_back(session.clientSessionId);
    const Instant stepped = kLastSighting - GetParam().back;

    run(stepped, running());

    // The queue holds the finished sessions in the same order as the open sessions they came from.
    const auto games = static_cast<std::size_t>(GetParam().games);
    ASSERT_EQ(open().size(), games);
    if (GetParam().split) {
        ASSERT_EQ(core.state.queue.size(), games) << "no session is dropped";
        for (std::size_t i = 0; i < games; ++i) {
            EXPECT_EQ(core.state.queue[i].clientSessionId, ids[i]);
            EXPECT_EQ(core.state.queue[i].startedAt, firstSeen(i));
            EXPECT_EQ(core.state.queue[i].endedAt, kLastSighting) << "none is shortened";
            EXPECT_NE(open()[i].clientSessionId, ids[i]);
            EXPECT_EQ(open()[i].firstSeen, stepped);
        }
    } else {
        EXPECT_TRUE(core.state.queue.empty());
        for (std::size_t i = 0; i < games; ++i) {
            EXPECT_EQ(open()[i].clientSessionId, ids[i]);
            EXPECT_EQ(open()[i].lastSeen, kLastSighting) << "what was seen is kept";
        }
    }

    play(stepped + 30 * kSecond, stepped + 2 * kMinute, running());
    run(stepped + 2 * kMinute + 30 * kSecond, {});
    Instant played = 0;
    for (const FinishedSession& done : core.state.queue) {
        // Every queued session has at least kCountingThresholdMs of play, including the new ones
        // that run for two minutes after the step.
        EXPECT_GE(done.endedAt - done.startedAt, kCountingThresholdMs) << done.clientSessionId;
        played += done.endedAt - done.startedAt;
    }
    // Split, each game's play is its time before the step and two minutes after it; slewed, the
    // session simply runs on to the new time.
    Instant expected = 0;
    // For example, split with one game set back 5 min: 10 min before the step plus 2 min after it
    // gives 12 min. Slewed by 1 s: one session from kT0 to kT0 + 10 min − 1 s + 2 min.
    for (std::size_t i = 0; i < games; ++i)
        expected += GetParam().split ? kLastSighting - firstSeen(i) + 2 * kMinute
                                     : stepped + 2 * kMinute - firstSeen(i);
    EXPECT_EQ(played, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClockSetBack,
    ::testing::Values(ClockStepCase{"slewed_1_s", kSecond, 1, false},
                      ClockStepCase{"slewed_2_s", 2 * kSecond, 2, false},
                      ClockStepCase{"set_back_2001_ms", 2 * kSecond + 1, 1, true},
                      ClockStepCase{"set_back_10_s", 10 * kSecond, 1, true},
                      ClockStepCase{"set_back_10_s_two_games", 10 * kSecond, 2, true},
                      ClockStepCase{"set_back_5_min", 5 * kMinute, 1, true},
                      ClockStepCase{"set_back_5_min_two_games", 5 * kMinute, 2, true},
                      ClockStepCase{"set_back_1_h_past_first_sighting", kHour, 1, true},
                      ClockStepCase{"set_back_1_h_past_first_sighting_two_games", kHour, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Seen for 30 s only, the session leaves no queue or recent entry when the clock goes back an
// hour, and the next sighting opens it again at the earlier time.
TEST_F(TickTest, clock_set_back_leaves_an_uncounted_session_no_trace_and_opens_it_anew) {
    run(kT0, {game("1")});
    run(kT0 + 30 * kSecond, {game("1")});
    run(kT0 - kHour, {game("1")});
    ASSERT_EQ(open().size(), 1U);
    EXPECT_EQ(open()[0].firstSeen, kT0 - kHour);
    EXPECT_TRUE(core.state.queue.empty());
    EXPECT_TRUE(core.state.recent.empty());
}

struct FailedScanCase {
    const char* name;
    Instant failingFor; // failed ticks every 30 s from kLastSighting + 30 s to kLastSighting + this
    bool ends;          // the session ends at its last sighting
};

class FailedScans : public TickTest, public ::testing::WithParamInterface<FailedScanCase> {
protected:
    static constexpr Instant kLastSighting = kT0 + 2 * kMinute;
};

// Five working ticks, at 0 through 120 s, come first. Failed ticks then leave the session
// untouched and report no change while the game has gone unseen no longer than kSleepGapMs, and
// lastTick still moves. The session ends only if the next working tick comes more than the sleep
// gap after the last sighting: 60 s and 150 s continue it, while 270 s ends it.
TEST_P(FailedScans, keep_sessions_open_until_the_game_has_gone_unseen_for_the_sleep_gap) {
    play(kT0, kLastSighting, {game("1")});
    const OpenSession before = open().at(0);
    const Instant failedUntil = kLastSighting + GetParam().failingFor;

    for (Instant now = kLastSighting + 30 * kSecond; now <= failedUntil; now += 30 * kSecond) {
        const TickResult result = runFailedScan(now);
        if (now - kLastSighting <= kSleepGapMs) {
            EXPECT_EQ(open(), std::vector{before}) << "neither seen nor finished at " << now - kT0;
            EXPECT_FALSE(result.changed);
        }
        EXPECT_EQ(core.state.tracker.lastTick, now);
    }
    // For example, two_minutes adds four failed ticks, so there are 9 sync calls.
    EXPECT_EQ(syncCalls, 5 + static_cast<int>(GetParam().failingFor / (30 * kSecond)))
        << "the service step runs on every tick";

    const Instant working = failedUntil + 30 * kSecond;
    run(working, {game("1")});
    ASSERT_EQ(open().size(), 1U);
    if (GetParam().ends) {
        ASSERT_EQ(core.state.queue.size(), 1U);
        EXPECT_EQ(core.state.queue[0], (FinishedSession{before.clientSessionId, before.key,
                                                        before.title, kT0, kLastSighting}));
        EXPECT_NE(open()[0].clientSessionId, before.clientSessionId);
        EXPECT_EQ(open()[0].firstSeen, working);
    } else {
        EXPECT_TRUE(core.state.queue.empty());
        EXPECT_EQ(open()[0].clientSessionId, before.clientSessionId);
        EXPECT_EQ(open()[0].lastSeen, working);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, FailedScans,
                         ::testing::Values(FailedScanCase{"one_tick", 30 * kSecond, false},
                                           FailedScanCase{"two_minutes", 2 * kMinute, false},
                                           FailedScanCase{"four_minutes", 4 * kMinute, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed scan draws no random bytes, so nothing opens. Under a pause, even a failed scan
// finishes the open session at its last sighting, 3 min.
TEST_F(TickTest, failed_scan_opens_nothing_and_a_pause_still_closes_sessions) {
    runFailedScan(kT0);
    EXPECT_TRUE(open().empty());
    EXPECT_EQ(random.calls, 0);

    play(kT0 + 30 * kSecond, kT0 + 3 * kMinute, {game("1")});
    core.state.pause = Pause::Indefinite{};
    runFailedScan(kT0 + 3 * kMinute + 30 * kSecond);
    EXPECT_TRUE(open().empty());
    ASSERT_EQ(core.state.queue.size(), 1U);
    EXPECT_EQ(core.state.queue[0].endedAt, kT0 + 3 * kMinute);
}

TEST_F(TickTest, uncounted_session_across_a_sleep_gap_vanishes) {
    run(kT0, {game("1")});
    run(kT0 + 4 * kMinute, {});
    EXPECT_TRUE(open().empty());
    EXPECT_TRUE(core.state.queue.empty());
}

// The pause ends the session at its last sighting, not at the tick where the pause is seen. The
// pause still holds 1 ms before `until`, and at `until` exactly it lifts and the running game
// opens within that same tick.
TEST_F(TickTest, pause_until_closes_sessions_and_lifts_itself_at_its_instant) {
    play(kT0, kT0 + 2 * kMinute, {game("1")});
    const Instant until = kT0 + 2 * kMinute + 10 * kMinute;
    core.state.pause = Pause::Until{until};

    run(kT0 + 2 * kMinute + 5 * kSecond, {game("1")});
    EXPECT_TRUE(open().empty());
    ASSERT_EQ(core.state.queue.size(), 1U);
    EXPECT_EQ(core.state.queue[0].endedAt, kT0 + 2 * kMinute);

    run(until - 1, {game("1")});
    EXPECT_TRUE(open().empty());
    EXPECT_EQ(core.state.pause, Pause{Pause::Until{until}});

    run(until, {game("1")});
    EXPECT_EQ(core.state.pause, Pause{Pause::Off{}});
    EXPECT_EQ(open().size(), 1U);
}

// An expired pause reverts to Off, yet the tick reports no change.
TEST_F(TickTest, lifting_an_expired_pause_alone_is_no_change) {
    core.state.pause = Pause::Until{kT0};
    const TickResult result = run(kT0);
    EXPECT_EQ(core.state.pause, Pause{Pause::Off{}});
    EXPECT_FALSE(result.changed);
}

// While paused nothing opens, but lastTick advances and the sync step runs on every tick.
TEST_F(TickTest, indefinite_pause_opens_nothing_but_keeps_ticking) {
    core.state.pause = Pause::Indefinite{};
    run(kT0, {game("1")});
    run(kT0 + 30 * kSecond, {game("1")});
    EXPECT_TRUE(open().empty());
    EXPECT_EQ(core.state.tracker.lastTick, kT0 + 30 * kSecond);
    EXPECT_EQ(syncCalls, 2) << "uploads go on while paused";
}

// Without pairing nothing opens, no random bytes are drawn and sync never runs, but the recent
// entry older than kRecentAgeLimitMs is pruned. Only the first tick reports a change.
TEST_F(TickTest, unpaired_device_opens_nothing_and_never_syncs_but_prunes) {
    core.state.recent.push_back(
        RecentSession{"old", "Old", 0, kT0 - kRecentAgeLimitMs - 1, RecentStatus::logged});
    const TickResult first = runUnpaired(kT0, {game("1")});
    EXPECT_TRUE(first.changed) << "the pruned recent entry is worth saving";
    const TickResult second = runUnpaired(kT0 + 90 * kSecond, {game("1")});

    EXPECT_TRUE(open().empty());
    EXPECT_TRUE(core.state.recent.empty());
    EXPECT_EQ(core.state.tracker.lastTick, kT0 + 90 * kSecond);
    EXPECT_FALSE(second.changed);
    EXPECT_FALSE(second.unauthorized);
    EXPECT_EQ(syncCalls, 0);
    EXPECT_EQ(random.calls, 0);
}

// An unpaired tick finishes an open session at its last sighting, even while the game is still
// running.
TEST_F(TickTest, losing_the_token_closes_open_sessions_at_their_last_sighting) {
    play(kT0, kT0 + 2 * kMinute, {game("1")});
    runUnpaired(kT0 + 2 * kMinute + 30 * kSecond, {game("1")});
    EXPECT_TRUE(open().empty());
    ASSERT_EQ(core.state.queue.size(), 1U);
    EXPECT_EQ(core.state.queue[0].endedAt, kT0 + 2 * kMinute);
}

// Game 2 opens at kT0 and game 1 at 30 s. By 90 s both have 60 000 ms of sightings, so both count
// and appear in playingNow in opening order with their first-seen instants.
TEST_F(TickTest, parallel_games_get_parallel_sessions_shown_in_opening_order) {
    run(kT0, {game("2")});
    run(kT0 + 30 * kSecond, {game("1"), game("2")});
    run(kT0 + 60 * kSecond, {game("1"), game("2")});
    run(kT0 + 90 * kSecond, {game("1"), game("2")});

    ASSERT_EQ(open().size(), 2U);
    EXPECT_NE(open()[0].clientSessionId, open()[1].clientSessionId);
    EXPECT_EQ(playingNow(core.state),
              (std::vector<PlayingGame>{{"Game 2", kT0}, {"Game 1", kT0 + 30 * kSecond}}));
}

TEST_F(TickTest, new_session_ids_are_version_4_uuids_in_32_hex_digits) {
    run(kT0, {game("1")});
    const std::string& id = open().at(0).clientSessionId;
    ASSERT_EQ(id.size(), 32U);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // In 32 hex digits with no dashes, index 12 is the version digit and index 16 holds the
    // variant, which is one of 8, 9, a or b.
    EXPECT_EQ(id[12], '4');
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos);
}

// With no random bytes, the new game cannot get an id and stays closed, while game 1 continues and
// the tick still reports a change. The first tick with bytes again opens it.
TEST_F(TickTest, without_random_bytes_no_session_opens_and_the_tick_goes_on) {
    play(kT0, kT0 + 90 * kSecond, {game("1")});
    random.dry = true;
    const TickResult result = run(kT0 + 120 * kSecond, {game("1"), game("2")});
    ASSERT_EQ(open().size(), 1U) << "the session that has its id goes on";
    EXPECT_EQ(open()[0].key.storeGameId, "1");
    EXPECT_EQ(core.state.tracker.lastTick, kT0 + 120 * kSecond);
    EXPECT_TRUE(result.changed);

    random.dry = false;
    run(kT0 + 150 * kSecond, {game("1"), game("2")});
    EXPECT_EQ(open().size(), 2U);
}

// A restart keeps the saved state but takes a fresh SyncMemo. The gap of 170 s is under the sleep
// gap, so the same session goes on.
TEST_F(TickTest, session_saved_before_a_restart_continues_with_its_id) {
    play(kT0, kT0 + 2 * kMinute, {game("1")});
    TrackerCore restarted{core.state, SyncMemo{}};
    const std::string id = open().at(0).clientSessionId;
    core = restarted;

    run(kT0 + 2 * kMinute + 170 * kSecond, {game("1")});
    ASSERT_EQ(open().size(), 1U);
    EXPECT_EQ(open()[0].clientSessionId, id);
    EXPECT_TRUE(core.state.queue.empty());
}

// A tick that only moves lastTick reports no change.
TEST_F(TickTest, nothing_open_and_nothing_running_is_no_change) {
    const TickResult first = run(kT0);
    const TickResult second = run(kT0 + 30 * kSecond);
    EXPECT_FALSE(first.changed);
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(core.state.tracker.lastTick, kT0 + 30 * kSecond);
}

// Every tick with a game running moves lastSeen, so each one reports a change.
TEST_F(TickTest, running_game_changes_the_state_on_every_tick) {
    for (Instant now = kT0; now <= kT0 + 3 * kMinute; now += 30 * kSecond) {
        EXPECT_TRUE(run(now, {game("1")}).changed) << "at " << now - kT0;
    }
}

// The first TickResult field is changed and the second is unauthorized, as the checks read them.
// All 1001 entries are recent enough to survive the age limit, so only the size limit trims the
// queue, and it does so even after an unauthorized sync. A sync that reports a change alone makes
// the tick report one.
TEST_F(TickTest, sync_outcome_joins_the_result_and_pruning_still_runs_after_unauthorized) {
    core.state.queue.resize(1001);
    for (auto& entry : core.state.queue) {
        entry.startedAt = kT0;
    }
    syncAnswer = TickResult{true, true};
    const TickResult result = run(kT0 + kMinute);
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.unauthorized);
    EXPECT_EQ(core.state.queue.size(), kQueueSizeLimit);

    syncAnswer = TickResult{true, false};
    EXPECT_TRUE(run(kT0 + 2 * kMinute).changed);
}

// The oldest entries sit at the front. With 1005 entries, ids 0 to 4 go and ids 5 to 1004 stay.
TEST_F(TickTest, queue_over_its_limit_keeps_the_newest_thousand) {
    for (int i = 0; i < 1005; ++i) {
        core.state.queue.push_back(
            FinishedSession{std::to_string(i), GameKey{Store::pc, "1"}, "G", kT0 + i, kT0 + i});
    }
    const TickResult result = run(kT0 + kMinute);
    EXPECT_TRUE(result.changed);
    ASSERT_EQ(core.state.queue.size(), 1000U);
    EXPECT_EQ(core.state.queue.front().clientSessionId, "5");
    EXPECT_EQ(core.state.queue.back().clientSessionId, "1004");
}

struct PruneCase {
    const char* name;
    Instant age;
    bool kept;
};

class QueueAge : public TickTest, public ::testing::WithParamInterface<PruneCase> {};

// Queue age is measured from startedAt. An entry exactly kQueueAgeLimitMs old stays, and 1 ms
// older is dropped. Only a drop reports a change.
TEST_P(QueueAge, queued_session_that_started_over_30_days_ago_is_dropped) {
    const Instant now = kT0;
    core.state.queue.push_back(FinishedSession{"a", GameKey{Store::pc, "1"}, "G",
                                               now - GetParam().age, now - GetParam().age + 1});
    const TickResult result = run(now);
    EXPECT_EQ(core.state.queue.size(), GetParam().kept ? 1U : 0U);
    EXPECT_EQ(result.changed, !GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Boundary, QueueAge,
                         ::testing::Values(PruneCase{"exactly_30_days", kQueueAgeLimitMs, true},
                                           PruneCase{"one_ms_more", kQueueAgeLimitMs + 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class RecentAge : public TickTest, public ::testing::WithParamInterface<PruneCase> {};

// Recent age is measured from endedAt, with the same boundary: exactly the limit stays, and 1 ms
// more goes.
TEST_P(RecentAge, recent_session_that_ended_over_48_hours_ago_is_dropped) {
    const Instant now = kT0;
    core.state.recent.push_back(RecentSession{"a", "G", now - GetParam().age - kMinute,
                                              now - GetParam().age, RecentStatus::logged});
    const TickResult result = run(now);
    EXPECT_EQ(core.state.recent.size(), GetParam().kept ? 1U : 0U);
    EXPECT_EQ(result.changed, !GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Boundary, RecentAge,
                         ::testing::Values(PruneCase{"exactly_48_hours", kRecentAgeLimitMs, true},
                                           PruneCase{"one_ms_more", kRecentAgeLimitMs + 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// lastTick and firstSeen at the minimum, with lastSeen and now at the maximum, would overflow in
// any plain subtraction. The session still finishes without overflow.
TEST_F(TickTest, instants_at_the_ends_of_the_range_do_not_overflow) {
    core.state.tracker.lastTick = std::numeric_limits<Instant>::min();
    core.state.tracker.open.push_back(OpenSession{"x", GameKey{Store::pc, "1"}, "G",
                                                  std::numeric_limits<Instant>::min(),
                                                  std::numeric_limits<Instant>::max(), true});
    core.state.recent.push_back(RecentSession{"r", "R", std::numeric_limits<Instant>::min(),
                                              std::numeric_limits<Instant>::max(),
                                              RecentStatus::queued});
    run(std::numeric_limits<Instant>::max(), {});
    // The finished session joins the recent list alongside r, since it ended at now, and both
    // count as today.
    EXPECT_TRUE(core.state.queue.empty()) << "it started too long ago to upload";
    EXPECT_EQ(core.state.recent.size(), 2U);
    EXPECT_EQ(
        todaySessions(core.state, std::numeric_limits<Instant>::max(), test_support::SteppedZone(0))
            .size(),
        2U);
}

// From firstSeen 1000 to lastSeen 61 000 is 60 000 ms, which finishes. 59 999 ms does not, and
// neither does a session never marked started, whatever its length.
TEST(FinishRule, only_a_started_session_longer_than_59999_ms_finishes_into_the_queue) {
    OpenSession session{"id", GameKey{Store::gog, "9"}, "G", 1000, 61'000, true};
    ASSERT_TRUE(finish(session).has_value());
    EXPECT_EQ(*finish(session),
              (FinishedSession{"id", GameKey{Store::gog, "9"}, "G", 1000, 61'000}));
    session.lastSeen = 60'999;
    EXPECT_FALSE(finish(session).has_value());
    session.lastSeen = 61'000;
    session.started = false;
    EXPECT_FALSE(finish(session).has_value());
}

// Both counts are the sizes of their vectors, whatever the entries hold.
TEST(Counts, queued_and_known_games_are_counted) {
    State state;
    state.queue.resize(3);
    state.known.games.resize(7);
    EXPECT_EQ(queuedCount(state), 3U);
    EXPECT_EQ(knownCount(state), 7U);
}

} // namespace
} // namespace playtally
