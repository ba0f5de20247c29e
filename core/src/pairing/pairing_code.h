#pragma once
// How a pairing code is shown and how long it is honoured.

#include <cstdint>
#include <string>
#include <string_view>

namespace playtally {

// A service code keeps only its ASCII letters and digits, upper-cased; six of them are shown as
// "ABC-DEF" (the shape of the window's placeholder), any other count as they are.
std::string displayCode(std::string_view code);

// Whole seconds left before a code that arrived at `receivedAt` stops working, measured on this
// PC's clock: the service's `expiresAt` only sets the length, and never more than ten minutes.
std::int64_t secondsLeft(std::string_view expiresAt, std::int64_t receivedAt, std::int64_t now);

} // namespace playtally
