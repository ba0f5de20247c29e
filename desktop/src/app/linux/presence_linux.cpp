#include "app/linux/presence_sources_linux.h"

namespace playtally {

std::unique_ptr<PresenceSource> makeSystemPresenceSource() {
    return combinePresence(makeX11InputIdle(), makeEventDeviceControllers("/dev/input"),
                           makeSessionScreenLock());
}

// The lock comes from the session's bus, read at each tick.
void noteSessionLocked(bool /*locked*/) {}

} // namespace playtally
