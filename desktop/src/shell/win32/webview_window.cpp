#include "shell/win32/webview_window.h"

#include "platform/log.h"
#include "platform/win32/wide_text.h"
#include "shell/page_messages.h"
#include "shell/win32/com_objects.h"
#include "shell/win32/creation_retry.h"
#include "shell/win32/page_origin.h"
#include "shell/win32/page_serving.h"
#include "shell/win32/renderer_recovery.h"
#include "shell/win32/tray_icon.h"
#include "shell/win32/webview2_environment.h"
#include "ui/assets.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

namespace playtally::win32 {

struct WebViewWindow::Page : std::enable_shared_from_this<WebViewWindow::Page> {
    HWND window = nullptr; // null once the window is being destroyed
    std::string appId;
    std::function<void(std::string_view, std::string_view, ReplyFn)> onCommand;
    std::function<void(std::function<void()>)> dispatch;
    RuntimeLease runtime; // let go of after the browser's objects
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    // Counts the page's documents, so that a late reply never reaches a newer document, where
    // its call number may mean another call.
    std::uint64_t document = 0;
    bool browserVisible = false;
    // The environment is there but the window not yet shown: a browser made for a hidden
    // window may stay blank, so it is made when the window shows.
    bool controllerWanted = false;
    int failedAttempts = 0;
    bool retryPending = false; // the retry timer runs
    RendererRecovery recovery;
    std::function<RendererRecovery::Clock::time_point()> now = RendererRecovery::Clock::now;
    // The runtime could not start the browser: the window closes and the shell is told why.
    std::optional<BrowserFailure> failure;

    ICoreWebView2Environment* environment() const {
        return runtime ? runtime->environment() : nullptr;
    }

    // Closes the window, which takes the browser with it. Posted, because the browser must not
    // be closed from inside one of its own events.
    void giveUp() const {
        if (window) {
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }

    void fail(BrowserFailure why) {
        failure = std::move(why);
        giveUp();
    }

    // A failed step: asked again after a short wait on the loop while that may help, otherwise
    // the failure stands. While an older browser process is exiting, its exit cuts the wait
    // short.
    void retryOrFail(BrowserFailure why) {
        logLine(describe(why));
        auto& shared = SharedEnvironment::instance();
        const bool olderBrowserExiting = shared.olderBrowserExiting();
        const auto delay = why.runtimeMissing()
                               ? std::nullopt
                               : retryDelay(why.code, ++failedAttempts, olderBrowserExiting);
        retryPending = delay && window &&
                       ::SetTimer(window, kRetryTimer, static_cast<UINT>(delay->count()), nullptr);
        if (!retryPending) {
            fail(std::move(why));
            return;
        }
        if (olderBrowserExiting) {
            shared.afterOlderBrowserExits([weak = weak_from_this()] {
                const auto page = weak.lock();
                if (page && page->window && page->retryPending) {
                    ::SetTimer(page->window, kRetryTimer, 0, nullptr); // the retry, now
                }
            });
        }
    }

    // The environment could not make a controller: a fresh one is found for the next attempt.
    void controllerFailed(std::string stage, HRESULT code) {
        BrowserFailure why = runtime->failure(std::move(stage), code);
        SharedEnvironment::instance().drop(runtime.get());
        runtime.reset();
        retryOrFail(std::move(why));
    }

    void fitToWindow() const {
        RECT client{};
        if (controller && ::GetClientRect(window, &client)) {
            controller->put_Bounds(client);
        }
    }

    // A minimised window hides the browser, which then stops the page's timers and drawing.
    void followMinimised(bool minimised) {
        if (controller && browserVisible == minimised) {
            browserVisible = !minimised;
            controller->put_IsVisible(browserVisible ? TRUE : FALSE);
        }
    }

    void closeBrowser() {
        ::KillTimer(window, kRetryTimer);
        retryPending = false;
        if (controller) {
            controller->Close();
        }
        webview.reset();
        controller.reset();
        runtime.reset();
    }

    static constexpr UINT_PTR kRetryTimer = 1;
};

namespace {

using Page = WebViewWindow::Page;
using WeakPage = std::weak_ptr<Page>;

constexpr wchar_t kWindowClass[] = L"Playtally.Window";
constexpr wchar_t kTitle[] = L"Playtally";
// A fixed-size window: a title bar with close and minimise, no resizing frame, no maximise.
// The browser's own window covers the client area, which is never painted under it.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = 0;
// The page is laid out for this client area, in pixels at 96 DPI.
constexpr int kClientWidth = 380;
constexpr int kClientHeight = 560;

ReplyFn replyTo(const WeakPage& weak, const Page& page, std::int64_t callId) {
    return [weak, dispatch = page.dispatch, document = page.document, callId](CommandReply reply) {
        dispatch([weak, document, callId, reply = std::move(reply)] {
            const auto page = weak.lock();
            if (page && page->webview && page->document == document) {
                page->webview->PostWebMessageAsJson(wide(replyMessage(callId, reply)).c_str());
            }
        });
    };
}

// The bridge's calls. Only a document of the page's own origin may make them.
ComPtr<ICoreWebView2WebMessageReceivedEventHandler> bridge(const WeakPage& weak) {
    return makeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            const auto page = weak.lock();
            if (!page || !page->onCommand ||
                !isPageUrl(readText([&](LPWSTR* source) { return args->get_Source(source); }))) {
                return S_OK;
            }
            const auto text =
                readText([&](LPWSTR* message) { return args->TryGetWebMessageAsString(message); });
            if (const auto call = text ? parsePageCall(*text) : std::nullopt) {
                page->onCommand(call->command, call->argsJson, replyTo(weak, *page, call->id));
            }
            return S_OK;
        });
}

// The page's process ended: the page is loaded again, unless it keeps ending, when the window
// closes and the dialog in its place says so. The page stopped answering for long: it is loaded
// again. The browser process ended: the window closes and its environment is dropped, so that
// the next "Open app" starts afresh.
ComPtr<ICoreWebView2ProcessFailedEventHandler> crashWatch(const WeakPage& weak) {
    return makeCallback<ICoreWebView2ProcessFailedEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            const auto page = weak.lock();
            if (!page || !page->webview || FAILED(args->get_ProcessFailedKind(&kind))) {
                return S_OK;
            }
            const auto now = page->now();
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                if (page->recovery.crashed(now) == RendererRecovery::Action::showError) {
                    logLine("the window's page process ended three times within a minute; the "
                            "window closes");
                    page->fail(BrowserFailure{.stage = std::string(BrowserFailure::kPage),
                                              .code = E_FAIL});
                    return S_OK;
                }
                logLine("the window's page process ended; the page is loaded again");
                page->webview->Reload();
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                if (page->recovery.unresponsive(now) == RendererRecovery::Action::reload) {
                    logLine("the window's page did not answer for 15 s; the page is loaded again");
                    page->webview->Reload();
                }
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                logLine("the window's browser process ended; the window closes");
                SharedEnvironment::instance().drop(page->runtime.get());
                page->giveUp();
            }
            return S_OK;
        });
}

