#include "state/local_zone.h"

#include <windows.h>

#include <cstdint>

namespace playtally {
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

class WindowsLocalZone final : public LocalZone {
public:
    std::optional<std::int32_t> utcOffsetAt(Instant at) const override {
        const auto ticks = toFileTicks(at);
        if (!ticks) {
            return std::nullopt;
        }
        FILETIME utcFile{static_cast<DWORD>(*ticks), static_cast<DWORD>(*ticks >> 32)};
        SYSTEMTIME utc{};
        if (!FileTimeToSystemTime(&utcFile, &utc)) {
            return std::nullopt;
        }
        // The zone's rules for that year, not only this year's. (SystemTimeToTzSpecificLocalTimeEx
        // would do both steps, but Wine lacks it and the program runs there in tests.)
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        TIME_ZONE_INFORMATION rules{};
        if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID ||
            !GetTimeZoneInformationForYear(utc.wYear, &zone, &rules)) {
            return std::nullopt;
        }
        SYSTEMTIME local{};
        FILETIME localFile{};
        if (!SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) ||
            !SystemTimeToFileTime(&local, &localFile)) {
            return std::nullopt;
        }
        const ULONGLONG localTicks =
            (static_cast<ULONGLONG>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
        const auto diffTicks = static_cast<long long>(localTicks - *ticks);
        return static_cast<std::int32_t>(diffTicks / (kTicksPerMs * 1000));
    }
};

} // namespace

const LocalZone& systemLocalZone() {
    static const WindowsLocalZone zone;
    return zone;
}

} // namespace playtally
