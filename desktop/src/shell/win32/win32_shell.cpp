// The Windows shell. One hidden top-level window owns the event loop: it receives the work
// other threads hand over, the tray icon's clicks, a second start's hand-over, Explorer's
// "TaskbarCreated" and the session's end (a message-only window would miss the last two).
//
// Threads: the Shell methods may be called from any thread. Work that touches a window or the
// browser runs on the event loop: posted (dispatch, tooltip, events, the window), or sent and
// waited for where the caller needs the answer (createTrayIcon). setTrayMenu builds its menu
// on the caller's thread, so that it can report a failure without waiting for the loop, which
// may itself be waiting for the caller's lock; only the finished menu is posted. The dialog
// shown in the window's place when no WebView2 runtime can show it runs on a thread of its own.

#include "shell/win32/win32_shell.h"

#include "platform/win32/com_ptr.h"
#include "platform/win32/wide_text.h"
#include "shell/page_messages.h"
#include "shell/shell_rules.h"
#include "shell/win32/fallback_dialog.h"
#include "shell/win32/instance_guard.h"
#include "shell/win32/native_menu.h"
#include "shell/win32/tray_icon.h"
#include "shell/win32/webview_window.h"
#include "shell/win32/window_class.h"

#include <atomic>
#include <memory>
#include <shellapi.h>
#include <windowsx.h>

namespace playtally::win32 {
namespace {

// The hidden window's private messages (WM_APP and up belong to the window's own class).
constexpr UINT kRunPosted = WM_APP + 1; // lParam: a std::function<void()>* to run and delete
constexpr UINT kRunSent = WM_APP + 2;   // lParam: a std::function<void()>* the sender owns
constexpr UINT kExit = WM_APP + 3;      // wParam: the exit code
constexpr UINT kTrayEvent = kTrayCallbackMessage;

using Task = std::function<void()>;

// Hands a task to the loop of `window`, which deletes it after running it. False when the
// window takes no more messages; the task is then deleted here, never run.
bool postTask(HWND window, std::unique_ptr<Task> task) {
    if (!::PostMessageW(window, kRunPosted, 0, reinterpret_cast<LPARAM>(task.get()))) {
        return false;
    }
    static_cast<void>(task.release()); // the message owns it now
    return true;
}

class Win32Shell final : public Shell, private WindowTarget {
public:
    Win32Shell(ShellHooks hooks, ShellConfig config)
        : hooks_(std::move(hooks)), config_(std::move(config)),
          loopThread_(::GetCurrentThreadId()) {}

    bool start();
    int run();
    void finish();

    void showWindow() override;
    void emitEvent(std::string_view name, std::string payloadJson) override;
    bool createTrayIcon(std::string_view id, std::string_view tooltip) override;
    bool hasTrayIcon(std::string_view id) const override;
    std::expected<void, std::string> setTrayMenu(const MenuModel& menu) override;
    void setTrayTooltip(std::string_view tooltip) override;
    void dispatch(std::function<void()> fn) override;
    void exit(int code) override;

    HMENU trayMenu() const { return menu_ ? menu_->handle() : nullptr; }

private:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    bool onLoopThread() const { return ::GetCurrentThreadId() == loopThread_; }
    // Runs the task on the loop: at once when already there, otherwise posted. False when the
    // loop has ended (the task is then dropped).
    bool onLoop(Task task);
    std::expected<std::unique_ptr<WebViewWindow>, BrowserFailure> openWindow();
    void showFallback(const BrowserFailure& failure);
    void showTrayMenu(POINT anchor);
    void noteTrayState();
    void endSession();
    void dropPostedTasks(HWND window);

    const ShellHooks hooks_;
    const ShellConfig config_;
    const DWORD loopThread_;
    std::atomic<HWND> window_{nullptr}; // null before start and after finish
    UINT taskbarCreated_ = 0;

