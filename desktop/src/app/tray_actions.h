#pragma once

#include "app/shared.h"

#include <chrono>
#include <string_view>

namespace playtally {

// A click on an item of the tray menu, by the item's id. Unknown ids do nothing.
void handleMenuItem(Shared& shared, std::string_view id);

// What "Quit" does: a closing tick that finishes (and, when paired, uploads) every session, a
// save, then the end of the event loop with code 0.
void quitApp(Shared& shared);

// How long the end of the desktop session gives the closing upload, all its calls together.
inline constexpr std::chrono::seconds kSessionEndUploadTime{5};

// What the end of the desktop session (log-off, shut-down, SIGTERM) does: the same closing tick,
// but the sessions are finished and saved before any network call, a call of the tracker in
// flight is ended at once, and the upload gets kSessionEndUploadTime in all.
void endDesktopSession(Shared& shared);

} // namespace playtally
