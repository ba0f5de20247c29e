#include "app/disconnect.h"

namespace playtally {
namespace {

// Everything of a disconnect but emptying the token slot, which the caller has done.
void forgetPairing(Shared& shared) {
    deleteDeviceToken(shared.services.credentials, shared.baseUrl);
    {
        const auto tracker = shared.tracker.lock();
        forgetDevice(tracker->core);
        saveTrackerState(shared, tracker);
        publishState(shared, tracker);
    }
    shared.shell.showWindow();
    beginPairing(shared.pairingContext);
}

} // namespace

void disconnectDevice(Shared& shared) {
    shared.tokenSlot.replace(std::nullopt);
    forgetPairing(shared);
}

void forgetRefusedToken(Shared& shared, const std::string& refused) {
    if (shared.tokenSlot.clearIfHolds(refused))
        forgetPairing(shared);
}

} // namespace playtally
