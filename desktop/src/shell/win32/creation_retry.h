#pragma once
// When to ask the runtime again after it could not make an environment or a controller. A
// browser process that is still ending, or an update that is swapping versions, fails a
// creation for a moment; waiting a little and asking again (with a fresh environment) is what
// the runtime's documentation advises. Some errors are final and asking again changes nothing.

#include <windows.h>

#include <chrono>
#include <optional>

namespace playtally::win32 {

// Creations tried in all before the failure is shown.
inline constexpr int kCreationAttempts = 3;

// The longest wait for an older browser process of ours to report its exit; its report ends
// the wait sooner.
inline constexpr std::chrono::milliseconds kOlderBrowserExitWait{3000};

// The wait before attempt `failedAttempts + 1`; none when the error is final or the attempts
// are used up. ERROR_INVALID_STATE says another browser process holds the data folder: while
// an older one of ours is still exiting (after a runtime update, a window closed and opened at
// once) it lets go soon; otherwise the clash stays. E_ABORT: the creation was called off.
std::optional<std::chrono::milliseconds> retryDelay(HRESULT error, int failedAttempts,
                                                    bool olderBrowserExiting);

} // namespace playtally::win32