void configure(ICoreWebView2Settings* settings) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    // The page is laid out for one size; Ctrl+wheel and pinching would only break it.
    settings->put_IsZoomControlEnabled(FALSE);
    // The page asks before disconnecting the PC.
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    ComPtr<ICoreWebView2Settings> held(settings);
    if (const auto withKeys = held.query<ICoreWebView2Settings3>()) {
        withKeys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
}

// The guards, the page server and the bridge, on a browser that has loaded nothing yet.
bool addHandlers(ICoreWebView2* webview, const WeakPage& weak) {
    // A new top-level document starts a new count.
    const auto newDocument = [weak] {
        if (const auto page = weak.lock()) {
            ++page->document;
        }
    };
    const auto environment = [weak]() -> ICoreWebView2Environment* {
        const auto page = weak.lock();
        return page ? page->environment() : nullptr;
    };
    EventRegistrationToken token{};
    const std::wstring pageFilter = wide(kPageOrigin) + L"/*";
    return SUCCEEDED(webview->add_NavigationStarting(navigationGuard(newDocument).get(), &token)) &&
           SUCCEEDED(
               webview->add_FrameNavigationStarting(navigationGuard(nullptr).get(), &token)) &&
           SUCCEEDED(webview->add_NewWindowRequested(newWindowRefusal().get(), &token)) &&
           SUCCEEDED(webview->add_WebResourceRequested(pageServer(environment).get(), &token)) &&
           SUCCEEDED(webview->AddWebResourceRequestedFilter(
               pageFilter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)) &&
           SUCCEEDED(webview->add_WebMessageReceived(bridge(weak).get(), &token)) &&
           SUCCEEDED(webview->add_ProcessFailed(crashWatch(weak).get(), &token));
}

