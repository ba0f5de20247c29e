#include "shell/win32/webview_window.h"

#include "platform/win32/wide_text.h"
#include "shell/page_messages.h"
#include "shell/win32/com_objects.h"
#include "shell/win32/page_origin.h"
#include "shell/win32/tray_icon.h"
#include "shell/win32/webview2_runtime.h"
#include "ui/assets.h"

#include <algorithm>
#include <cstdint>
#include <knownfolders.h>
#include <optional>
#include <shlobj.h>
#include <shlwapi.h>
#include <utility>
#include <vector>

namespace playtally::win32 {

const wchar_t* const kBrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-gpu "
    L"--disable-gpu-compositing";

struct WebViewWindow::Page {
    HWND window = nullptr; // null once the window is being destroyed
    std::function<void(std::string_view, std::string_view, ReplyFn)> onCommand;
    std::function<void(std::function<void()>)> dispatch;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    // Counts the page's documents, so that a late reply never reaches a newer document, where
    // its call number may mean another call.
    std::uint64_t document = 0;
    bool browserVisible = false;
    // The runtime could not start the browser: the window closes and the shell is told why.
    bool browserFailed = false;

    // Closes the window, which takes the browser with it. Posted, because the browser must not
    // be closed from inside one of its own events.
    void giveUp() const {
        if (window) {
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }

    void fail() {
        browserFailed = true;
        giveUp();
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
        if (controller) {
            controller->Close();
        }
        webview.reset();
        controller.reset();
        environment.reset();
    }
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

// A text that a WebView2 getter allocates; none when the call fails.
template <class Getter> std::optional<std::string> readText(Getter get) {
    wchar_t* raw = nullptr;
    const HRESULT result = get(&raw);
    const CoTaskString owned(raw);
    if (FAILED(result) || !raw) {
        return std::nullopt;
    }
    return narrow(raw);
}

bool isPageUrl(const std::optional<std::string>& url) {
    return url && pagePath(*url);
}

std::wstring browserDataFolder(const std::string& appId) {
    wchar_t* raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    const CoTaskString localAppData(raw);
    if (FAILED(result) || !raw) {
        return {};
    }
    return std::wstring(raw) + L"\\" + wide(appId);
}

// Every navigation must stay on the page's origin: links, redirects and scripts that lead
// anywhere else are cancelled. A new top-level document starts a new count.
ComPtr<ICoreWebView2NavigationStartingEventHandler> navigationGuard(WeakPage weak, bool topLevel) {
    return makeCallback<ICoreWebView2NavigationStartingEventHandler>(
        [weak, topLevel](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            if (!isPageUrl(readText([&](LPWSTR* uri) { return args->get_Uri(uri); }))) {
                return args->put_Cancel(TRUE);
            }
            if (const auto page = weak.lock(); page && topLevel) {
                ++page->document;
            }
            return S_OK;
        });
}

// The page asks for a new window (window.open, target="_blank"): handled, and none is made.
ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowRefusal() {
    return makeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args->put_Handled(TRUE);
        });
}

// Answers every request for the page's origin from the compiled-in page files, with the
// content security policy that the engine then enforces.
ComPtr<ICoreWebView2WebResourceRequestedEventHandler> pageServer(WeakPage weak) {
    return makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            const auto page = weak.lock();
            ComPtr<ICoreWebView2WebResourceRequest> request;
            if (!page || !page->environment || FAILED(args->get_Request(request.put()))) {
                return S_OK;
            }
            const auto url = readText([&](LPWSTR* uri) { return request->get_Uri(uri); });
            const auto path = url ? pagePath(*url) : std::nullopt;
            const auto asset = path ? ui::findAsset(*path) : std::nullopt;
            ComPtr<ICoreWebView2WebResourceResponse> response;
            if (asset) {
                auto content = ComPtr<IStream>::adopt(
                    ::SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                        static_cast<UINT>(asset->bytes.size())));
                if (!content) {
                    return E_OUTOFMEMORY;
                }
                const std::wstring headers = L"Content-Type: " + wide(asset->contentType) +
                                             L"\r\nContent-Security-Policy: " +
                                             wide(ui::contentSecurityPolicy());
                page->environment->CreateWebResourceResponse(content.get(), 200, L"OK",
                                                             headers.c_str(), response.put());
            } else {
                page->environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"",
                                                             response.put());
            }
            return response ? args->put_Response(response.get()) : S_OK;
        });
}

