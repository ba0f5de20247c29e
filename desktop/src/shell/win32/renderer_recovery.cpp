#include "shell/win32/renderer_recovery.h"

#include <vector>

namespace playtally::win32 {

RendererRecovery::Action RendererRecovery::crashed(Clock::time_point now) {
    frozen_ = false;
    // Crashes older than the window no longer count.
    std::erase_if(crashes_, [now](Clock::time_point at) { return now - at >= kCrashWindow; });
    crashes_.push_back(now);
    if (crashes_.size() < kCrashesBeforeGivingUp) {
        return Action::reload;
    }
    reset();
    return Action::showError;
}

RendererRecovery::Action RendererRecovery::unresponsive(Clock::time_point now) {
    if (!frozen_ || now - lastReport_ > kReportGap) {
        frozen_ = true;
        frozenSince_ = now;
    }
    lastReport_ = now;
    if (now - frozenSince_ < kUnresponsiveLimit) {
        return Action::wait;
    }
    frozen_ = false;
    return Action::reload;
}

void RendererRecovery::reset() {
    crashes_.clear();
    frozen_ = false;
}

} // namespace playtally::win32
