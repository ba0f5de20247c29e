#include "state/instant_math.h"
#include "state/local_zone.h"

#include <algorithm>
#include <vector>

namespace playtally {
namespace {

constexpr Instant kDayMs = 86'400'000;
constexpr Instant kHourMs = 3'600'000;
// UTC offsets run from -12 h to +14 h, so the instant of a local midnight lies within 15 hours
// of the same wall-clock reading taken as UTC.
constexpr int kSearchHours = 15;

} // namespace

Instant startOfLocalDay(Instant now, const LocalZone& zone) {
    const Instant offsetNowMs = Instant{zone.utcOffsetAt(now).value_or(0)} * 1000;
    // Local wall-clock readings as if they were UTC instants.
    const Instant localNow = saturatingAdd(now, offsetNowMs);
    const Instant localMidnight = floorDiv(localNow, kDayMs) * kDayMs;

    // Every offset in force near that midnight: zones change offset at most once in any hour, so
    // hourly samples see them all.
    std::vector<Instant> offsetsMs{offsetNowMs};
    for (int hour = -kSearchHours; hour <= kSearchHours; ++hour) {
        const auto offset = zone.utcOffsetAt(saturatingAdd(localMidnight, hour * kHourMs));
        if (offset && std::find(offsetsMs.begin(), offsetsMs.end(), Instant{*offset} * 1000) ==
                          offsetsMs.end()) {
            offsetsMs.push_back(Instant{*offset} * 1000);
        }
    }

    // Midnight happened at t exactly when the offset in force at t maps t onto it.
    std::optional<Instant> earliest;
    for (const Instant offsetMs : offsetsMs) {
        const Instant candidate = saturatingSub(localMidnight, offsetMs);
        const auto actual = zone.utcOffsetAt(candidate);
        if (actual && Instant{*actual} * 1000 == offsetMs && (!earliest || candidate < *earliest)) {
            earliest = candidate;
        }
    }
    if (!earliest || *earliest > now) {
        return now;
    }
    return *earliest;
}

} // namespace playtally