    // Loop thread only.
    std::unique_ptr<TrayIcon> tray_;
    std::shared_ptr<const NativeMenu> menu_;
    std::unique_ptr<WebViewWindow> webview_;
    // Shown in the window's place when no WebView2 runtime can show it. A click on its "Get a
    // new code" is handed to the loop, where the page's commands run.
    FallbackDialog fallback_{[this] {
        dispatch(
            [this] { runCommand(hooks_.onCommand, "new_code", "{}", [](const CommandReply&) {}); });
    }};
    std::uint64_t statusEvents_ = 0; // tells a stale "get_status" answer from a newer event
    bool sessionEnded_ = false;

    // What hasTrayIcon answers from any thread.
    TrayIdentity trayIdentity_;
    ExitOnce exit_;
};

bool Win32Shell::start() {
    const std::wstring className = shellWindowClass(config_.appId);
    if (!registerWindowClass(className.c_str())) {
        return false;
    }
    HWND window =
        ::CreateWindowExW(0, className.c_str(), L"Playtally", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                          nullptr, ::GetModuleHandleW(nullptr), static_cast<WindowTarget*>(this));
    if (!window) {
        return false;
    }
    window_ = window;
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // Explorer's announcement and a second start must get through even when this process
    // runs with higher rights than they do.
    ::ChangeWindowMessageFilterEx(window, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    ::ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    tray_ = std::make_unique<TrayIcon>(window, kTrayEvent, config_.trayNotify, config_.trayRetry);
    return true;
}

int Win32Shell::run() {
    MSG message{};
    BOOL got = FALSE;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

void Win32Shell::finish() {
    fallback_.close();
    webview_.reset();
    tray_.reset(); // takes the icon out of the notification area
    menu_.reset();
    noteTrayState();
    HWND window = window_.exchange(nullptr);
    if (!window) {
        return;
    }
    dropPostedTasks(window);
    ::DestroyWindow(window);
    dropPostedTasks(nullptr);
}

// Tasks still queued when the loop ends are freed without running.
void Win32Shell::dropPostedTasks(HWND window) {
    MSG message{};
    while (::PeekMessageW(&message, window, kRunPosted, kRunPosted, PM_REMOVE)) {
        delete pointerFromInteger<Task*>(message.lParam);
    }
}

void Win32Shell::dispatch(std::function<void()> fn) {
    HWND window = window_.load();
    if (window && fn) {
        postTask(window, std::make_unique<Task>(std::move(fn)));
    }
}

bool Win32Shell::onLoop(Task task) {
    if (onLoopThread()) {
        if (!window_.load()) {
            return false;
        }
        task();
        return true;
    }
    HWND window = window_.load();
    if (!window) {
        return false;
    }
    return postTask(window, std::make_unique<Task>(std::move(task)));
}

void Win32Shell::exit(int code) {
    if (!exit_.request(code)) {
        return; // the first request's code stands
    }
    if (onLoopThread()) {
        ::PostQuitMessage(code);
        return;
    }
    if (HWND window = window_.load()) {
        ::PostMessageW(window, kExit, static_cast<WPARAM>(code), 0);
    }
}

void Win32Shell::showWindow() {
    onLoop([this] {
        if (webview_ && !webview_->alive()) {
            webview_.reset();
        }
        if (!webview_) {
            // Also while the dialog stands in for the window: the user may have installed the
            // runtime since, as the dialog asks.
            auto opened = openWindow();
            if (!opened) {
                showFallback(opened.error());
                return;
            }
            fallback_.close();
            webview_ = std::move(*opened);
        }
        webview_->bringForward();
    });
}

std::expected<std::unique_ptr<WebViewWindow>, BrowserFailure> Win32Shell::openWindow() {
    return WebViewWindow::open({
        .appId = config_.appId,
        .onCommand =
            [this](std::string_view name, std::string_view args, ReplyFn reply) {
                runCommand(hooks_.onCommand, name, args, std::move(reply));
            },
        .dispatch = [this](Task task) { dispatch(std::move(task)); },
        // Freed from the loop, not from inside the window's own last message.
        .onClosed =
            [this] {
                dispatch([this] {
                    if (webview_ && !webview_->alive()) {
                        webview_.reset();
                    }
                });
            },
        .onBrowserFailed = [this](const BrowserFailure& failure) { showFallback(failure); },
        .now = {}, // the steady clock
    });
}

void Win32Shell::showFallback(const BrowserFailure& failure) {
    fallback_.setFailure(failure);
    if (fallback_.bringForward()) {
        return; // already up
    }
    // Asked before the dialog opens, so that an answer given at once is what it first shows.
    const std::uint64_t asked = statusEvents_;
    runCommand(hooks_.onCommand, "get_status", "{}", [this, asked](CommandReply reply) {
        onLoop([this, asked, reply = std::move(reply)]() mutable {
            if (reply.ok && statusEvents_ == asked) {
                fallback_.setStatus(std::move(reply.body));
            }
        });
    });
    fallback_.show();
}

void Win32Shell::emitEvent(std::string_view name, std::string payloadJson) {
    auto message = eventMessage(name, payloadJson);
    if (!message) {
        return;
    }
    const bool status = name == "status";
    onLoop([this, message = std::move(*message), status,
            payload = status ? std::move(payloadJson) : std::string()]() mutable {
        if (status) {
            ++statusEvents_;
            fallback_.setStatus(std::move(payload));
        }
        if (webview_) {
            webview_->post(message);
        }
    });
}

bool Win32Shell::createTrayIcon(std::string_view id, std::string_view tooltip) {
    bool shown = false;
    Task add = [this, &shown, id = std::string(id), tooltip = wide(tooltip)] {
        trayIdentity_.name(id);
        shown = tray_ && tray_->add(tooltip);
        noteTrayState();
    };
    if (onLoopThread()) {
        add();
    } else if (HWND window = window_.load()) {
        ::SendMessageW(window, kRunSent, 0, reinterpret_cast<LPARAM>(&add));
    }
    return shown;
}

bool Win32Shell::hasTrayIcon(std::string_view id) const {
    return trayIdentity_.is(id);
}

void Win32Shell::noteTrayState() {
    trayIdentity_.setShown(tray_ && tray_->shown());
}

std::expected<void, std::string> Win32Shell::setTrayMenu(const MenuModel& model) {
    auto built = buildNativeMenu(model);
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    auto menu = std::make_shared<const NativeMenu>(std::move(*built));
    if (!onLoop([this, menu] { menu_ = menu; })) {
        return std::unexpected(std::string("the tray is gone: the program is ending"));
    }
    return {};
}

void Win32Shell::setTrayTooltip(std::string_view tooltip) {
    onLoop([this, tooltip = wide(tooltip)] {
        if (tray_) {
            tray_->setTooltip(tooltip);
        }
    });
}

void Win32Shell::showTrayMenu(POINT anchor) {
    if (!menu_) {
        return; // nothing to show before the first status
    }
    // Held for the whole time the menu is open: a new menu may arrive meanwhile.
    const std::shared_ptr<const NativeMenu> menu = menu_;
    HWND window = window_.load();
    // Without this the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(window);
    const UINT alignment =
        ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const UINT chosen = static_cast<UINT>(::TrackPopupMenuEx(
        menu->handle(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | alignment, anchor.x,
        anchor.y, window, nullptr));
    // Lets the menu's own window finish its closing before anything else runs.
    ::PostMessageW(window, WM_NULL, 0, 0);
    if (const auto id = menu->idFor(chosen)) {
        callHook("the tray menu hook", hooks_.onMenu, std::string_view(*id));
    }
}

void Win32Shell::endSession() {
    if (std::exchange(sessionEnded_, true)) {
        return;
    }
    // A program without a visible window that keeps Windows waiting is ended mid-save; with a
    // reason it is listed on the sign-out screen instead, saying what it is doing.
    HWND window = window_.load();
    const bool blocking = config_.shutdownBlock.create(window, L"Saving your play time") != FALSE;
    if (hooks_.onSessionEnd) {
        callHook("the session end hook", hooks_.onSessionEnd);
    } else {
        exit(0);
    }
    if (blocking) {
        config_.shutdownBlock.destroy(window);
    }
}

LRESULT Win32Shell::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before start() has the window and after finish() let it go, the default handling will do.
    if (window_.load() != window) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return handle(message, wParam, lParam);
}

LRESULT Win32Shell::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_.load();
    switch (message) {
    case kRunPosted: {
        const std::unique_ptr<Task> task(pointerFromInteger<Task*>(lParam));
        callHook("a task on the event loop", *task);
        return 0;
    }
    case kRunSent:
        callHook("a task on the event loop", *pointerFromInteger<Task*>(lParam));
        return 0;
    case kExit:
        ::PostQuitMessage(static_cast<int>(wParam));
        return 0;
    case kTrayEvent:
        // Version 4: the event in the low word of lParam, the anchor point in wParam.
        switch (LOWORD(lParam)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
        case WM_CONTEXTMENU:
            showTrayMenu({GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
            break;
        default:
            break;
        }
        return 0;
    case WM_COPYDATA:
        if (!decodeHandOver(*pointerFromInteger<const COPYDATASTRUCT*>(lParam))) {
            return FALSE;
        }
        // Answered first, so that the other process can end without waiting for the window.
        dispatch([this] { callHook("the second start hook", hooks_.onSecondInstance); });
        return TRUE;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // Windows may end the process as soon as this returns, so the quit runs inside it.
        if (wParam) {
            endSession();
        }
        return 0;
    case WM_CLOSE:
        // Nobody can click this window; a WM_CLOSE comes from a program asking this one to
        // quit (taskkill without /f, the end-to-end test), which gets the same orderly end.
        endSession();
        return 0;
    case WM_TIMER:
        if (tray_ && tray_->onTimer(wParam)) {
            noteTrayState();
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_DPICHANGED:
        if (tray_) {
            tray_->reloadImage();
        }
        return 0;
    default:
        if (message == taskbarCreated_ && taskbarCreated_ != 0) {
            if (tray_) {
                tray_->restoreAfterExplorerRestart();
                noteTrayState();
            }
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

std::wstring shellWindowClass(std::string_view appId) {
    return wide(appId) + L".shell";
}

HMENU currentTrayMenu(const Shell& shell) {
    const auto* win32 = dynamic_cast<const Win32Shell*>(&shell);
    return win32 ? win32->trayMenu() : nullptr;
}

int runShellWith(const ShellHooks& hooks, const ShellConfig& config) {
    const InstanceGuard guard(config.appId);
    if (!guard.first()) {
        // A running instance that could not be told leaves this start failed, not done.
        return handOverToRunningInstance(shellWindowClass(config.appId), thisStart()) ? 0 : 1;
    }
    const ComApartment com;
    // Other threads of the app keep their Shell& until the process ends, which may be after
    // this function returns; so the object outlives the loop. Everything it holds of the OS is
    // released by finish().
    auto* shell = new Win32Shell(hooks, config);
    if (!shell->start()) {
        return 1;
    }
    const int code = runSetup(hooks, *shell) ? shell->run() : 1;
    shell->finish();
    return code;
}

} // namespace playtally::win32

namespace playtally {

int runShell(const ShellHooks& hooks) {
    return win32::runShellWith(hooks, {});
}

// The Windows shell runs everything in the program's one process.
std::optional<int> runShellProcessIfAsked(int /*argc*/, char** /*argv*/) {
    return std::nullopt;
}

} // namespace playtally
