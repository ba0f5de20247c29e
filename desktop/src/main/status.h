#pragma once
// The status snapshot built from the app-wide record, and its publication to the tray and the
// window.

#include "main/shared.h"
#include "main/status_snapshot.h"

namespace playtally {

// Reads the published copy of the state, never the live one, so it never waits for a tick.
StatusSnapshot buildStatus(Shared& shared);

// One snapshot: the tray is refreshed from it and the page receives it as the event "status".
void publishStatus(Shared& shared);

// Hour and minute of an instant in the user's time zone.
ClockTime localClockTime(const LocalZone& zone, Instant instant);

} // namespace playtally
