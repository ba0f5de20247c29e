#include "api/http_date.h"

#include <array>
#include <charconv>
#include <chrono>

namespace playtally {
namespace {

constexpr std::array<std::string_view, 7> kDayNames{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Sun, 06 Nov 1994 08:49:37 GMT": every field has its fixed place (marked #); everything between
// the fields is this text exactly.
constexpr std::string_view kShape = "###, ## ### #### ##:##:## GMT";

bool separatorsMatch(std::string_view text) {
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] != '#' && text[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

// The field at [pos, pos + width) as a number made of digits only.
std::optional<unsigned> numberAt(std::string_view text, std::size_t pos, std::size_t width) {
    const std::string_view field = text.substr(pos, width);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Into an unsigned, from_chars takes neither sign nor white space: digits only.
    if (error != std::errc() || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return value;
}

// The position of the three-letter name at `pos` in `names`, exactly as written there.
template <std::size_t N>
std::optional<unsigned> nameAt(std::string_view text, std::size_t pos,
                               const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text.substr(pos, 3) == names[i]) {
            return static_cast<unsigned>(i);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != kShape.size() || !separatorsMatch(text)) {
        return std::nullopt;
    }
    const auto dayName = nameAt(text, 0, kDayNames);
    const auto dayOfMonth = numberAt(text, 5, 2);
    const auto monthIndex = nameAt(text, 8, kMonthNames);
    const auto yearNumber = numberAt(text, 12, 4);
    const auto hour = numberAt(text, 17, 2);
    const auto minute = numberAt(text, 20, 2);
    const auto second = numberAt(text, 23, 2);
    if (!dayName || !dayOfMonth || !monthIndex || !yearNumber || !hour || !minute || !second) {
        return std::nullopt;
    }
    const year_month_day date{year{static_cast<int>(*yearNumber)}, month{*monthIndex + 1},
                              day{*dayOfMonth}};
    // Second 60 is a leap second, which the wall clock folds into the next minute.
    if (!date.ok() || weekday{sys_days{date}} != weekday{*dayName} || *hour > 23 || *minute > 59 ||
        *second > 60) {
        return std::nullopt;
    }
    const auto instant =
        sys_days{date}.time_since_epoch() + hours{*hour} + minutes{*minute} + seconds{*second};
    return duration_cast<milliseconds>(instant).count();
}

} // namespace playtally
