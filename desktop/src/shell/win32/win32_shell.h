#pragma once
// The Windows shell behind runShell, open to its tests: they run it under another application
// id, so that they neither meet nor hand over to a real running instance.

#include "platform/app_id.h"
#include "shell/shell.h"
#include "shell/win32/tray_icon.h"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace playtally::win32 {

// The reason Windows' sign-out screen shows for the program while it saves, set and taken away
// through these calls, replaceable so that a test can see when it is held.
struct ShutdownBlockCalls {
    std::function<BOOL(HWND, LPCWSTR)> create = ::ShutdownBlockReasonCreate;
    std::function<BOOL(HWND)> destroy = ::ShutdownBlockReasonDestroy;
};

struct ShellConfig {
    // Names the instance guard, the hidden window's class and the browser's data folder.
    std::string appId = std::string(kAppId);
    // What the tray icon is shown through, and how long a refused icon is tried again.
    NotifyCall trayNotify = ::Shell_NotifyIconW;
    TrayRetry trayRetry{};
    ShutdownBlockCalls shutdownBlock{};
};

int runShellWith(const ShellHooks& hooks, const ShellConfig& config);

// The class of the hidden window that owns the event loop: a second start finds the running
// instance by it, and a WM_CLOSE sent to that window asks the program to quit, as log-off does.
std::wstring shellWindowClass(std::string_view appId);

// The message the tray icon's clicks arrive with at that window (version 4: the event in the
// low word of lParam, the anchor point in wParam).
inline constexpr UINT kTrayCallbackMessage = WM_APP + 4;

// For tests, on the event-loop thread: the menu the tray icon shows now (null before any).
HMENU currentTrayMenu(const Shell& shell);

} // namespace playtally::win32
