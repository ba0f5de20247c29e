#include "shell/win32/creation_retry.h"

namespace playtally::win32 {

std::optional<std::chrono::milliseconds> retryDelay(HRESULT error, int failedAttempts,
                                                    bool olderBrowserExiting) {
    if (error == E_ABORT || failedAttempts < 1 || failedAttempts >= kCreationAttempts) {
        return std::nullopt;
    }
    if (error == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
        return olderBrowserExiting ? std::optional(kOlderBrowserExitWait) : std::nullopt;
    }
    // Short enough that the user hardly notices, long enough for a browser process to end.
    return std::chrono::milliseconds(250 * failedAttempts);
}

} // namespace playtally::win32
