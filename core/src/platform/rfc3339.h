#pragma once
// RFC 3339 date-times, the service's form of an instant: the one form written, every form read.
// Instants are milliseconds since 1970-01-01T00:00:00Z.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// UTC text with three fraction digits, e.g. 2024-03-01T18:05:09.042Z. Instants outside the years
// 0000-9999 are clamped to them, the only years the form can write.
std::string formatRfc3339(std::int64_t instant);

// A date-time (date, "T"/"t"/space, time with optional fraction, "Z"/"z" or a numeric offset);
// digits past the millisecond are dropped. Nothing when the text is not one.
std::optional<std::int64_t> parseRfc3339(std::string_view text);

} // namespace playtally
