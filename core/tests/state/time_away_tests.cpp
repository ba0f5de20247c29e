/*
 * Drives tickMindingAway through scripted keyboard, controller and lock readings and checks which
 * sessions end up queued or open. Each AwayCase row runs runTicks' 30-second tick loop with a sync
 * step that records how many games count as playing at each sync. The test then compares the
 * queue, the open sessions and the last recorded count. awaySince is checked directly against
 * single presences. With presence off, the minded tick must match the plain tick result for
 * result.
 */
#include "state/time_away.h"
#include "state_fakes.h"
#include "tick_samples.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace playtally {
namespace {

using test_support::CountingRandom;
using test_support::game;
using test_support::kMinute;
using test_support::kSecond;
using test_support::kT0;

// What the sources say at a tick; empty while the setting is off.
using PresenceAt = std::function<std::optional<Presence>(Instant now)>;

// An expected session: app id and bounds. For open sessions endedAt is not compared, because their
// last sighting must equal the last tick.
struct Played {
    std::string appId;
    Instant startedAt;
    Instant endedAt;
};

struct AwayCase {
    std::string name;
    std::vector<std::string> running;
    PresenceAt presence;
    // Ticks every 30 s from kT0 up to this instant, and one at it.
    Instant lastTickAt;
    std::vector<Played> queued;
    // The games with an open session after the last tick, and when each opened.
    std::vector<Played> open;
    // Counted games the last heartbeat was told of.
    std::size_t playingAtLastSync;
};

// Lets gtest print a row by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const AwayCase& row) {
    return out << row.name;
}

// A player who touches the keyboard at every tick until `idleFrom`, then never again.
PresenceAt typingUntil(Instant idleFrom) {
    // Keyboard input is stamped at each tick until idleFrom, then stays frozen there; there is no
    // controller and no lock.
    return [idleFrom](Instant now) { return Presence{std::min(now, idleFrom), {}, {}}; };
}

// A player typing throughout but for a lock from `from` to `until`; input stops at the lock.
PresenceAt lockedBetween(Instant from, Instant until) {
    // Inside [from, until) both the last input and the lock read as from; otherwise input is fresh
    // at now. Because until is excluded, the tick at until sees input again.
    return [from, until](Instant now) {
        if (now >= from && now < until) {
            return std::optional<Presence>{Presence{from, {}, from}};
        }
        return std::optional<Presence>{Presence{now, {}, {}}};
    };
}

class TimeAway : public ::testing::TestWithParam<AwayCase> {
protected:
    void runTicks(const AwayCase& row) {
        std::vector<InstalledGame> running;
        running.reserve(row.running.size());
        for (const std::string& id : row.running) {
            running.push_back(game(id));
        }
        Instant now = kT0;
        // Ticks run at kT0, kT0+30 s, … strictly before lastTickAt, then once exactly at it. A
        // lastTickAt off the 30-second grid, such as kInput+14m59s, still gets its final tick.
        for (; now < row.lastTickAt; now += 30 * kSecond) {
            tickMindingAway(core, now, running, sync, random, row.presence(now));
        }
        tickMindingAway(core, row.lastTickAt, running, sync, random, row.presence(row.lastTickAt));
    }

    TrackerCore core;
    CountingRandom random;
    std::vector<std::size_t> playingSeenBySync;
    // Records how many games playingNow reports at every sync; the test checks only the last
    // entry.
    SyncStep sync = [this](TrackerCore& seen, Instant /*now*/) {
        playingSeenBySync.push_back(playingNow(seen.state).size());
        return TickResult{};
    };
};

