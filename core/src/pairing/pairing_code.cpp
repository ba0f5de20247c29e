#include "pairing/pairing_code.h"

#include <algorithm>
#include <chrono>

namespace playtally {
namespace {

// The longest code lifetime honoured, whatever the service says: a PC clock that is hours off
// must not keep a code on screen long after the service has forgotten it.
constexpr std::int64_t kLongestLifetimeSeconds = 600;

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads exactly `count` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
    if (text.size() - pos < count) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, char wanted) {
    if (pos >= text.size() || text[pos] != wanted) {
        return false;
    }
    ++pos;
    return true;
}

} // namespace

std::string displayCode(std::string_view code) {
    std::string kept;
    for (const char c : code) {
        if (isAsciiAlnum(c)) {
            kept.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
    }
    if (kept.size() == 6) {
        kept.insert(3, 1, '-');
    }
    return kept;
}

std::optional<std::int64_t> parseRfc3339(std::string_view text) {
    using namespace std::chrono;
    std::size_t pos = 0;
    const auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto mo = digits(text, pos, 2);
    if (!mo || !expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto d = digits(text, pos, 2);
    if (!d || pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) {
        return std::nullopt;
    }
    ++pos;
    const auto h = digits(text, pos, 2);
    if (!h || !expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto mi = digits(text, pos, 2);
    if (!mi || !expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto s = digits(text, pos, 2);
    if (!s) {
        return std::nullopt;
    }
    std::int64_t millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t first = pos;
        int scale = 100;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            millis += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first) {
            return std::nullopt;
        }
    }
    std::int64_t offsetMinutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        const auto oh = digits(text, pos, 2);
        if (!oh || !expect(text, pos, ':')) {
            return std::nullopt;
        }
        const auto om = digits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59) {
            return std::nullopt;
        }
        offsetMinutes = sign * (*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }

    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // Second 60 is a leap second, which the wall clock folds into the next minute.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) {
        return std::nullopt;
    }
    const auto local = sys_days{date}.time_since_epoch() + hours{*h} + minutes{*mi} + seconds{*s};
    return duration_cast<milliseconds>(local - minutes{offsetMinutes}).count() + millis;
}

std::int64_t secondsLeft(std::string_view expiresAt, std::int64_t receivedAt, std::int64_t now) {
    std::int64_t lifetime = kLongestLifetimeSeconds;
    if (const auto expires = parseRfc3339(expiresAt)) {
        lifetime =
            std::clamp<std::int64_t>((*expires - receivedAt) / 1000, 0, kLongestLifetimeSeconds);
    }
    // A clock set back after the code arrived must not stretch the countdown past its lifetime.
    const std::int64_t elapsed = std::max<std::int64_t>((now - receivedAt) / 1000, 0);
    return std::max<std::int64_t>(lifetime - elapsed, 0);
}

} // namespace playtally
