// When the window asks the runtime again after a failed creation.

#include "shell/win32/creation_retry.h"

#include <gtest/gtest.h>

namespace playtally::win32 {
namespace {

using std::chrono::milliseconds;

TEST(CreationRetry, transient_failures_are_asked_again_a_few_times_final_ones_never) {
    const HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    const HRESULT fileGone = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const struct {
        HRESULT error;
        int failedAttempts;
        bool olderBrowserExiting;
        std::optional<milliseconds> delay;
    } cases[] = {
        {E_FAIL, 1, false, milliseconds(250)},
        {E_FAIL, 2, false, milliseconds(500)},
        {E_FAIL, 2, true, milliseconds(500)},
        {E_FAIL, kCreationAttempts, false, std::nullopt}, // used up
        {fileGone, 1, false, milliseconds(250)},          // an update removed the version in use
        {E_OUTOFMEMORY, 1, false, milliseconds(250)},
        // Another browser holds the data folder: for good, unless an older one of ours is
        // exiting, whose exit is waited for.
        {invalidState, 1, false, std::nullopt},
        {invalidState, 1, true, kOlderBrowserExitWait},
        {invalidState, 2, true, kOlderBrowserExitWait},
        {invalidState, kCreationAttempts, true, std::nullopt},
        {E_ABORT, 1, true, std::nullopt},
        {E_FAIL, 0, false, std::nullopt}, // nothing failed yet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retryDelay(c.error, c.failedAttempts, c.olderBrowserExiting), c.delay)
            << std::hex << c.error << " after " << std::dec << c.failedAttempts
            << (c.olderBrowserExiting ? " with an older browser exiting" : "");
    }
}

} // namespace
} // namespace playtally::win32
