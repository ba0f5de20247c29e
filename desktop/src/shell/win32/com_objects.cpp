#include "shell/win32/com_objects.h"

#include "platform/win32/co_task_text.h"

namespace playtally::win32 {
namespace {

HRESULT copyIn(LPCWSTR text, std::wstring& into) {
    into = text ? text : L"";
    return S_OK;
}

} // namespace

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
    return copyToCoTaskText(arguments_, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
    return copyIn(value, arguments_);
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) {
    return copyToCoTaskText(language_, value);
}
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
    return copyIn(value, language_);
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    return copyToCoTaskText(targetVersion_, value);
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
