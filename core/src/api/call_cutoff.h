#pragma once
// The instant by which every call of a transport must end, whatever its own limit: the end of
// the desktop session moves it to "now" to free the tracker from a call in flight, and then a
// few seconds ahead for the closing upload. Unset, it lies at the end of time.

#include <algorithm>
#include <atomic>
#include <chrono>

namespace playtally {

class CallCutoff {
public:
    using Clock = std::chrono::steady_clock;

    void set(Clock::time_point latest) { latest_.store(latest, std::memory_order_release); }

    bool passed() const { return latest_.load(std::memory_order_acquire) <= Clock::now(); }

    // The earlier of a call's own deadline and the cut-off.
    Clock::time_point deadlineFor(Clock::time_point own) const {
        return std::min(own, latest_.load(std::memory_order_acquire));
    }

private:
    std::atomic<Clock::time_point> latest_{Clock::time_point::max()};
};

} // namespace playtally
