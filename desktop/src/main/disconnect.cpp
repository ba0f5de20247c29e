#include "main/disconnect.h"

#include "state/state_file.h"

namespace playtally {

void disconnectDevice(Shared& shared) {
    deleteDeviceToken(*shared.services.credentials, shared.baseUrl);
    shared.tokenSlot.replace(std::nullopt);
    {
        std::lock_guard lock(shared.trackerLock);
        forgetDevice(shared.core);
        saveState(shared.stateFilePath, shared.core.state, *shared.services.storage);
        publishState(shared);
    }
    shared.shell.showWindow();
    beginPairing(shared.pairingContext);
}

} // namespace playtally
