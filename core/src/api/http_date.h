#pragma once
// The HTTP date of a Date header: the service's clock at the moment it answered.

#include <cstdint>
#include <optional>
#include <string_view>

namespace playtally {

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the one form a server may send, as
// milliseconds since 1970-01-01T00:00:00Z. Nothing for any other text: the obsolete RFC 850 and
// asctime forms, other zones, fields out of range, a day that doesn't exist or a day name that
// doesn't match its date.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

} // namespace playtally
