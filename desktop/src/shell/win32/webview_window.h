#pragma once
// The program's one window: a fixed-size top-level window whose client area is a WebView2
// showing the page compiled into the program. It exists only while the user looks at it;
// closing it destroys the window and the browser with it.

#include "platform/win32/unique_handles.h"
#include "shell/shell.h"
#include "shell/win32/webview2_runtime.h"
#include "shell/win32/window_class.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace playtally::win32 {

struct WebViewCallbacks {
    std::string appId; // names the browser's data folder under %LOCALAPPDATA%
    // A call of the page; the reply may come later and from any thread.
    std::function<void(std::string_view name, std::string_view argsJson, ReplyFn reply)> onCommand;
    // Runs a function on the event-loop thread (replies come back through it).
    std::function<void(std::function<void()>)> dispatch;
    // The window is gone: closed by the user, or given up because the browser failed.
    std::function<void()> onClosed;
    // The browser could not be started after all (the runtime failed to make its environment or
    // its controller, also when asked again); run through dispatch, ahead of what onClosed
    // dispatches. open() returning a failure means the same.
    std::function<void(const BrowserFailure&)> onBrowserFailed;
    // The clock the page's failures are timed by (how long it has not answered, how many
    // crashes in a minute); the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The window's outer size for a client area of 380 x 560 logical pixels at `dpi`.
SIZE windowSizeFor(UINT dpi);

// That size centred in `workArea`; kept inside the work area's top-left corner when the screen
// is smaller.
RECT windowRectFor(const RECT& workArea, UINT dpi);

class WebViewWindow final : private WindowTarget {
public:
    // Creates the window hidden and starts the browser for it, which takes its place once the
    // window is shown; a failure when there is no WebView2 runtime to start (the program then
    // goes on in the tray). Event-loop thread only, like everything else here.
    static std::expected<std::unique_ptr<WebViewWindow>, BrowserFailure>
    open(WebViewCallbacks callbacks);

    WebViewWindow(const WebViewWindow&) = delete;
    WebViewWindow& operator=(const WebViewWindow&) = delete;
    ~WebViewWindow();

    // False once the window has been destroyed.
    bool alive() const;
    // Shows the window, restores it when minimised and gives it the keyboard focus; the browser
    // is made the first time.
    void bringForward();
    // Sends a message (a JSON text) to the page; dropped while no page is loaded.
    void post(const std::string& json);

    struct Page; // the browser state the window's handlers share

private:
    explicit WebViewWindow(WebViewCallbacks callbacks);
    bool create();
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void loadIcons();

    WebViewCallbacks callbacks_;
    std::shared_ptr<Page> page_;
    HWND window_ = nullptr; // owned: destroyed by the destructor unless the user closed it
    UniqueIcon bigIcon_;
    UniqueIcon smallIcon_;
};

} // namespace playtally::win32
