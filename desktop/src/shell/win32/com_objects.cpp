#include "shell/win32/com_objects.h"

#include <cwchar>

namespace playtally::win32 {
namespace {

// A copy the caller frees with CoTaskMemFree, as WebView2's getters promise.
HRESULT copyOut(const std::wstring& text, LPWSTR* out) {
    if (!out) {
        return E_POINTER;
    }
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (!*out) {
        return E_OUTOFMEMORY;
    }
    std::wmemcpy(*out, text.c_str(), text.size() + 1);
    return S_OK;
}

HRESULT copyIn(LPCWSTR text, std::wstring& into) {
    into = text ? text : L"";
    return S_OK;
}

} // namespace

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
    return copyOut(arguments_, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
    return copyIn(value, arguments_);
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) {
    return copyOut(language_, value);
}
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
    return copyIn(value, language_);
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    return copyOut(targetVersion_, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
    return copyIn(value, targetVersion_);
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    if (!allow) {
        return E_POINTER;
    }
    *allow = singleSignOn_;
    return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
    singleSignOn_ = allow;
    return S_OK;
}

} // namespace playtally::win32
