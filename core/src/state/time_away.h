#pragma once
// Time away is not play. With "Don't count time away" on, a player who has given no input for
// 15 minutes, or whose screen is locked, is away: every open session ends at the last input (at
// the lock), exactly as a game that closed then, and nothing opens until input comes back.
// Which input there was is the caller's to find out; this rule only weighs the instants.

#include "state/session_tracker.h"

#include <optional>

namespace playtally {

// Long enough for a cut scene, a loading screen or a look at a walkthrough; short enough that a
// dinner away from a paused game does not count.
inline constexpr Instant kAwayAfterMs = 900'000;

// What the input sources told at one tick. A source that could not tell leaves its field empty.
struct Presence {
    // The newest keyboard, mouse or touch input.
    std::optional<Instant> keyboardMouseAt;
    // The newest game controller input.
    std::optional<Instant> controllerAt;
    // When the screen was locked, while it stays locked.
    std::optional<Instant> lockedAt;

    friend bool operator==(const Presence&, const Presence&) = default;
};

// The instant from which the player is away at `now`, or nothing while present. Without any
// input instant and unlocked the player is taken as present: silence from the sources is not
// absence.
std::optional<Instant> awaySince(const Presence& presence, Instant now,
                                 Instant awayAfterMs = kAwayAfterMs);

// The session tick, minding time away: `presence` is empty while the setting is off, and the tick
// is then exactly the plain one.
TickResult tickMindingAway(TrackerCore& core, Instant now, const Sighting& seen,
                           const SyncStep& sync, RandomSource& random,
                           const std::optional<Presence>& presence,
                           Instant awayAfterMs = kAwayAfterMs);

} // namespace playtally
