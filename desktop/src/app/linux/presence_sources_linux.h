#pragma once
// The Linux input and lock sources, each behind its seam (presence_source.h).

#include "app/presence_source.h"

#include <memory>
#include <string>

namespace playtally {

// Keyboard and mouse of the X display in $DISPLAY, through the XScreenSaver extension's idle
// time. Unavailable, with the reason, when there is no display or no extension.
std::unique_ptr<InputIdleSource> makeX11InputIdle();

// Keyboard and mouse on a Wayland desktop, asked of the compositor over the session bus
// (org.gnome.Mutter.IdleMonitor, else org.freedesktop.ScreenSaver). Unavailable, with the
// reason, when neither answers.
std::unique_ptr<InputIdleSource> makeDesktopBusInputIdle();

// Game controllers among the event devices in `folder` (/dev/input on a real system): the ones
// named event* that the user may read, found again on every read so that a pad plugged in later
// is seen. A device is a controller when it reports gamepad or joystick buttons, or, where its
// capabilities cannot be asked (a pipe), once it sends such a button.
std::unique_ptr<ControllerSource> makeEventDeviceControllers(std::string folder);

// The session's lock: logind's LockedHint on the system bus, else the screen saver's state on the
// session bus.
std::unique_ptr<ScreenLockSource> makeSessionScreenLock();

} // namespace playtally
