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
        std::optional<milliseconds> delay;
    } cases[] = {
        {E_FAIL, 1, milliseconds(250)},
        {E_FAIL, 2, milliseconds(500)},
        {E_FAIL, kCreationAttempts, std::nullopt}, // used up
        {fileGone, 1, milliseconds(250)},          // an update removed the version in use
        {E_OUTOFMEMORY, 1, milliseconds(250)},
        {invalidState, 1, std::nullopt},
        {E_ABORT, 1, std::nullopt},
        {E_FAIL, 0, std::nullopt}, // nothing failed yet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retryDelay(c.error, c.failedAttempts), c.delay)
            << std::hex << c.error << " after " << std::dec << c.failedAttempts;
    }
}

} // namespace
} // namespace playtally::win32
