#include "http_date_format.h"

#include <array>
#include <cstdio>

namespace playtally::standin {

std::string formatHttpDate(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    static constexpr std::array<const char*, 7> kDayNames{"Sun", "Mon", "Tue", "Wed",
                                                          "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonthNames{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto second = floor<seconds>(when);
    const auto dayStart = floor<days>(second);
    const year_month_day date{dayStart};
    const hh_mm_ss time{second - dayStart};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  kDayNames[weekday{dayStart}.c_encoding()], unsigned{date.day()},
                  kMonthNames[unsigned{date.month()} - 1], int{date.year()},
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

} // namespace playtally::standin
