#pragma once
// The status snapshot built from the app-wide record, and its publication to the tray and the
// window.

#include "app/status_snapshot.h"

#include <cstdint>

namespace playtally {

struct ClockTime;
class LocalZone;
struct Shared;

// Reads the published copy of the state, never the live one, so it never waits for a tick.
StatusSnapshot buildStatus(Shared& shared);

// A snapshot and the number it was given when it was built.
struct NumberedStatus {
    std::uint64_t number = 0;
    StatusSnapshot status;
};
NumberedStatus buildNumberedStatus(Shared& shared);

// Refreshes the tray from the snapshot and sends it to the page as the event "status", unless a
// snapshot built after it has already gone out: the newest always wins.
void deliverStatus(Shared& shared, const NumberedStatus& numbered);

// Builds one snapshot and delivers it.
void publishStatus(Shared& shared);

// Hour and minute of an instant in the user's time zone.
ClockTime localClockTime(const LocalZone& zone, std::int64_t instant);

} // namespace playtally
