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

// The wait before attempt `failedAttempts + 1`; none when the error is final
// (ERROR_INVALID_STATE: the options clash with a running browser of the same data folder;
// E_ABORT: the creation was called off) or the attempts are used up.
std::optional<std::chrono::milliseconds> retryDelay(HRESULT error, int failedAttempts);

} // namespace playtally::win32