ReplyFn replyTo(WeakPage weak, const Page& page, std::int64_t callId) {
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
ComPtr<ICoreWebView2WebMessageReceivedEventHandler> bridge(WeakPage weak) {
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

// A browser or page process that died leaves a blank window behind; closing it lets the next
// "Open app" start afresh.
ComPtr<ICoreWebView2ProcessFailedEventHandler> crashWatch(WeakPage weak) {
    return makeCallback<ICoreWebView2ProcessFailedEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            const auto page = weak.lock();
            if (page && SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ||
                 kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)) {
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
    EventRegistrationToken token{};
    const std::wstring pageFilter = wide(kPageOrigin) + L"/*";
    if (FAILED(webview->add_NavigationStarting(navigationGuard(weak, true).get(), &token)) ||
        FAILED(webview->add_FrameNavigationStarting(navigationGuard(weak, false).get(), &token)) ||
        FAILED(webview->add_NewWindowRequested(newWindowRefusal().get(), &token)) ||
        FAILED(webview->add_WebResourceRequested(pageServer(weak).get(), &token)) ||
        FAILED(webview->AddWebResourceRequestedFilter(pageFilter.c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)) ||
        FAILED(webview->add_WebMessageReceived(bridge(weak).get(), &token)) ||
        FAILED(webview->add_ProcessFailed(crashWatch(weak).get(), &token))) {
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
                if (FAILED(result) ||
                    FAILED(page->webview->Navigate(wide(startPageUrl()).c_str()))) {
                    page->fail();
                }
                return S_OK;
            });
    return SUCCEEDED(webview->AddScriptToExecuteOnDocumentCreated(wide(ui::bridgeScript()).c_str(),
                                                                  loadPage.get()));
}

void createController(const std::shared_ptr<Page>& page) {
    const WeakPage weak = page;
    const auto created = makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [weak](HRESULT result, ICoreWebView2Controller* controller) {
            const auto page = weak.lock();
            if (!page || !page->window) {
                if (controller) {
                    controller->Close(); // the window was closed while the browser started
                }
                return S_OK;
            }
            if (FAILED(result) || !controller) {
                page->fail();
                return S_OK;
            }
            page->controller = ComPtr<ICoreWebView2Controller>(controller);
            if (FAILED(controller->get_CoreWebView2(page->webview.put())) || !page->webview ||
                !setUpBrowser(page)) {
                page->fail();
            }
            return S_OK;
        });
    if (FAILED(page->environment->CreateCoreWebView2Controller(page->window, created.get()))) {
        page->fail();
    }
}

// The browser environment: one for the life of the process, made when the first window needs it
// and used by every later window (a new one made right after the last browser process ended can
// fail to start). Its reference is kept until the process ends, as the runtime's library is.
class SharedEnvironment {
public:
    // Called with the environment, or with none when it could not be made.
    using Ready = std::function<void(ICoreWebView2Environment*)>;

    static SharedEnvironment& instance() {
        static auto* const shared = new SharedEnvironment;
        return *shared;
    }

    // Calls ready with the environment: at once when it exists, otherwise once the runtime has
    // made it. False, without a call, when there is no runtime to ask.
    bool request(const std::string& appId, Ready ready) {
        if (environment_) {
            ready(environment_.get());
            return true;
        }
        waiting_.push_back(std::move(ready));
        if (waiting_.size() > 1 || start(appId)) {
            return true;
        }
        waiting_.clear();
        return false;
    }

private:
    bool start(const std::string& appId) {
        const auto folder = findRuntimeFolder(runtimeRegistrations());
        if (!folder) {
            return false;
        }
        const auto createEnvironment = loadRuntime(runtimeLibraryPath(*folder));
        if (!createEnvironment) {
            return false;
        }
        const auto created =
            makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                [this](HRESULT result, ICoreWebView2Environment* environment) {
                    if (SUCCEEDED(result) && environment) {
                        environment_ = ComPtr<ICoreWebView2Environment>(environment);
                    }
                    for (const Ready& ready : std::exchange(waiting_, {})) {
                        ready(environment_.get());
                    }
                    return S_OK;
                });
        const auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
            new EnvironmentOptions(kBrowserArguments));
        const std::wstring dataFolder = browserDataFolder(appId);
        return SUCCEEDED((*createEnvironment)(true, kInstalledRuntime,
                                              dataFolder.empty() ? nullptr : dataFolder.c_str(),
                                              options.get(), created.get()));
    }

    ComPtr<ICoreWebView2Environment> environment_;
    std::vector<Ready> waiting_;
};

bool startBrowser(const std::shared_ptr<Page>& page, const std::string& appId) {
    const WeakPage weak = page;
    return SharedEnvironment::instance().request(
        appId, [weak](ICoreWebView2Environment* environment) {
            const auto page = weak.lock();
            if (!page || !page->window) {
                return; // closed while the environment was made
            }
            if (!environment) {
                page->fail();
                return;
            }
            page->environment = ComPtr<ICoreWebView2Environment>(environment);
            createController(page);
        });
}

} // namespace

RECT windowRectFor(const RECT& workArea, UINT dpi) {
    RECT rect{0, 0, ::MulDiv(kClientWidth, static_cast<int>(dpi), 96),
              ::MulDiv(kClientHeight, static_cast<int>(dpi), 96)};
    ::AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    const LONG left = workArea.left + std::max(0L, (workArea.right - workArea.left - width) / 2);
    const LONG top = workArea.top + std::max(0L, (workArea.bottom - workArea.top - height) / 2);
    return {left, top, left + width, top + height};
}

std::unique_ptr<WebViewWindow> WebViewWindow::open(WebViewCallbacks callbacks) {
    std::unique_ptr<WebViewWindow> window(new WebViewWindow(std::move(callbacks)));
    if (!window->create() || !startBrowser(window->page_, window->callbacks_.appId)) {
        return nullptr;
    }
    return window;
}

WebViewWindow::WebViewWindow(WebViewCallbacks callbacks)
    : callbacks_(std::move(callbacks)), page_(std::make_shared<Page>()) {
    page_->onCommand = callbacks_.onCommand;
    page_->dispatch = callbacks_.dispatch;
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
                       .background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)});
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
    case WM_SETFOCUS:
        if (page_->controller) {
            page_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        return 0;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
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
        if (page_->browserFailed && callbacks_.onBrowserFailed && callbacks_.dispatch) {
            callbacks_.dispatch(callbacks_.onBrowserFailed);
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
