#pragma once
// The Date header a server sends with each answer.

#include <chrono>
#include <string>

namespace playtally::standin {

// The IMF-fixdate form, e.g. "Sun, 06 Nov 1994 08:49:37 GMT": English names whatever the
// locale, the second truncated.
std::string formatHttpDate(std::chrono::system_clock::time_point when);

} // namespace playtally::standin
