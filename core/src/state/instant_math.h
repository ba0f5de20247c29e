#pragma once
// Arithmetic on instants read from a file: any 64-bit value may turn up there, so differences
// and sums saturate instead of overflowing.

#include "state/state_model.h"

#include <cstdint>
#include <limits>

namespace playtally {

constexpr Instant saturatingSub(Instant a, Instant b) {
    Instant result = 0;
    if (__builtin_sub_overflow(a, b, &result)) {
        return b < 0 ? std::numeric_limits<Instant>::max() : std::numeric_limits<Instant>::min();
    }
    return result;
}

constexpr Instant saturatingAdd(Instant a, Instant b) {
    Instant result = 0;
    if (__builtin_add_overflow(a, b, &result)) {
        return b > 0 ? std::numeric_limits<Instant>::max() : std::numeric_limits<Instant>::min();
    }
    return result;
}

// Division rounding toward negative infinity, for instants before 1970.
constexpr Instant floorDiv(Instant value, Instant divisor) {
    const Instant quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

} // namespace playtally
