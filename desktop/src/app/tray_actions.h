#pragma once

#include "app/shared.h"

#include <chrono>
#include <string_view>

namespace playtally {

// A click on an item of the tray menu, by the item's id. Unknown ids do nothing.
void handleMenuItem(Shared& shared, std::string_view id);

// What "Quit" does: the tracker's calls in flight end at once; then, on the command thread, a
// closing tick finishes (and, when paired, uploads) every session, the state is saved, and the
// event loop ends with code 0, all within kQuitTime of the click. Only the first Quit does this.
void quitApp(Shared& shared);

// How long quitting may take from the click, the closing upload's calls included.
inline constexpr std::chrono::seconds kQuitTime{10};
// The part of kQuitTime kept for what follows the closing upload: the save and the loop's end.
inline constexpr std::chrono::seconds kQuitAfterUpload{1};

// How long the end of the desktop session gives the closing upload, all its calls together,
// counted from the moment the session's end reached the program. Windows waits about five
// seconds for a program at sign-out before it shows its "apps are preventing sign-out" screen;
// the saves before and after the upload and the program's end fit in what is left.
inline constexpr std::chrono::seconds kSessionEndUploadTime{3};

// What the end of the desktop session (log-off, shut-down, SIGTERM) does: the same closing tick,
// run before it returns, its state saved before any call and the upload ending
// kSessionEndUploadTime after the call came in.
void endDesktopSession(Shared& shared);

} // namespace playtally
