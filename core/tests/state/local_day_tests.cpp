/*
 * Works out where the local day begins around offset changes, using SteppedZone fakes whose UTC
 * offset changes at the given instants. It also checks how todaySessions uses that start to pick
 * and order the day's sessions.
 */
#include "state/local_zone.h"
#include "state/session_tracker.h"
#include "state_fakes.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

using test_support::SteppedZone;

constexpr Instant kHour = 3'600'000;
constexpr Instant kMinute = 60'000;
// 2023-11-14T00:00:00Z.
constexpr Instant kUtcMidnight = 1'699'920'000'000;

using Changes = std::vector<std::pair<Instant, std::int32_t>>;

// initialOffset is in seconds east of UTC and holds until the first change. Each change is an
// instant and the offset in seconds that applies from it.
struct DayStartCase {
    const char* name;
    std::int32_t initialOffset;
    Changes changes;
    Instant now;
    Instant expected;
};

// West of Greenwich on −5 h, 03:00Z is 22:00 of the day before, so that day began at 05:00Z the
// day before. On +1 h, −30 min is 00:30 local on 1 January 1970, so the day began at −1 h. When
// midnight is skipped, the day is taken to begin at now itself. When midnight happens twice, the
// first one, at 04:00Z on −4 h, is chosen. An offset change later in the afternoon leaves that
// morning's 05:00Z midnight as it was.
std::vector<DayStartCase> dayStartCases() {
    constexpr std::int32_t kMinus4 = -4 * 3600;
    constexpr std::int32_t kMinus5 = -5 * 3600;
    // A zone on -5 h whose clock jumps from 00:00 to 01:00 at 05:00Z: that midnight never happens.
    const Instant jump = kUtcMidnight + 5 * kHour; // 00:00 local on -5 h
    // A zone on -4 h whose clock goes back from 01:00 to 00:00 at 05:00Z: midnight twice.
    const Instant back = kUtcMidnight + 5 * kHour; // 01:00 local on -4 h
    return {
        {"utc", 0, {}, kUtcMidnight + 10 * kHour, kUtcMidnight},
        {"utc_at_midnight_exactly", 0, {}, kUtcMidnight, kUtcMidnight},
        {"utc_a_millisecond_before_midnight", 0, {}, kUtcMidnight - 1, kUtcMidnight - 24 * kHour},
        {"east_of_greenwich_half_hour",
         5 * 3600 + 1800,
         {},
         kUtcMidnight + 20 * kHour,
         kUtcMidnight + 24 * kHour - 5 * kHour - 30 * kMinute},
        {"west_of_greenwich",
         kMinus5,
         {},
         kUtcMidnight + 3 * kHour,
         kUtcMidnight - 24 * kHour + 5 * kHour},
        {"before_1970", 3600, {}, -kHour / 2, -kHour},
        {"midnight_skipped_gives_now", kMinus5, Changes{{jump, kMinus4}}, jump + 2 * kHour,
         jump + 2 * kHour},
        {"day_after_a_skipped_midnight_is_normal", kMinus5, Changes{{jump, kMinus4}},
         jump + 26 * kHour, kUtcMidnight + 24 * kHour + 4 * kHour},
        {"midnight_twice_gives_the_earlier", kMinus4, Changes{{back, kMinus5}}, back + 30 * kMinute,
         kUtcMidnight + 4 * kHour},
        {"midnight_twice_seen_before_the_repeat", kMinus4, Changes{{back, kMinus5}},
         kUtcMidnight + 4 * kHour + 10 * kMinute, kUtcMidnight + 4 * kHour},
        {"change_in_the_afternoon_leaves_midnight_alone", kMinus5,
         Changes{{kUtcMidnight + 20 * kHour, kMinus4}}, kUtcMidnight + 22 * kHour,
         kUtcMidnight + 5 * kHour},
    };
}

class DayStart : public ::testing::TestWithParam<DayStartCase> {};

TEST_P(DayStart, local_day_begins_at_the_right_instant) {
    const SteppedZone zone(GetParam().initialOffset, GetParam().changes);
    EXPECT_EQ(startOfLocalDay(GetParam().now, zone), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Zones, DayStart, ::testing::ValuesIn(dayStartCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Local midnight falls 1 ms after a's end, so a is out, while e, which ends exactly at midnight,
// is in. b counts although it began the day before. Minutes are truncated: 119 999 ms gives 1, 179
// 999 ms gives 2, and 59 999 ms gives 0. c and d end together, and c comes first.
TEST(TodaySessions, lists_sessions_ended_since_local_midnight_latest_first_with_whole_minutes) {
    const SteppedZone zone(3600); // local midnight is 23:00Z the day before
    const Instant midnight = kUtcMidnight - kHour;
    State state;
    state.recent = {
        RecentSession{"a", "Ended before midnight", midnight - kHour, midnight - 1,
                      RecentStatus::logged},
        RecentSession{"b", "Started yesterday", midnight - kHour, midnight + 5 * kMinute,
                      RecentStatus::queued},
        RecentSession{"c", "Later", midnight + kHour, midnight + kHour + 119'999,
                      RecentStatus::notTracked},
        RecentSession{"d", "Same end as c", midnight + kHour - kMinute, midnight + kHour + 119'999,
                      RecentStatus::refused},
        RecentSession{"e", "At midnight", midnight - 59'999, midnight, RecentStatus::logged},
    };
    EXPECT_EQ(todaySessions(state, midnight + 2 * kHour, zone),
              (std::vector<TodaySession>{{"Later", RecentStatus::notTracked, 1},
                                         {"Same end as c", RecentStatus::refused, 2},
                                         {"Started yesterday", RecentStatus::queued, 65},
                                         {"At midnight", RecentStatus::logged, 0}}));
}

// Since the skipped midnight makes the day begin at now, a session ending 1 ms earlier is left
// out.
TEST(TodaySessions, after_a_skipped_midnight_only_sessions_ending_from_now_count) {
    const Instant jump = kUtcMidnight + 5 * kHour;
    const SteppedZone zone(-5 * 3600, {{jump, -4 * 3600}});
    const Instant now = jump + kHour;
    State state;
    state.recent = {RecentSession{"a", "Before now", jump, now - 1, RecentStatus::logged},
                    RecentSession{"b", "At now", jump, now, RecentStatus::logged}};
    const auto today = todaySessions(state, now, zone);
    ASSERT_EQ(today.size(), 1U);
    EXPECT_EQ(today[0].title, "At now");
}

} // namespace
} // namespace playtally
