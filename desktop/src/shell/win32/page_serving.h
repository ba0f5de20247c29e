#pragma once
// How the browser reaches the page: every request for the page's origin is answered from the
// page files compiled into the program, with the content security policy the engine enforces,
// and no navigation leaves that origin.

#include "platform/win32/com_ptr.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "shell/win32/webview2_api.h"

#include <functional>
#include <optional>
#include <string>

namespace playtally::win32 {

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

// Whether a URL is one of the page's own origin.
bool isPageUrl(const std::optional<std::string>& url);

// Cancels every navigation that leads off the page's origin: links, redirects and scripts.
// onNewDocument, when given, hears of each navigation it lets through.
ComPtr<ICoreWebView2NavigationStartingEventHandler>
navigationGuard(std::function<void()> onNewDocument);

// The page asks for a new window (window.open, target="_blank"): handled, and none is made.
ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowRefusal();

// Answers the requests of the page's origin from the compiled-in page files, through the
// environment that `environment` returns (none once the browser is gone: nothing is answered).
ComPtr<ICoreWebView2WebResourceRequestedEventHandler>
pageServer(std::function<ICoreWebView2Environment*()> environment);

} // namespace playtally::win32
