// The Windows zone adapter against zone settings given by a fake source: the user's switch for
// automatic daylight saving time, and the year whose rules apply around New Year.

#include "platform/rfc3339.h"
#include "state/win32/zone_rules_win32.h"

#include <gtest/gtest.h>
#include <map>

namespace playtally::win32 {
namespace {

constexpr int kHour = 3600;

// A yearly transition: the `week`th (5: last) `dayOfWeek` (0: Sunday) of `month`, at `hour`.
SYSTEMTIME yearly(WORD month, WORD dayOfWeek, WORD week, WORD hour) {
    SYSTEMTIME when{};
    when.wMonth = month;
    when.wDayOfWeek = dayOfWeek;
    when.wDay = week;
    when.wHour = hour;
    return when;
}

TIME_ZONE_INFORMATION noDaylightSaving(LONG bias) {
    TIME_ZONE_INFORMATION rules{};
    rules.Bias = bias;
    return rules;
}

// Central European time: UTC+1, and UTC+2 from the last Sunday of March to the last of October.
TIME_ZONE_INFORMATION centralEurope() {
    TIME_ZONE_INFORMATION rules = noDaylightSaving(-60);
    rules.StandardDate = yearly(10, 0, 5, 3);
    rules.DaylightDate = yearly(3, 0, 5, 2);
    rules.DaylightBias = -60;
    return rules;
}

// The zone setting as GetDynamicTimeZoneInformation reports it: with the switch on, the zone's
// rules; with it off, the transitions cleared (as the Settings page and the documented way to
// switch daylight saving time off both do).
DYNAMIC_TIME_ZONE_INFORMATION setting(const TIME_ZONE_INFORMATION& rules, bool automatic) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    zone.Bias = rules.Bias;
    zone.DynamicDaylightTimeDisabled = automatic ? FALSE : TRUE;
    if (automatic) {
        zone.StandardDate = rules.StandardDate;
        zone.DaylightDate = rules.DaylightDate;
        zone.DaylightBias = rules.DaylightBias;
    }
    return zone;
}

class FakeZoneRules final : public ZoneRuleSource {
public:
    std::optional<DYNAMIC_TIME_ZONE_INFORMATION> userZone() const override { return zone; }
    std::optional<TIME_ZONE_INFORMATION>
    rulesForYear(USHORT year, const DYNAMIC_TIME_ZONE_INFORMATION& /*zone*/) const override {
        const auto it = years.find(year);
        if (it == years.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    std::optional<DYNAMIC_TIME_ZONE_INFORMATION> zone;
    std::map<USHORT, TIME_ZONE_INFORMATION> years; // what the zone's own rules say for each year
};

struct ZoneCase {
    const char* name;
    bool automatic; // "Adjust for daylight saving time automatically"
    const char* at;
    std::int32_t expectedOffset;
};

class DaylightSwitch : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(DaylightSwitch, offset_follows_the_rules_only_while_the_switch_is_on) {
    FakeZoneRules source;
    source.zone = setting(centralEurope(), GetParam().automatic);
    for (USHORT year : {2025, 2026, 2027}) {
        source.years[year] = centralEurope();
    }
    const WindowsLocalZone zone(source);
    EXPECT_EQ(zone.utcOffsetAt(*parseRfc3339(GetParam().at)), GetParam().expectedOffset);
}

// The clocks went forward at 2026-03-29T01:00Z and back at 2026-10-25T01:00Z.
INSTANTIATE_TEST_SUITE_P(
    Cases, DaylightSwitch,
    ::testing::Values(ZoneCase{"on_winter", true, "2026-03-29T00:59:59Z", 1 * kHour},
                      ZoneCase{"on_spring_change", true, "2026-03-29T01:00:00Z", 2 * kHour},
                      ZoneCase{"on_summer", true, "2026-07-01T12:00:00Z", 2 * kHour},
                      ZoneCase{"on_before_autumn_change", true, "2026-10-25T00:59:59Z", 2 * kHour},
                      ZoneCase{"on_autumn_change", true, "2026-10-25T01:00:00Z", 1 * kHour},
                      ZoneCase{"off_winter", false, "2026-03-29T00:59:59Z", 1 * kHour},
                      ZoneCase{"off_spring_change", false, "2026-03-29T01:00:00Z", 1 * kHour},
                      ZoneCase{"off_summer", false, "2026-07-01T12:00:00Z", 1 * kHour},
                      ZoneCase{"off_before_autumn_change", false, "2026-10-25T00:59:59Z",
                               1 * kHour}),
    [](const auto& info) { return std::string(info.param.name); });

// A zone set by a program with fixed dates (SetTimeZoneInformation) also turns the dynamic
// rules off; its own dates then hold.
TEST(DaylightSwitch, fixed_dates_of_the_setting_hold_over_the_rules_of_the_year) {
    TIME_ZONE_INFORMATION fixed = centralEurope();
    fixed.DaylightDate = yearly(6, 0, 1, 2); // the first Sunday of June, 2026-06-07
    FakeZoneRules source;
    source.zone = setting(fixed, true);
    source.zone->DynamicDaylightTimeDisabled = TRUE;
    source.years[2026] = centralEurope();
    const WindowsLocalZone zone(source);
    EXPECT_EQ(zone.utcOffsetAt(*parseRfc3339("2026-05-01T12:00:00Z")), 1 * kHour);
    EXPECT_EQ(zone.utcOffsetAt(*parseRfc3339("2026-07-01T12:00:00Z")), 2 * kHour);
}

// Two zones whose offset changes at New Year by their own rules: one east of Greenwich, where the
// local year begins before the UTC one, and one west, where it ends after it.
struct NewYearCase {
    const char* name;
    LONG biasBefore; // minutes west of UTC in 2026
    LONG biasAfter;  // in 2027
    const char* at;
    std::int32_t expectedOffset;
};

class NewYear : public ::testing::TestWithParam<NewYearCase> {};

TEST_P(NewYear, uses_the_rules_of_the_local_year) {
    FakeZoneRules source;
    source.years[2026] = noDaylightSaving(GetParam().biasBefore);
    source.years[2027] = noDaylightSaving(GetParam().biasAfter);
    source.zone = setting(source.years[2026], true);
    const WindowsLocalZone zone(source);
    EXPECT_EQ(zone.utcOffsetAt(*parseRfc3339(GetParam().at)), GetParam().expectedOffset);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewYear,
                         ::testing::Values(NewYearCase{"east_last_hour_of_the_old_year", -600, -660,
                                                       "2026-12-31T13:30:00Z", 10 * kHour},
                                           NewYearCase{
                                               "east_new_year_while_utc_is_still_in_the_old", -600,
                                               -660, "2026-12-31T14:30:00Z", 11 * kHour},
                                           NewYearCase{"west_old_year_while_utc_is_in_the_new", 300,
                                                       240, "2027-01-01T03:00:00Z", -5 * kHour},
                                           NewYearCase{"west_first_hours_of_the_new_year", 300, 240,
                                                       "2027-01-01T06:00:00Z", -4 * kHour}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsLocalZoneSource, no_zone_setting_or_no_rules_for_the_year_give_nothing) {
    FakeZoneRules source;
    const WindowsLocalZone zone(source);
    const Instant summer = *parseRfc3339("2026-07-01T12:00:00Z");
    EXPECT_EQ(zone.utcOffsetAt(summer), std::nullopt);
    source.zone = setting(centralEurope(), true);
    EXPECT_EQ(zone.utcOffsetAt(summer), std::nullopt);
    source.years[2026] = centralEurope();
    EXPECT_EQ(zone.utcOffsetAt(summer), 2 * kHour);
}

} // namespace
} // namespace playtally::win32
