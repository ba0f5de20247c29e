#pragma once

#include <cstdint>
#include <unordered_set>

namespace playtally {

// Process ids of the top-level windows a window manager lists on the X display named by DISPLAY
// (_NET_CLIENT_LIST with _NET_WM_PID), leaving out windows that belong to another window
// (WM_TRANSIENT_FOR, the dialogs). Empty when no display can be reached, which is also the case
// on a Wayland session without XWayland.
std::unordered_set<std::uint32_t> ewmhWindowOwners();

} // namespace playtally
