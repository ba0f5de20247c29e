#pragma once
// The Windows local zone over a small seam, so that its tests can give it any zone setting: the
// zone the user has chosen, with its "Adjust for daylight saving time automatically" switch, and
// that zone's rules for a given year.

#include "state/local_zone.h"

#include <windows.h>

#include <optional>

namespace playtally::win32 {

class ZoneRuleSource {
public:
    ZoneRuleSource() = default;
    ZoneRuleSource(const ZoneRuleSource&) = delete;
    ZoneRuleSource& operator=(const ZoneRuleSource&) = delete;
    virtual ~ZoneRuleSource() = default;

    // The zone setting as GetDynamicTimeZoneInformation gives it; nothing when Windows cannot say.
    virtual std::optional<DYNAMIC_TIME_ZONE_INFORMATION> userZone() const = 0;

    // The zone's rules for one year as GetTimeZoneInformationForYear gives them.
    virtual std::optional<TIME_ZONE_INFORMATION>
    rulesForYear(USHORT year, const DYNAMIC_TIME_ZONE_INFORMATION& zone) const = 0;
};

// The zone setting and the rules for each year as Windows has them now.
const ZoneRuleSource& systemZoneRules();

// Reads the zone setting afresh at every conversion, so a change of zone takes effect at once.
class WindowsLocalZone final : public LocalZone {
public:
    explicit WindowsLocalZone(const ZoneRuleSource& source) : source_(source) {}

    std::optional<std::int32_t> utcOffsetAt(Instant at) const override;

private:
    std::optional<TIME_ZONE_INFORMATION> rulesFor(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                                                  USHORT localYear) const;

    const ZoneRuleSource& source_;
};

} // namespace playtally::win32
