#include "state/time_away.h"

#include "state/instant_math.h"

#include <algorithm>

namespace playtally {
namespace {

std::optional<Instant> latest(std::optional<Instant> a, std::optional<Instant> b) {
    if (!a || !b) {
        return a ? a : b;
    }
    return std::max(*a, *b);
}

// Play stops at `since`: a session seen after it is cut back to it, so that the tick finishes it
// there. One that opened after it never had a player and is cut to nothing.
void cutOpenSessionsAt(Tracker& tracker, Instant since) {
    for (OpenSession& session : tracker.open) {
        session.lastSeen = std::max(session.firstSeen, std::min(session.lastSeen, since));
    }
}

} // namespace

std::optional<Instant> awaySince(const Presence& presence, Instant now, Instant awayAfterMs) {
    const std::optional<Instant> lastInput =
        latest(presence.keyboardMouseAt, presence.controllerAt);
    const bool idle = lastInput && saturatingSub(now, *lastInput) >= awayAfterMs;
    if (presence.lockedAt && idle) {
        return std::min(*presence.lockedAt, *lastInput);
    }
    if (presence.lockedAt) {
        return presence.lockedAt;
    }
    if (idle) {
        return lastInput;
    }
    return std::nullopt;
}

TickResult tickMindingAway(TrackerCore& core, Instant now, const Sighting& seen,
                           const SyncStep& sync, RandomSource& random,
                           const std::optional<Presence>& presence, Instant awayAfterMs) {
    if (const auto since = presence ? awaySince(*presence, now, awayAfterMs) : std::nullopt) {
        // Away, nothing runs as far as sessions go, whether the scan worked or not.
        cutOpenSessionsAt(core.state.tracker, *since);
        return tick(core, now, std::span<const InstalledGame>{}, sync, random);
    }
    return tick(core, now, seen, sync, random);
}

} // namespace playtally
