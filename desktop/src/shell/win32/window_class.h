#pragma once
// The program's window classes: each window hands its messages to the object it was made for.

#include "platform/win32/integer_pointer.h"

#include <windows.h>

namespace playtally::win32 {

// The object behind a window: given as the last argument of CreateWindowExW (as a
// WindowTarget*, which a class with other bases is not without a cast), it gets every
// message of its window from WM_NCCREATE to WM_NCDESTROY. The window lets go of it before it
// gets WM_NCDESTROY, so nothing reaches it after that.
class WindowTarget {
public:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    WindowTarget() = default;
    WindowTarget(const WindowTarget&) = default;
    WindowTarget& operator=(const WindowTarget&) = default;
    ~WindowTarget() = default;
};

// How a class's windows look where the browser or the desktop does not cover them.
struct WindowClassLook {
    UINT style = 0;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

// Registers a class of this module whose windows dispatch to their WindowTarget. True when the
// class is there, registered now or before.
bool registerWindowClass(const wchar_t* name, const WindowClassLook& look = {});

} // namespace playtally::win32
