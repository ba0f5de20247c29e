#pragma once
// Turns "these games are running now" into play sessions, once per tick, and offers the views
// of them that the tray and the window show. A pure function of its arguments: the time, the
// randomness and the talk with the service all come in from the caller.

#include "state/installed_game.h"
#include "state/local_zone.h"
#include "state/random_source.h"
#include "state/state_model.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace playtally {

// A game unseen for longer than this (sleep, hibernation, a long stall, process lists that keep
// failing) has its session ended at its last sighting.
inline constexpr Instant kSleepGapMs = 180'000;
// A wall clock that goes back by more than this was set, not slewed: the time since the last
// tick is unknown, so every session ends at its last sighting.
inline constexpr Instant kClockSlewToleranceMs = 2'000;
// A session counts once its game has been seen for longer than 59 999 ms, that is a minute.
inline constexpr Instant kCountingThresholdMs = 60'000;
// Queued sessions older than 30 days are of no use to the service any more.
inline constexpr Instant kQueueAgeLimitMs = 2'592'000'000;
// Keeps the state file bounded when the service is out of reach for a long time.
inline constexpr std::size_t kQueueSizeLimit = 1000;
// Recent sessions serve the "today" view, which never looks back further than two days.
inline constexpr Instant kRecentAgeLimitMs = 172'800'000;

// What a tick did, and what the service step within it did.
struct TickResult {
    // The state differs in a way worth saving (and publishing).
    bool changed = false;
    // The service refused the device token during the sync step.
    bool unauthorized = false;

    friend bool operator==(const TickResult&, const TickResult&) = default;
};

// No process list could be taken at this tick: what runs is unknown, which is not "nothing runs".
struct ScanFailed {};

// What a tick is told of the running games: those the matcher found, in its order and no two
// with equal keys (only their keys and titles are used), or that the scan failed.
using Sighting = std::variant<std::span<const InstalledGame>, ScanFailed>;

// The service step of a tick (heartbeat, uploads, known games). Empty exactly when the device
// holds no token, which is what "unpaired" means to the tick.
using SyncStep = std::function<TickResult(TrackerCore& core, Instant now)>;

// Advances the sessions by one tick. After a failed scan open sessions stay as they are until
// their game has gone unseen for longer than the sleep gap. The caller holds the tracker lock.
// A session that should open while `random` has no bytes to give does not open.
TickResult tick(TrackerCore& core, Instant now, const Sighting& seen, const SyncStep& sync,
                RandomSource& random = systemRandomSource());

// The finished session an open one turns into, or nothing when it never counted.
std::optional<FinishedSession> finish(const OpenSession& session);

struct PlayingGame {
    std::string title;
    Instant firstSeen = 0;

    friend bool operator==(const PlayingGame&, const PlayingGame&) = default;
};

// The counted open sessions, in the order they opened.
std::vector<PlayingGame> playingNow(const State& state);

struct TodaySession {
    std::string title;
    RecentStatus status = RecentStatus::queued;
    // Whole minutes, truncated.
    std::int64_t minutes = 0;

    friend bool operator==(const TodaySession&, const TodaySession&) = default;
};

// Recent sessions that ended since the start of the local day of `now`, latest end first.
std::vector<TodaySession> todaySessions(const State& state, Instant now,
                                        const LocalZone& zone = systemLocalZone());

std::size_t queuedCount(const State& state);
std::size_t knownCount(const State& state);

} // namespace playtally
