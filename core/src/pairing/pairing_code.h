#pragma once
// How a pairing code is shown and how long it is honoured.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// A service code keeps only its ASCII letters and digits, upper-cased; six of them are shown as
// "ABC-DEF" (the shape of the window's placeholder), any other count as they are.
std::string displayCode(std::string_view code);

// An RFC 3339 date-time (date, "T"/"t"/space, time with optional fraction, "Z"/"z" or a numeric
// offset) as milliseconds since the Unix epoch; digits past the millisecond are dropped.
std::optional<std::int64_t> parseRfc3339(std::string_view text);

// Whole seconds left before a code that arrived at `receivedAt` stops working, measured on this
// PC's clock: the service's `expiresAt` only sets the length, and never more than ten minutes.
std::int64_t secondsLeft(std::string_view expiresAt, std::int64_t receivedAt, std::int64_t now);

} // namespace playtally
