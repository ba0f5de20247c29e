#pragma once
// The dialog shown in place of the window when no WebView2 runtime can show it: what to install
// and, while the PC is not paired, the pairing code (fallback_text.h says what it reads). A task
// dialog, or a plain message box where comctl32 has no task dialogs.
//
// It runs on a thread of its own: a modal loop on the event-loop thread would hold up the setup
// step that opens it, and run the app's hooks re-entrantly inside whatever opened it.

#include "locking/guarded.h"
#include "platform/win32/unique_handles.h"
#include "shell/win32/fallback_text.h"
#include "shell/win32/webview2_runtime.h"

#include <chrono>
#include <functional>
#include <string>

namespace playtally::win32 {

class FallbackDialog {
public:
    // onNewCode: the "Get a new code" button was clicked; called on the dialog's thread.
    explicit FallbackDialog(std::function<void()> onNewCode);
    FallbackDialog(const FallbackDialog&) = delete;
    FallbackDialog& operator=(const FallbackDialog&) = delete;
    ~FallbackDialog();

    // The owner's thread (the event loop's):
    // Opens the dialog, unless it is open already.
    void show();
    // Brings the open dialog forward; false when it is not open (the user closed it).
    bool bringForward();
    // Closes the dialog and waits until its thread has ended.
    void close();

    // Any thread: the status shown from now on (a JSON text, as the page gets it).
    void setStatus(std::string statusJson);
    // Why the window could not be shown, for the dialog opened next.
    void setFailure(const BrowserFailure& failure);

private:
    bool running() const;
    static DWORD WINAPI run(void* self);
    // The dialog's thread:
    FallbackText text() const;
    RuntimeProblem problem() const;
    void runDialog();
    class TaskDialog;

    // The latest status and when it came, which the countdown starts from.
    struct Status {
        std::string json;
        std::chrono::steady_clock::time_point received;
        RuntimeProblem problem;
    };

    const std::function<void()> onNewCode_;
    mutable Guarded<Status> status_;

    UniqueHandle thread_;
    DWORD threadId_ = 0;
};

} // namespace playtally::win32
