#pragma once
// How a pairing code is shown and how long it is honoured.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace playtally {

// A service code keeps only its ASCII letters and digits, upper-cased; six of them are shown as
// "ABC-DEF" (the shape of the window's placeholder), any other count as they are.
std::string displayCode(std::string_view code);

// How many whole seconds a code is honoured from its arrival, never more than ten minutes: its
// `expiresAt` measured against the service's own clock (`answeredAt`, the start answer's Date
// header), so that a PC clock that is hours off doesn't matter. Without a readable Date it is
// measured against `receivedAt` on this PC's clock, and a length of nothing or less (a PC clock
// running ahead) counts as ten minutes: the service's own expiry answer ends such a code.
std::int64_t codeLifetime(std::string_view expiresAt, std::string_view answeredAt,
                          std::int64_t receivedAt);

// Whole seconds left of a code's lifetime, `sinceArrival` measured on the monotonic clock: a
// wall clock corrected while the code is shown (NTP right after boot) neither ends the countdown
// at once nor freezes it.
std::int64_t secondsLeft(std::int64_t lifetimeSeconds,
                         std::chrono::steady_clock::duration sinceArrival);

} // namespace playtally
