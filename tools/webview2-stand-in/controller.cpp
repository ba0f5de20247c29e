#include "controller.h"

#include "module.h"
#include "platform/win32/integer_pointer.h"

using playtally::win32::pointerFromInteger;

namespace webview2_stand_in {
namespace {

// What a test in another process can ask of the page, by WM_COPYDATA to the browser's window
// (class kViewClass): the data is the UTF-16 text, without its terminating null.
enum PageRequest : ULONG_PTR { kPostMessage = 1, kNavigate = 2, kOpenWindow = 3 };

constexpr wchar_t kViewClass[] = L"WebView2StandIn.View";

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = pointerFromInteger<const COPYDATASTRUCT*>(lParam);
        WebView* webview = WebView::current();
        if (!webview || data->cbData % sizeof(wchar_t) != 0) {
            return FALSE;
        }
        std::wstring text(static_cast<const wchar_t*>(data->lpData),
                          data->cbData / sizeof(wchar_t));
        switch (data->dwData) {
        case kPostMessage:
            return SUCCEEDED(webview->pagePosts(std::move(text), L""));
        case kNavigate:
            return SUCCEEDED(webview->pageNavigates(std::move(text)));
        case kOpenWindow:
            return SUCCEEDED(webview->pageOpensWindow(std::move(text)));
        default:
            return FALSE;
        }
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

HWND makeView(HWND parent) {
    static const ATOM viewClass = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = viewProc;
        description.hInstance = thisModule();
        description.hbrBackground = pointerFromInteger<HBRUSH>(COLOR_WINDOW + 1);
        description.lpszClassName = kViewClass;
        return ::RegisterClassExW(&description);
    }();
    HWND view = ::CreateWindowExW(0, MAKEINTATOM(viewClass), L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  parent, nullptr, thisModule(), nullptr);
    // The test of another process may talk to it although it runs with fewer rights.
    ::ChangeWindowMessageFilterEx(view, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    return view;
}

nlohmann::json rectJson(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

} // namespace

void unregisterViewClass() {
    ::UnregisterClassW(kViewClass, thisModule());
}

Controller::Controller(HWND parent)
    : Object("Controller"), webview_(ComPtr<WebView>::adopt(new WebView)), parent_(parent),
      view_(makeView(parent)) {}

void Controller::retire() {
    if (!closed_) {
        record({{"event", "ControllerClosedByLastRelease"}});
    }
    shutDown();
    webview_.reset();
}

void Controller::shutDown() {
    closed_ = true;
    webview_->close();
    if (view_ && ::IsWindow(view_)) {
        ::DestroyWindow(view_);
    }
    view_ = nullptr;
}

HRESULT Controller::use(const char* method, nlohmann::json details) const {
    if (const HRESULT entered = enter(method, std::move(details)); FAILED(entered)) {
        return entered;
    }
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
    if (const HRESULT used = use("get_IsVisible"); FAILED(used)) {
        return used;
    }
    if (!visible) {
        return E_POINTER;
    }
    *visible = ::IsWindowVisible(view_) ? TRUE : FALSE;
    return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL visible) {
    if (const HRESULT used = use("put_IsVisible", visible != FALSE); FAILED(used)) {
        return used;
    }
    ::ShowWindow(view_, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
    if (const HRESULT used = use("get_Bounds"); FAILED(used)) {
        return used;
    }
    if (!bounds) {
        return E_POINTER;
    }
    *bounds = bounds_;
    return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
    if (const HRESULT used = use("put_Bounds", rectJson(bounds)); FAILED(used)) {
        return used;
    }
    if (bounds.right < bounds.left || bounds.bottom < bounds.top) {
        return E_INVALIDARG;
    }
    bounds_ = bounds;
    ::MoveWindow(view_, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, TRUE);
    return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* zoom) {
    if (const HRESULT used = use("get_ZoomFactor"); FAILED(used)) {
        return used;
    }
    if (!zoom) {
        return E_POINTER;
    }
    *zoom = zoom_;
    return S_OK;
}

HRESULT Controller::put_ZoomFactor(double zoom) {
    if (const HRESULT used = use("put_ZoomFactor", zoom); FAILED(used)) {
        return used;
    }
    if (!(zoom > 0)) {
        return E_INVALIDARG;
    }
    zoom_ = zoom;
    return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    if (const HRESULT used = use("MoveFocus", static_cast<int>(reason)); FAILED(used)) {
        return used;
    }
    ::SetFocus(view_);
    return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
    if (const HRESULT used = use("get_ParentWindow"); FAILED(used)) {
        return used;
    }
    if (!parent) {
        return E_POINTER;
    }
    *parent = parent_;
    return S_OK;
}

HRESULT Controller::put_ParentWindow(HWND parent) {
    if (const HRESULT used = use("put_ParentWindow"); FAILED(used)) {
        return used;
    }
    if (!::IsWindow(parent)) {
        return E_INVALIDARG;
    }
    parent_ = parent;
    ::SetParent(view_, parent);
    return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
    return use("NotifyParentWindowPositionChanged");
}

HRESULT Controller::Close() {
    if (const HRESULT used = use("Close"); FAILED(used)) {
        return used;
    }
    shutDown();
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** webview) {
    if (const HRESULT used = use("get_CoreWebView2"); FAILED(used)) {
        return used;
    }
    if (!webview) {
        return E_POINTER;
    }
    *webview = webview_.get();
    (*webview)->AddRef();
    return S_OK;
}

} // namespace webview2_stand_in