// Everything is in place before the first navigation: settings, guards, the page server and
// the bridge script. The page is loaded once the script is registered, so that the bridge
// exists before the page's own script runs.
bool setUpBrowser(const std::shared_ptr<Page>& page) {
    ICoreWebView2* webview = page->webview.get();
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(webview->get_Settings(settings.put())) || !settings) {
        return false;
    }
    configure(settings.get());
    const WeakPage weak = page;
    if (!addHandlers(webview, weak)) {
        return false;
    }
    page->fitToWindow();
    page->browserVisible = true; // as the engine makes it
    page->followMinimised(::IsIconic(page->window) != FALSE);
    const auto loadPage =
        makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [weak](HRESULT result, LPCWSTR) {
                const auto page = weak.lock();
                if (!page || !page->webview) {
                    return S_OK;
                }
                const HRESULT navigated =
                    FAILED(result) ? result : page->webview->Navigate(wide(startPageUrl()).c_str());
                if (FAILED(navigated)) {
                    BrowserFailure why = page->runtime->failure(
                        FAILED(result) ? "bridge script" : "navigation", navigated);
                    logLine(describe(why));
                    page->fail(std::move(why));
                }
                return S_OK;
            });
    return SUCCEEDED(webview->AddScriptToExecuteOnDocumentCreated(wide(ui::bridgeScript()).c_str(),
                                                                  loadPage.get()));
}

// Gives the page the keyboard focus when its window has it: the window took the focus before
// the browser existed.
void focusPage(const Page& page) {
    if (::GetFocus() == page.window) {
        page.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

void createController(const std::shared_ptr<Page>& page) {
    const WeakPage weak = page;
    const auto created = makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [weak](HRESULT result, ICoreWebView2Controller* controller) {
            const auto page = weak.lock();
            if (!page || !page->window || !page->runtime) {
                if (controller) {
                    controller->Close(); // the window was closed while the browser started
                }
                return S_OK;
            }
            if (FAILED(result) || !controller) {
                page->controllerFailed("controller", FAILED(result) ? result : E_POINTER);
                return S_OK;
            }
            page->controller = ComPtr<ICoreWebView2Controller>(controller);
            if (FAILED(controller->get_CoreWebView2(page->webview.put())) || !page->webview ||
                !setUpBrowser(page)) {
                BrowserFailure why = page->runtime->failure("browser set-up", E_FAIL);
                logLine(describe(why));
                page->fail(std::move(why));
                return S_OK;
            }
            focusPage(*page);
            return S_OK;
        });
    const HRESULT asked =
        page->environment()->CreateCoreWebView2Controller(page->window, created.get());
    if (FAILED(asked)) {
        page->controllerFailed("controller", asked);
    }
}

// Asks for the environment; its controller is made once the window is shown. A failure found
// before the runtime was asked is returned.
std::optional<BrowserFailure> startBrowser(const std::shared_ptr<Page>& page) {
    const WeakPage weak = page;
    return SharedEnvironment::instance().request(
        page->appId, [weak](const RuntimeLease& runtime, const BrowserFailure& failure) {
            const auto page = weak.lock();
            if (!page || !page->window) {
                return; // closed while the environment was made
            }
            if (!runtime) {
                page->retryOrFail(failure);
                return;
            }
            page->runtime = runtime;
            page->controllerWanted = !::IsWindowVisible(page->window);
            if (!page->controllerWanted) {
                createController(page);
            }
        });
}

} // namespace

