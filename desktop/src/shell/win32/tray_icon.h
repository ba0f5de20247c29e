#pragma once
// The notification-area icon: added with the version 4 behaviour (one callback message per
// selection, the anchor point in wParam), drawn sharp at the taskbar's DPI, and re-added when
// Explorer restarts.

#include "platform/win32/unique_handles.h"

#include <shellapi.h>
#include <string>

namespace playtally::win32 {

// The program's icon at `size` pixels square, scaled down from the best larger image; the
// system's application icon when the program carries none.
UniqueIcon loadAppIcon(int size);

class TrayIcon {
public:
    // Clicks arrive at `owner` as `callbackMessage`.
    TrayIcon(HWND owner, UINT callbackMessage) : owner_(owner), message_(callbackMessage) {}
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon() { remove(); }

    // False when the notification area refused it (no Explorer yet, or none at all). The icon
    // is still remembered, so that the next restoreAfterExplorerRestart() brings it.
    bool add(std::wstring tooltip);
    // After "TaskbarCreated": Explorer has forgotten every icon.
    void restoreAfterExplorerRestart();
    // The taskbar's DPI changed: redraw the image at the new size.
    void reloadImage();
    void setTooltip(std::wstring tooltip);
    void remove();

    bool shown() const { return shown_; }
    // The image the notification area is given, drawn at the small-icon size of the DPI.
    HICON image() const { return image_.get(); }

private:
    NOTIFYICONDATAW data(UINT flags) const;
    bool addToNotificationArea();

    HWND owner_;
    UINT message_;
    UniqueIcon image_;
    std::wstring tooltip_;
    bool wanted_ = false;
    bool shown_ = false;
};

} // namespace playtally::win32
