#pragma once
// The wall clock as the program counts instants: milliseconds since the Unix epoch.

#include <chrono>
#include <cstdint>

namespace playtally {

inline std::int64_t wallClockMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace playtally
