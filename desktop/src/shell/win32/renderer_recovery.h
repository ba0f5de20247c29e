#pragma once
// What the window does when its page's process fails. A page that crashes as it loads would
// crash again on every reload, so reloads stop after a few crashes in a short time and an error
// is shown instead. A page that stops answering is reported every few
// seconds while it stays so; it is reloaded once it has not answered for a while. The error is
// the dialog shown in the window's place, whose advice (Open app) is the way to try again.

#include <chrono>
#include <cstddef>
#include <vector>

namespace playtally::win32 {

class RendererRecovery {
public:
    using Clock = std::chrono::steady_clock;

    // Three crashes within a minute: the third is not reloaded.
    static constexpr std::size_t kCrashesBeforeGivingUp = 3;
    static constexpr std::chrono::seconds kCrashWindow{60};
    // Long enough for a busy PC to catch up, short enough that nobody waits on a frozen window.
    static constexpr std::chrono::seconds kUnresponsiveLimit{15};
    // Reports come every few seconds while the page does not answer; a longer silence means it
    // answered in between, and a later report starts a new count.
    static constexpr std::chrono::seconds kReportGap{10};

    enum class Action { reload, showError, wait };

    // The page's process ended.
    Action crashed(Clock::time_point now);
    // The page's process was reported unresponsive.
    Action unresponsive(Clock::time_point now);

private:
    void reset();

    std::vector<Clock::time_point> crashes_; // within the last kCrashWindow, oldest first
    bool frozen_ = false;
    Clock::time_point frozenSince_{};
    Clock::time_point lastReport_{};
};

} // namespace playtally::win32
