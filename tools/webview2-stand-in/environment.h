#pragma once
// The browser environment: it makes controllers for the host's windows and the responses the
// host serves its page with.

#include "object.h"

#include <string>

namespace webview2_stand_in {

class Environment final : public Object<ICoreWebView2Environment> {
public:
    explicit Environment(std::wstring version);

    // The next environment or controller creation fails with this error (tests of the host's
    // failure handling); S_OK creates again.
    static void failNext(HRESULT environment, HRESULT controller);
    static HRESULT takeEnvironmentFailure();

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
        return unexpected("add_NewBrowserVersionAvailable");
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
        return unexpected("remove_NewBrowserVersionAvailable");
    }

private:
    std::wstring version_;
};

} // namespace webview2_stand_in
