#pragma once
// The notification-area icon: added with the version 4 behaviour (one callback message per
// selection, the anchor point in wParam), drawn sharp at the taskbar's DPI, tried again for a
// while when the notification area refuses it, and re-added when Explorer restarts.
//
// A busy Explorer may hold each call for seconds, so the steps of showing the icon (add, or
// modify an icon still there; then the version; or take out an icon left without its version)
// are made one per turn of the event loop, the next one on the owner's timer. An icon whose
// version was refused would stay in the old mode, whose clicks the shell does not pass on, so
// it is taken out and added again like a refused one.

#include "platform/win32/unique_handles.h"

#include <functional>
#include <shellapi.h>
#include <string>

namespace playtally::win32 {

// The program's icon at `size` pixels square, scaled down from the best larger image; the
// system's application icon when the program carries none.
UniqueIcon loadAppIcon(int size);

// The call that reaches the notification area, replaceable so that a test can play an Explorer
// that is too busy to take the icon.
using NotifyCall = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

// How a refused icon is tried again. At sign-in Explorer may announce "TaskbarCreated" before it
// starts the programs of the Run key and still refuse icons for a while on a slow PC; after the
// last attempt only the next "TaskbarCreated" brings the icon.
struct TrayRetry {
    UINT intervalMs = 5000;
    int attempts = 60; // five minutes
};

class TrayIcon {
public:
    // Clicks arrive at `owner` as `callbackMessage`; the owner's WM_TIMER messages go to
    // onTimer().
    TrayIcon(HWND owner, UINT callbackMessage, NotifyCall notify = ::Shell_NotifyIconW,
             TrayRetry retry = {})
        : owner_(owner), message_(callbackMessage), notify_(std::move(notify)), retry_(retry) {}
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon() { remove(); }

    // False when the notification area refused it (no Explorer yet, or none at all). The icon
    // is still remembered and tried again on a timer; restoreAfterExplorerRestart() brings it
    // too. True once it was taken: its version follows on the owner's next timer.
    bool add(std::wstring tooltip);
    // After "TaskbarCreated": Explorer has forgotten every icon.
    void restoreAfterExplorerRestart();
    // A WM_TIMER of the owner: true when it was the icon's next step, which has then been made.
    bool onTimer(UINT_PTR timer);
    // The taskbar's DPI changed: redraw the image at the new size.
    void reloadImage();
    void setTooltip(std::wstring tooltip);
    void remove();

    // In the notification area with its version: clicks reach the owner.
    bool shown() const { return shown_; }
    // The image the notification area is given, drawn at the small-icon size of the DPI.
    HICON image() const { return image_.get(); }

private:
    NOTIFYICONDATAW data(UINT flags) const;
    // What showing the icon does next; one call to the notification area each.
    enum class Step { none, add, modifyExisting, setVersion, takeOut };

    bool notify(DWORD message, UINT flags) const;
    void makeStep();
    void schedule(Step step, UINT delayMs);
    void failAttempt();
    void startShowing();
    void stopShowing();

    HWND owner_;
    UINT message_;
    NotifyCall notify_;
    TrayRetry retry_;
    UniqueIcon image_;
    std::wstring tooltip_;
    bool wanted_ = false;
    bool taken_ = false; // the notification area holds the icon, with or without its version
    bool shown_ = false;
    Step next_ = Step::none; // the timer runs while this is not none
    int attemptsLeft_ = 0;
};

} // namespace playtally::win32
