/*
 * Checks the UTC text form of millisecond instants both ways: formatRfc3339 always writes three
 * fraction digits and a Z, and parseRfc3339 returns std::nullopt for anything it does not accept.
 * The last test ties the two together by reading back what was written.
 */
#include "platform/rfc3339.h"

#include <gtest/gtest.h>
#include <limits>

namespace playtally {
namespace {

// The -1 case shows formatting floors toward the earlier second instead of truncating toward zero:
// it gives .999 of 1969, not .001 of 1970. Instants beyond year 9999 or before year 0000, as far
// as the int64 extremes, clamp to the first or last representable millisecond.
TEST(FormatRfc3339, writes_utc_with_three_fraction_digits_and_clamps_to_four_digit_years) {
    const struct {
        std::int64_t instant;
        const char* expected;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1709316309042, "2024-03-01T18:05:09.042Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {1709251199999, "2024-02-29T23:59:59.999Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {-62167219200000, "0000-01-01T00:00:00.000Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
        {std::numeric_limits<std::int64_t>::max(), "9999-12-31T23:59:59.999Z"},
        {std::numeric_limits<std::int64_t>::min(), "0000-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instant);
        EXPECT_EQ(formatRfc3339(c.instant), c.expected);
    }
}

struct ParseCase {
    std::string_view text;
    std::optional<std::int64_t> millis;
};

// Lower-case t and z and a space separator are accepted. Fraction digits after the third are cut,
// not rounded, so .0429999 reads as 42 ms. Offsets are subtracted, so 19:05:09+01:00 is 18:05:09Z.
// Second 60 reads as the first instant of the next day, while hour 24, a missing offset, an empty
// fraction, trailing text and one-digit fields all fail.
TEST(ParseRfc3339, accepts_the_date_time_forms_and_rejects_the_rest) {
    const ParseCase cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01t00:00:00z", 0},
        {"1970-01-01 00:00:00Z", 0},
        {"2024-03-01T18:05:09.042Z", 1709316309042},
        {"2024-03-01T18:05:09.0429999Z", 1709316309042}, // past the millisecond: dropped
        {"2024-03-01T18:05:09.5Z", 1709316309500},
        {"2024-03-01T19:05:09+01:00", 1709316309000},
        {"2024-03-01T17:35:09-00:30", 1709316309000},
        {"2024-02-29T00:00:00Z", 1709164800000}, // leap day
        {"2016-12-31T23:59:60Z", 1483228800000}, // leap second
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01T18:05:09", std::nullopt},      // no offset
        {"2024-03-01T18:05:09.Z", std::nullopt},    // empty fraction
        {"2024-03-01T18:05:09+0100", std::nullopt}, // offset without colon
        {"2024-03-01T18:05:09Z ", std::nullopt},
        {"2024-3-1T18:05:09Z", std::nullopt},
        {"2024-03-01X18:05:09Z", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseRfc3339(c.text), c.millis) << c.text;
    }
}

// Every instant here lies inside the 0000–9999 range, where formatting does not clamp, so the
// round trip must be exact.
TEST(Rfc3339, reads_back_every_instant_it_writes) {
    const std::int64_t instants[] = {
        0, -1, 1709316309042, 951782400000, -62167219200000, 253402300799999};
    for (const std::int64_t instant : instants) {
        EXPECT_EQ(parseRfc3339(formatRfc3339(instant)), instant) << instant;
    }
}

} // namespace
} // namespace playtally
