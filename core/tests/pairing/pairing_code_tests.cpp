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

struct CountdownCase {
    std::string_view name;
    std::string_view expiresAt;
    std::int64_t receivedAt;
    std::int64_t now;
    std::int64_t left;
};

TEST(SecondsLeft, counts_on_the_pc_clock_from_arrival_within_ten_minutes) {
    constexpr std::int64_t arrived = 1709316000000; // 2024-03-01T18:00:00Z
    const CountdownCase cases[] = {
        {"lifetime from expiresAt", "2024-03-01T18:05:00Z", arrived, arrived, 300},
        {"after some seconds", "2024-03-01T18:05:00Z", arrived, arrived + 10'999, 290},
        {"long lifetime capped", "2024-03-01T18:15:00Z", arrived, arrived, 600},
        {"lifetime truncated", "2024-03-01T18:00:59.999Z", arrived, arrived, 59},
        {"already past", "2024-03-01T17:00:00Z", arrived, arrived, 0},
        {"past stays zero", "2024-03-01T17:00:00Z", arrived, arrived + 5000, 0},
        {"unparseable", "in ten minutes", arrived, arrived, 600},
        {"unparseable later", "", arrived, arrived + 61'000, 539},
        {"ran out", "2024-03-01T18:05:00Z", arrived, arrived + 400'000, 0},
        {"clock set back", "2024-03-01T18:05:00Z", arrived, arrived - 3'600'000, 300},
        {"pc clock hours off", "2024-03-01T18:05:00Z", arrived + 7'200'000, arrived + 7'200'000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secondsLeft(c.expiresAt, c.receivedAt, c.now), c.left) << c.name;
    }
}

} // namespace
} // namespace playtally
