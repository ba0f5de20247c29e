#pragma once

#include <cstdint>
#include <unordered_set>

namespace playtally {

// Process ids of the top-level windows on the X display named by DISPLAY, by their _NET_WM_PID,
// leaving out windows that belong to another window (WM_TRANSIENT_FOR, the dialogs). The windows
// are those a window manager lists in _NET_CLIENT_LIST; without such a list (no EWMH window
// manager runs), the root's mapped children that are not menus or tooltips. Empty when no display
// can be reached, which is also the case on a Wayland session without XWayland.
std::unordered_set<std::uint32_t> x11WindowOwners();

} // namespace playtally
