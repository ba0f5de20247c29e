#include "pairing/pairing_code.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

struct DisplayCase {
    std::string_view code;
    std::string_view shown;
};

TEST(DisplayCode, keeps_ascii_letters_and_digits_upper_cased_and_splits_six) {
    const DisplayCase cases[] = {
        {"a1b2c3", "A1B-2C3"},
        {"AB-CD-EF", "ABC-DEF"},
        {"abcdefgh", "ABCDEFGH"},  // eight: no hyphen
        {"abc", "ABC"},            // too short: as kept
        {" 12 34 56 ", "123-456"}, // white space is not part of the code
        {"ab\xC3\xA9"
         "cdef",
         "ABC-DEF"}, // é is not an ASCII letter
        {"", ""},
        {"---", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayCode(c.code), c.shown) << c.code;
    }
}

constexpr std::int64_t kArrived = 1709316000000; // 2024-03-01T18:00:00Z
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
// The service's clock when it answered, in step with a PC that received the code at kArrived.
constexpr std::string_view kServiceNow = "Fri, 01 Mar 2024 18:00:00 GMT";

struct LifetimeCase {
    std::string_view name;
    std::string_view expiresAt;
    std::string_view answeredAt; // the Date header
    std::int64_t receivedAt;     // on the PC's clock
    std::int64_t lifetime;
};

TEST(CodeLifetime, measures_expiry_on_the_service_clock_within_ten_minutes) {
    const LifetimeCase cases[] = {
        {"clocks in step", "2024-03-01T18:10:00Z", kServiceNow, kArrived, 600},
        {"pc an hour fast", "2024-03-01T18:05:00Z", kServiceNow, kArrived + kHour, 300},
        {"pc an hour slow", "2024-03-01T18:05:00Z", kServiceNow, kArrived - kHour, 300},
        {"pc a day fast", "2024-03-01T18:10:00Z", kServiceNow, kArrived + kDay, 600},
        {"pc a day slow", "2024-03-01T18:10:00Z", kServiceNow, kArrived - kDay, 600},
        {"long lifetime capped", "2024-03-01T18:15:00Z", kServiceNow, kArrived, 600},
        {"lifetime truncated", "2024-03-01T18:00:59.999Z", kServiceNow, kArrived, 59},
        {"past by the service clock", "2024-03-01T17:59:00Z", kServiceNow, kArrived - kDay, 0},
        {"unreadable expiry", "in ten minutes", kServiceNow, kArrived, 600},
        // Without a readable Date the PC's clock measures, and what it makes nothing is ten
        // minutes.
        {"no date, clocks in step", "2024-03-01T18:05:00Z", "", kArrived, 300},
        {"no date, pc slow", "2024-03-01T18:05:00Z", "", kArrived - kDay, 600},
        {"no date, pc a little fast", "2024-03-01T18:05:00Z", "", kArrived + 240'000, 60},
        {"no date, pc fast to the expiry", "2024-03-01T18:05:00Z", "", kArrived + 300'000, 600},
        {"no date, pc an hour fast", "2024-03-01T18:05:00Z", "", kArrived + kHour, 600},
        {"no date, unreadable expiry", "", "", kArrived, 600},
        {"obsolete date form", "2024-03-01T18:05:00Z", "Friday, 01-Mar-24 18:00:00 GMT",
         kArrived + kHour, 600},
        {"date on the wrong weekday", "2024-03-01T18:05:00Z", "Sat, 01 Mar 2024 18:00:00 GMT",
         kArrived, 300},
        {"date out of range", "2024-03-01T18:05:00Z", "Fri, 01 Mar 2024 25:00:00 GMT",
         kArrived - kHour, 600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codeLifetime(c.expiresAt, c.answeredAt, c.receivedAt), c.lifetime) << c.name;
    }
}

struct CountdownCase {
    std::string_view name;
    std::int64_t lifetime;
    std::chrono::milliseconds sinceArrival;
    std::int64_t left;
};

TEST(SecondsLeft, counts_the_lifetime_down_in_whole_seconds_since_arrival) {
    using std::chrono::milliseconds;
    const CountdownCase cases[] = {
        {"on arrival", 300, milliseconds(0), 300},
        {"after some seconds", 300, milliseconds(10'999), 290},
        {"none to begin with", 0, milliseconds(5000), 0},
        {"a minute into ten", 600, milliseconds(61'000), 539},
        {"ran out", 300, milliseconds(400'000), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secondsLeft(c.lifetime, c.sinceArrival), c.left) << c.name;
    }
}

} // namespace
} // namespace playtally
