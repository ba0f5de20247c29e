#include "app/linux/presence_sources_linux.h"

#include <cstdlib>

namespace playtally {
namespace {

// Under Wayland an X display (Xwayland) sees only the input given to X programs, so the
// compositor is asked instead.
bool onWayland() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display != nullptr && *display != '\0';
}

} // namespace

std::unique_ptr<PresenceSource> makeSystemPresenceSource() {
    return combinePresence(onWayland() ? makeDesktopBusInputIdle() : makeX11InputIdle(),
                           makeEventDeviceControllers("/dev/input"), makeSessionScreenLock());
}

} // namespace playtally
