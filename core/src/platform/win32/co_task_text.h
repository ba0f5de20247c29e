#pragma once
// Hands a text out through a COM out-parameter: a copy the caller frees with CoTaskMemFree.

#include <windows.h>

#include <cwchar>
#include <objbase.h>
#include <string_view>

namespace playtally::win32 {

inline HRESULT copyToCoTaskText(std::wstring_view text, LPWSTR* out) {
    if (!out) {
        return E_POINTER;
    }
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out) {
        return E_OUTOFMEMORY;
    }
    std::wmemcpy(*out, text.data(), text.size());
    (*out)[text.size()] = L'\0';
    return S_OK;
}

} // namespace playtally::win32
