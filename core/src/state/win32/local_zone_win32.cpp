#include "state/local_zone.h"
#include "state/win32/zone_rules_win32.h"

#include <cstdint>
#include <cstring>

namespace playtally {
namespace win32 {
namespace {

// FILETIME counts 100 ns steps from 1601-01-01; instants count milliseconds from 1970-01-01.
constexpr Instant kEpochGapMs = 11'644'473'600'000;
constexpr Instant kTicksPerMs = 10'000;

std::optional<ULONGLONG> toFileTicks(Instant at) {
    if (at < -kEpochGapMs || at > (INT64_MAX / kTicksPerMs) - kEpochGapMs) {
        return std::nullopt;
    }
    return static_cast<ULONGLONG>((at + kEpochGapMs) * kTicksPerMs);
}

// The transitions the zone setting itself holds, which Windows keeps to every year while
// automatic daylight saving is off: none when the user switched it off, the dates a program set
// with SetTimeZoneInformation otherwise.
TIME_ZONE_INFORMATION fixedRules(const DYNAMIC_TIME_ZONE_INFORMATION& zone) {
    TIME_ZONE_INFORMATION rules{};
    rules.Bias = zone.Bias;
    std::memcpy(rules.StandardName, zone.StandardName, sizeof rules.StandardName);
    rules.StandardDate = zone.StandardDate;
    rules.StandardBias = zone.StandardBias;
    std::memcpy(rules.DaylightName, zone.DaylightName, sizeof rules.DaylightName);
    rules.DaylightDate = zone.DaylightDate;
    rules.DaylightBias = zone.DaylightBias;
    return rules;
}

// (SystemTimeToTzSpecificLocalTimeEx would also pick the year's rules, but Wine lacks it and the
// program runs there in tests.)
std::optional<SYSTEMTIME> toLocal(const std::optional<TIME_ZONE_INFORMATION>& rules,
                                  const SYSTEMTIME& utc) {
    SYSTEMTIME local{};
    if (!rules || !SystemTimeToTzSpecificLocalTime(&*rules, &utc, &local)) {
        return std::nullopt;
    }
    return local;
}

class SystemZoneRules final : public ZoneRuleSource {
public:
    std::optional<DYNAMIC_TIME_ZONE_INFORMATION> userZone() const override {
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
            return std::nullopt;
        }
        return zone;
    }

    std::optional<TIME_ZONE_INFORMATION>
    rulesForYear(USHORT year, const DYNAMIC_TIME_ZONE_INFORMATION& zone) const override {
        TIME_ZONE_INFORMATION rules{};
        DYNAMIC_TIME_ZONE_INFORMATION asked = zone; // MinGW declares the argument writable
        if (!GetTimeZoneInformationForYear(year, &asked, &rules)) {
            return std::nullopt;
        }
        return rules;
    }
};

} // namespace

const ZoneRuleSource& systemZoneRules() {
    static const SystemZoneRules rules;
    return rules;
}

std::optional<TIME_ZONE_INFORMATION>
WindowsLocalZone::rulesFor(const DYNAMIC_TIME_ZONE_INFORMATION& zone, USHORT localYear) const {
    if (zone.DynamicDaylightTimeDisabled) {
        return fixedRules(zone);
    }
    return source_.rulesForYear(localYear, zone);
}

std::optional<std::int32_t> WindowsLocalZone::utcOffsetAt(Instant at) const {
    const auto ticks = toFileTicks(at);
    if (!ticks) {
        return std::nullopt;
    }
    FILETIME utcFile{static_cast<DWORD>(*ticks), static_cast<DWORD>(*ticks >> 32)};
    SYSTEMTIME utc{};
    const auto zone = source_.userZone();
    if (!FileTimeToSystemTime(&utcFile, &utc) || !zone) {
        return std::nullopt;
    }
    // The rules are those of the local year, which for some hours around New Year is not the
    // UTC one: a first conversion tells which it is.
    auto local = toLocal(rulesFor(*zone, utc.wYear), utc);
    if (local && local->wYear != utc.wYear) {
        local = toLocal(rulesFor(*zone, local->wYear), utc);
    }
    FILETIME localFile{};
    if (!local || !SystemTimeToFileTime(&*local, &localFile)) {
        return std::nullopt;
    }
    const ULONGLONG localTicks =
        (static_cast<ULONGLONG>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
    const auto diffTicks = static_cast<long long>(localTicks - *ticks);
    return static_cast<std::int32_t>(diffTicks / (kTicksPerMs * 1000));
}

} // namespace win32

const LocalZone& systemLocalZone() {
    static const win32::WindowsLocalZone zone(win32::systemZoneRules());
    return zone;
}

} // namespace playtally
