/*
 * Unpairs the device: both tokens go first, then under the tracker lock the device is forgotten,
 * saved and published, and a new pairing begins.
 */
#include "main/disconnect.h"

namespace playtally {

void disconnectDevice(Shared& shared) {
    deleteDeviceToken(shared.services.credentials, shared.baseUrl);
    shared.tokenSlot.replace(std::nullopt);
    {
        const auto tracker = shared.tracker.lock();
        forgetDevice(tracker->core);
        saveTrackerState(shared, tracker);
        publishState(shared, tracker);
    }
    shared.shell.showWindow();
    beginPairing(shared.pairingContext);
}

} // namespace playtally
