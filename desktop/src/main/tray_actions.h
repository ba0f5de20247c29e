#pragma once

#include "main/shared.h"

#include <string_view>

namespace playtally {

// A click on an item of the tray menu, by the item's id. Unknown ids do nothing.
void handleMenuItem(Shared& shared, std::string_view id);

// What "Quit" does, and what the end of the desktop session does: a closing tick that finishes
// (and, when paired, uploads) every session, a save, then the end of the event loop with code 0.
void quitApp(Shared& shared);

} // namespace playtally
