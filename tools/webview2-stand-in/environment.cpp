#include "environment.h"

#include "controller.h"
#include "platform/win32/co_task_text.h"
#include "platform/win32/wide_text.h"
#include "resources.h"
#include "ui_thread.h"

#include <atomic>

namespace webview2_stand_in {
namespace {

std::atomic<HRESULT> environmentFailure{S_OK};
std::atomic<HRESULT> controllerFailure{S_OK};

} // namespace

Environment::Environment(std::wstring version)
    : Object("Environment"), version_(std::move(version)) {
    environmentMade();
}

void Environment::failNext(HRESULT environment, HRESULT controller) {
    environmentFailure = environment;
    controllerFailure = controller;
}

HRESULT Environment::takeEnvironmentFailure() {
    return environmentFailure.exchange(S_OK);
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (const HRESULT entered = enter("CreateCoreWebView2Controller"); FAILED(entered)) {
        return entered;
    }
    if (!handler) {
        return E_POINTER;
    }
    if (!::IsWindow(parent)) {
        return E_INVALIDARG;
    }
    later([self = ComPtr<Environment>(this), parent,
           done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler)] {
        HRESULT result = controllerFailure.exchange(S_OK);
        // The engine gives up on a window that went away while it started.
        if (SUCCEEDED(result) && !::IsWindow(parent)) {
            result = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        }
        record({{"event", "ControllerCreated"}, {"result", static_cast<long>(result)}});
        if (FAILED(result)) {
            done->Invoke(result, nullptr);
            return;
        }
        const auto controller = ComPtr<Controller>::adopt(new Controller(parent));
        done->Invoke(S_OK, controller.get());
    });
    return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
    if (const HRESULT entered = enter("CreateWebResourceResponse", status); FAILED(entered)) {
        return entered;
    }
    if (!response) {
        return E_POINTER;
    }
    *response = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
    if (const HRESULT entered = enter("get_BrowserVersionString"); FAILED(entered)) {
        return entered;
    }
    return playtally::win32::copyToCoTaskText(version_, version);
}

} // namespace webview2_stand_in