TEST_P(TimeAway, play_ends_at_the_last_input_or_the_lock_and_resumes_with_input) {
    const AwayCase& row = GetParam();
    runTicks(row);

    const State& state = core.state;
    ASSERT_EQ(state.queue.size(), row.queued.size());
    for (std::size_t i = 0; i < row.queued.size(); ++i) {
        EXPECT_EQ(state.queue[i].key.storeGameId, row.queued[i].appId) << "queued " << i;
        EXPECT_EQ(state.queue[i].startedAt, row.queued[i].startedAt) << "queued " << i;
        EXPECT_EQ(state.queue[i].endedAt, row.queued[i].endedAt) << "queued " << i;
    }
    ASSERT_EQ(state.tracker.open.size(), row.open.size());
    for (std::size_t i = 0; i < row.open.size(); ++i) {
        EXPECT_EQ(state.tracker.open[i].key.storeGameId, row.open[i].appId) << "open " << i;
        EXPECT_EQ(state.tracker.open[i].firstSeen, row.open[i].startedAt) << "open " << i;
        // An open session's last sighting is always the final tick, whatever the row holds in
        // endedAt.
        EXPECT_EQ(state.tracker.open[i].lastSeen, row.lastTickAt) << "open " << i;
    }
    // At least one sync must have run, or back() would read an empty vector.
    ASSERT_FALSE(playingSeenBySync.empty());
    EXPECT_EQ(playingSeenBySync.back(), row.playingAtLastSync);
}

// Input stops here, one minute after kT0, and typingUntil(kInput) makes away time count from it.
const Instant kInput = kT0 + kMinute;
// The lock falls 10 s after the tick at kT0+10 min, between two ticks. The tick at kT0+10m30s is
// the first to see it, so play ends at kLastSightingBeforeLock.
const Instant kLock = kT0 + 10 * kMinute + 10 * kSecond;
// As for a game that closed at the lock, play ends at the last tick that saw it before then.
const Instant kLastSightingBeforeLock = kT0 + 10 * kMinute;

// Input stops at kT0+1 min, so a last tick 14m59s later is still present, and one 15 min later
// queues the session ending at kInput. The unlock row's tick at kT0+20 min opens a new session,
// which counts by kT0+21 min. A lock at 50 s leaves a session under a minute, which is neither
// queued nor open.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeAway,
    ::testing::Values(AwayCase{"input_14m59s_ago_is_present",
                               {"1"},
                               typingUntil(kInput),
                               kInput + 14 * kMinute + 59 * kSecond,
                               {},
                               {{"1", kT0, 0}},
                               1},
                      AwayCase{"input_15m_ago_ends_play_at_the_last_input",
                               {"1"},
                               typingUntil(kInput),
                               kInput + 15 * kMinute,
                               {{"1", kT0, kInput}},
                               {},
                               0},
                      AwayCase{"lock_ends_play_at_the_lock",
                               {"1"},
                               lockedBetween(kLock, kT0 + 60 * kMinute),
                               kLock + 30 * kSecond,
                               {{"1", kT0, kLastSightingBeforeLock}},
                               {},
                               0},
                      AwayCase{"unlock_opens_a_new_session_that_counts_after_a_minute",
                               {"1"},
                               lockedBetween(kLock, kT0 + 20 * kMinute),
                               kT0 + 21 * kMinute,
                               {{"1", kT0, kLastSightingBeforeLock}},
                               {{"1", kT0 + 20 * kMinute, 0}},
                               1},
                      AwayCase{"lock_within_the_first_minute_leaves_no_session",
                               {"1"},
                               lockedBetween(kT0 + 50 * kSecond, kT0 + 60 * kMinute),
                               kT0 + 2 * kMinute,
                               {},
                               {},
                               0},
                      AwayCase{"controller_keeps_a_player_without_keyboard_input_present",
                               {"1"},
                               [](Instant now) {
                                   // The keyboard is frozen at kT0, but the controller reports at
                                   // every tick, so the player stays present for all 40 minutes.
                                   return Presence{kT0, now, {}};
                               },
                               kT0 + 40 * kMinute,
                               {},
                               {{"1", kT0, 0}},
                               1},
                      AwayCase{"controller_gone_quiet_too_ends_play_at_its_last_input",
                               {"1"},
                               [](Instant now) {
                                   // The controller stops at kT0+5 min. By the last tick at kT0+20
                                   // min that is 15 min back, so play ends at the later of the two
                                   // last inputs.
                                   return Presence{kT0, std::min(now, kT0 + 5 * kMinute), {}};
                               },
                               kT0 + 20 * kMinute,
                               {{"1", kT0, kT0 + 5 * kMinute}},
                               {},
                               0},
                      AwayCase{"two_games_end_together_at_the_last_input",
                               {"1", "2"},
                               typingUntil(kInput),
                               kT0 + 20 * kMinute,
                               {{"1", kT0, kInput}, {"2", kT0, kInput}},
                               {},
                               0},
                      AwayCase{
                          "input_back_after_time_away_opens_a_new_session",
                          {"1"},
                          [](Instant now) {
                              // Input is frozen at kInput until kT0+30 min, then live again. Away
                              // starts at kInput+15 min, and the tick at kT0+30 min opens a new
                              // session that has run 2 minutes by the last tick.
                              const Instant back = kT0 + 30 * kMinute;
                              return Presence{now < back ? std::min(now, kInput) : now, {}, {}};
                          },
                          kT0 + 32 * kMinute,
                          {{"1", kT0, kInput}},
                          {{"1", kT0 + 30 * kMinute, 0}},
                          1},
                      AwayCase{"setting_off_counts_a_game_left_running",
                               {"1"},
                               [](Instant /*now*/) { return std::optional<Presence>{}; },
                               kT0 + 40 * kMinute,
                               {},
                               {{"1", kT0, 0}},
                               1}),
    [](const auto& info) { return info.param.name; });

