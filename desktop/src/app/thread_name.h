#pragma once
// Names the calling thread where the platform keeps thread names (debuggers, profilers, ps).

#include <string_view>

namespace playtally {

void setCurrentThreadName(std::string_view name);

} // namespace playtally
