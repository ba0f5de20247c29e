#include "api/http_date.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

struct HttpDateCase {
    std::string_view text;
    std::optional<std::int64_t> millis;
};

TEST(ParseHttpDate, reads_the_imf_fixdate_and_refuses_every_other_form) {
    const HttpDateCase cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777000},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1000},
        {"Fri, 01 Mar 2024 18:00:00 GMT", 1709316000000},
        {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199000}, // leap day
        {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800000}, // leap second
        // The obsolete forms a recipient may meet but no server may send.
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        // Other zones, other case.
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 gmt", std::nullopt},
        {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        // Fields out of range, or a date that doesn't exist or isn't that day of the week.
        {"Thu, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Wed, 29 Feb 2023 00:00:00 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
        {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Foo, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        // Fields of the wrong width or with more than digits in them, other separators.
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov  994 08:49:37 GMT", std::nullopt},
        {"Sun, +6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 -8:49:37 GMT", std::nullopt},
        {"Sun; 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08.49.37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseHttpDate(c.text), c.millis) << c.text;
    }
}

} // namespace
} // namespace playtally
