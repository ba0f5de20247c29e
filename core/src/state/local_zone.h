#pragma once
// The user's time zone, for the one view that needs it: which sessions ended "today". Everything
// stored uses UTC instants; only this conversion knows about local time.

#include "state/state_model.h"

#include <cstdint>
#include <optional>

namespace playtally {

class LocalZone {
public:
    LocalZone() = default;
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;
    virtual ~LocalZone() = default;

    // Local time minus UTC at the instant, in seconds (east of Greenwich is positive); nothing
    // when the platform cannot convert that instant.
    virtual std::optional<std::int32_t> utcOffsetAt(Instant at) const = 0;

    // Takes up a change of the user's zone made since the last call; the tracker calls it once a
    // tick, so it must stay cheap. Nothing to do where every conversion reads the zone afresh.
    virtual void noticeChange() const {}
};

// The zone the user has set (on Linux the TZ variable, else the system's zone). A change of TZ
// takes effect at once; a change of the zone file (a new /etc/localtime) at the next
// noticeChange.
const LocalZone& systemLocalZone();

// The instant of local midnight that began the local calendar day of `now`. When that midnight
// happened twice (the clock was set back across it) the earlier one; when it never happened (the
// clock jumped over it) `now` itself.
Instant startOfLocalDay(Instant now, const LocalZone& zone);

} // namespace playtally
