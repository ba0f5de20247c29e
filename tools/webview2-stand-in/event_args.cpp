#include "event_args.h"

#include "platform/win32/co_task_text.h"
#include "platform/win32/wide_text.h"

namespace webview2_stand_in {
namespace {

using playtally::win32::copyToCoTaskText;

HRESULT giveBool(bool value, BOOL* out) {
    if (!out) {
        return E_POINTER;
    }
    *out = value ? TRUE : FALSE;
    return S_OK;
}

} // namespace

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) {
    if (const HRESULT entered = enter("get_Uri"); FAILED(entered)) {
        return entered;
    }
    return copyToCoTaskText(uri_, uri);
}

HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* userInitiated) {
    if (const HRESULT entered = enter("get_IsUserInitiated"); FAILED(entered)) {
        return entered;
    }
    return giveBool(userInitiated_, userInitiated);
}

HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* redirected) {
    if (const HRESULT entered = enter("get_IsRedirected"); FAILED(entered)) {
        return entered;
    }
    return giveBool(false, redirected);
}

HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) {
    if (const HRESULT entered = enter("get_Cancel"); FAILED(entered)) {
        return entered;
    }
    return giveBool(cancel_, cancel);
}

HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
    if (const HRESULT entered = enter("put_Cancel", cancel != FALSE); FAILED(entered)) {
        return entered;
    }
    cancel_ = cancel != FALSE;
    return S_OK;
}

HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) {
    if (const HRESULT entered = enter("get_NavigationId"); FAILED(entered)) {
        return entered;
    }
    if (!id) {
        return E_POINTER;
    }
    *id = id_;
    return S_OK;
}

HRESULT WebMessageArgs::get_Source(LPWSTR* source) {
    if (const HRESULT entered = enter("get_Source"); FAILED(entered)) {
        return entered;
    }
    return copyToCoTaskText(source_, source);
}

HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* json) {
    if (const HRESULT entered = enter("get_WebMessageAsJson"); FAILED(entered)) {
        return entered;
    }
    const nlohmann::json asString = playtally::win32::narrow(text_);
    return copyToCoTaskText(playtally::win32::wide(asString.dump()), json);
}

HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* text) {
    if (const HRESULT entered = enter("TryGetWebMessageAsString"); FAILED(entered)) {
        return entered;
    }
    return copyToCoTaskText(text_, text);
}

HRESULT NewWindowArgs::get_Uri(LPWSTR* uri) {
    if (const HRESULT entered = enter("get_Uri"); FAILED(entered)) {
        return entered;
    }
    return copyToCoTaskText(uri_, uri);
}

HRESULT NewWindowArgs::put_Handled(BOOL handled) {
    if (const HRESULT entered = enter("put_Handled", handled != FALSE); FAILED(entered)) {
        return entered;
    }
    handled_ = handled != FALSE;
    return S_OK;
}

HRESULT NewWindowArgs::get_Handled(BOOL* handled) {
    if (const HRESULT entered = enter("get_Handled"); FAILED(entered)) {
        return entered;
    }
    return giveBool(handled_, handled);
}

HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* userInitiated) {
    if (const HRESULT entered = enter("get_IsUserInitiated"); FAILED(entered)) {
        return entered;
    }
    return giveBool(true, userInitiated);
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    if (const HRESULT entered = enter("get_ProcessFailedKind"); FAILED(entered)) {
        return entered;
    }
    if (!kind) {
        return E_POINTER;
    }
    *kind = kind_;
    return S_OK;
}

HRESULT
BrowserExitedArgs::get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) {
    if (const HRESULT entered = enter("get_BrowserProcessExitKind"); FAILED(entered)) {
        return entered;
    }
    if (!kind) {
        return E_POINTER;
    }
    *kind = kind_;
    return S_OK;
}

HRESULT BrowserExitedArgs::get_BrowserProcessId(UINT32* id) {
    if (const HRESULT entered = enter("get_BrowserProcessId"); FAILED(entered)) {
        return entered;
    }
    if (!id) {
        return E_POINTER;
    }
    *id = ::GetCurrentProcessId(); // the stand-in's browser runs in the host's process
    return S_OK;
}

} // namespace webview2_stand_in
