#pragma once
// The JSON form of the tracker state, as kept in the state file: one compact object, keys in a
// fixed order, every key always written (absent values as null), text as UTF-8 without escaping
// anything JSON does not require.

#include "state/state_model.h"
#include "text/json_depth.h"

#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// Never fails. Text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes, so
// the result always reads back.
std::string encode(const State& state);

// Strict: a duplicate key, a missing required key, a wrong type, a fraction or exponent where an
// integer belongs, a number out of range, an unknown store, status or pause kind, a byte-order
// mark, nesting deeper than kMaxJsonDepth, or anything but white space after the document make
// the whole document unreadable. Keys it does not know are skipped.
std::optional<State> decode(std::string_view bytes) noexcept;

} // namespace playtally