SIZE windowSizeFor(UINT dpi) {
    RECT rect{0, 0, ::MulDiv(kClientWidth, static_cast<int>(dpi), 96),
              ::MulDiv(kClientHeight, static_cast<int>(dpi), 96)};
    ::AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT windowRectFor(const RECT& workArea, UINT dpi) {
    const auto [width, height] = windowSizeFor(dpi);
    const LONG left = workArea.left + std::max(0L, (workArea.right - workArea.left - width) / 2);
    const LONG top = workArea.top + std::max(0L, (workArea.bottom - workArea.top - height) / 2);
    return {left, top, left + width, top + height};
}

std::expected<std::unique_ptr<WebViewWindow>, BrowserFailure>
WebViewWindow::open(WebViewCallbacks callbacks) {
    std::unique_ptr<WebViewWindow> window(new WebViewWindow(std::move(callbacks)));
    if (!window->create()) {
        return std::unexpected(BrowserFailure{.stage = std::string(BrowserFailure::kWindow),
                                              .code = HRESULT_FROM_WIN32(::GetLastError())});
    }
    if (auto failure = startBrowser(window->page_)) {
        logLine(describe(*failure));
        return std::unexpected(std::move(*failure));
    }
    return window;
}

WebViewWindow::WebViewWindow(WebViewCallbacks callbacks)
    : callbacks_(std::move(callbacks)), page_(std::make_shared<Page>()) {
    page_->appId = callbacks_.appId;
    page_->onCommand = callbacks_.onCommand;
    page_->dispatch = callbacks_.dispatch;
    if (callbacks_.now) {
        page_->now = callbacks_.now;
    }
}

WebViewWindow::~WebViewWindow() {
    // The owner is letting go of this window itself; it needs no word of the closing.
    callbacks_.onClosed = nullptr;
    if (window_) {
        ::DestroyWindow(window_);
    }
}

bool WebViewWindow::create() {
    static const bool registered = registerWindowClass(
        kWindowClass, {.style = CS_HREDRAW | CS_VREDRAW,
                       .cursor = ::LoadCursorW(nullptr, IDC_ARROW),
                       .background = pointerFromInteger<HBRUSH>(COLOR_WINDOW + 1)});
    if (!registered) {
        return false;
    }
    // Where the user is: the monitor under the pointer (which just clicked the tray icon).
    POINT pointer{};
    ::GetCursorPos(&pointer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return false;
    }
    // Made on that monitor first, so that it takes that monitor's DPI; sized and centred next.
    const RECT& work = monitor.rcWork;
    if (!::CreateWindowExW(kExStyle, kWindowClass, kTitle, kStyle, work.left, work.top,
                           kClientWidth, kClientHeight, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), static_cast<WindowTarget*>(this))) {
        return false;
    }
    const RECT rect = windowRectFor(work, ::GetDpiForWindow(window_));
    ::SetWindowPos(window_, nullptr, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    loadIcons();
    return true;
}

void WebViewWindow::loadIcons() {
    const UINT dpi = ::GetDpiForWindow(window_);
    bigIcon_ = loadAppIcon(::GetSystemMetricsForDpi(SM_CXICON, dpi));
    smallIcon_ = loadAppIcon(::GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
}

bool WebViewWindow::alive() const {
    return window_ != nullptr;
}

void WebViewWindow::bringForward() {
    if (!window_) {
        return;
    }
    ::ShowWindow(window_, SW_SHOW);
    if (::IsIconic(window_)) {
        ::ShowWindow(window_, SW_RESTORE);
    }
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
    if (std::exchange(page_->controllerWanted, false)) {
        createController(page_);
    }
}

void WebViewWindow::post(const std::string& json) {
    if (page_->webview) {
        page_->webview->PostWebMessageAsJson(wide(json).c_str());
    }
}

LRESULT WebViewWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        window_ = window;
        page_->window = window;
        return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_SIZE:
        page_->followMinimised(wParam == SIZE_MINIMIZED);
        if (wParam != SIZE_MINIMIZED) {
            page_->fitToWindow();
        }
        return 0;
    case WM_MOVE:
        if (page_->controller) {
            page_->controller->NotifyParentWindowPositionChanged();
        }
        return 0;
    case WM_TIMER:
        if (wParam == Page::kRetryTimer) {
            ::KillTimer(window, Page::kRetryTimer);
            page_->retryPending = false;
            if (auto failure = startBrowser(page_)) {
                page_->retryOrFail(std::move(*failure));
            }
        }
        return 0;
    case WM_SETFOCUS:
        if (page_->controller) {
            page_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        return 0;
    // Moving to a monitor of another scale: the frame does not scale in proportion to the
    // client area, so the size for the new DPI is given here, and WM_DPICHANGED suggests it.
    case WM_GETDPISCALEDSIZE:
        *pointerFromInteger<SIZE*>(lParam) = windowSizeFor(static_cast<UINT>(wParam));
        return TRUE;
    case WM_DPICHANGED: {
        const RECT* suggested = pointerFromInteger<const RECT*>(lParam);
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        loadIcons();
        return 0;
    }
    case WM_DESTROY:
        page_->closeBrowser();
        page_->window = nullptr;
        return 0;
    case WM_NCDESTROY: {
        window_ = nullptr;
        // Told from the loop, not from inside the window's last message.
        if (page_->failure && callbacks_.onBrowserFailed && callbacks_.dispatch) {
            callbacks_.dispatch(
                [failed = callbacks_.onBrowserFailed, why = *page_->failure] { failed(why); });
        }
        if (callbacks_.onClosed) {
            callbacks_.onClosed();
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace playtally::win32