// Rows give the last keyboard input, the last controller input and the lock instant. Away needs
// the latest input at least kAwayAfterMs old: exactly that qualifies, 1 ms less doesn't, and input
// after now counts as present. With a lock, the rows expect the earlier of the lock and the last
// input.
TEST(AwaySince, reasons_weigh_by_their_instants) {
    struct Row {
        const char* name;
        Presence presence;
        std::optional<Instant> since;
    };
    const Instant now = kT0 + 60 * kMinute;
    const std::vector<Row> rows{
        {"no source told anything", {}, std::nullopt},
        {"keyboard exactly 15 min ago", {now - kAwayAfterMs, {}, {}}, now - kAwayAfterMs},
        {"keyboard a millisecond short", {now - kAwayAfterMs + 1, {}, {}}, std::nullopt},
        {"input stamped after now (clock stepped back)", {now + kMinute, {}, {}}, std::nullopt},
        {"older controller, recent keyboard", {now - kMinute, kT0, {}}, std::nullopt},
        {"locked with recent input", {now - kMinute, {}, now - 2 * kMinute}, now - 2 * kMinute},
        {"locked long after the input stopped", {kT0, {}, now - kMinute}, kT0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(awaySince(row.presence, now), row.since) << row.name;
    }
}

// With the setting off, the tick is the plain one: same sessions, same ids, same results.
TEST(TimeAwayOff, tick_is_the_plain_tick) {
    TrackerCore minded;
    TrackerCore plain;
    // Separate but identical random sources keep session ids equal between the two cores.
    CountingRandom mindedRandom;
    CountingRandom plainRandom;
    const SyncStep sync = [](TrackerCore& /*core*/, Instant /*now*/) { return TickResult{}; };
    const std::vector<InstalledGame> running{game("1"), game("2")};
    for (Instant now = kT0; now <= kT0 + 30 * kMinute; now += 30 * kSecond) {
        // Both games run for the first 20 minutes and then only game 1, so a session closing is
        // compared too.
        const auto games = std::span(running).first(now < kT0 + 20 * kMinute ? 2 : 1);
        EXPECT_EQ(tickMindingAway(minded, now, games, sync, mindedRandom, std::nullopt),
                  tick(plain, now, games, sync, plainRandom));
    }
    // Final states must match as well, covering anything the tick results don't show.
    EXPECT_EQ(minded.state, plain.state);
}

} // namespace
} // namespace playtally
