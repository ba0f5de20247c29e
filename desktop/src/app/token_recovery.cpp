/*
 * Asks the credential store again, with growing waits, until it gives a token or says it holds
 * none, then settles the token slot with the answer.
 */
#include "app/token_recovery.h"

#include "app/status.h"
#include "platform/log.h"

#include <algorithm>
#include <string>

namespace playtally {

std::chrono::milliseconds storeRetryDelay(unsigned failedReads) {
    constexpr std::chrono::milliseconds kFirst{1'000};
    constexpr std::chrono::milliseconds kLongest{60'000};
    // Six doublings already pass a minute.
    const unsigned doublings = std::clamp(failedReads, 1U, 7U) - 1;
    return std::min<std::chrono::milliseconds>(kFirst * (1U << doublings), kLongest);
}

void recoverDeviceToken(Shared& shared) {
    for (unsigned failedReads = 1;; ++failedReads) {
        // The first retry also waits, since it follows the failed read made at start.
        shared.services.pairingClock.sleepFor(storeRetryDelay(failedReads));
        TokenLookup token = loadDeviceToken(shared.services.credentials, shared.baseUrl);
        // The store still cannot be reached: wait longer and try again.
        if (!token)
            continue;
        const bool found = token->has_value();
        if (!shared.tokenSlot.settleAwaited(std::move(*token)))
            return; // disconnected or paired anew meanwhile: that stands
        // The +1 counts the failed read made at start.
        const std::string reads = std::to_string(failedReads + 1) + " reads";
        if (found) {
            logLine("device token: read from the credential store after " + reads);
            wakeTracker(shared); // the queue goes up now, not at the next tick
            publishStatus(shared);
            return;
        }
        logLine("device token: the credential store holds none after " + reads + "; pairing");
        shared.shell.showWindow();
        beginPairing(shared.pairingContext);
        return;
    }
}

} // namespace playtally
