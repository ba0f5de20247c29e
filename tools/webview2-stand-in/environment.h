#pragma once
// The browser environment: it makes controllers for the host's windows and the responses the
// host serves its page with. Its browser process lives until a test ends it; a test may also
// retire the runtime's version, as an Evergreen update does, and announce a newer one, or let
// the browser processes exit slowly, holding their user data folders meanwhile.

#include "handlers.h"
#include "object.h"

#include <string>

namespace webview2_stand_in {

class Environment final
    : public Object<ICoreWebView2Environment5, ICoreWebView2Environment, ICoreWebView2Environment2,
                    ICoreWebView2Environment3, ICoreWebView2Environment4> {
public:
    Environment(std::wstring version, std::wstring userDataFolder);

    // The next environment or controller creation fails with this error (tests of the host's
    // failure handling); S_OK creates again.
    static void failNext(HRESULT environment, HRESULT controller);
    static HRESULT takeEnvironmentFailure();

    // This version's files are gone, replaced by a newer version's: its environments make no
    // more controllers, and no new environment starts from it.
    static void retireVersion();
    static bool retired();
    // Every environment hears that a newer version is installed.
    static void announceNewVersion();
    // Every environment's browser process ends: each open browser reports the failure, then
    // the environment reports the exit and makes no more controllers.
    static void endBrowserProcesses();
    // Every environment's browser process starts a normal exit, which lasts until
    // finishBrowserExits: meanwhile a new environment on one of their user data folders is
    // refused. Only a browser process without open browsers exits, so this fails while one is
    // open.
    static HRESULT beginBrowserExits();
    static void finishBrowserExits();
    // A browser process that is exiting still holds this user data folder.
    static bool folderHeld(const std::wstring& userDataFolder);

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                   EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE
    remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                             EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override;

    HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                       ICoreWebView2WebResourceRequest**) override {
        return unexpected("CreateWebResourceRequest");
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
        return unexpected("CreateCoreWebView2CompositionController");
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
        return unexpected("CreateCoreWebView2PointerInfo");
    }
    HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {
        return unexpected("GetAutomationProviderForWindow");
    }

private:
    void retire() override;
    void browserExits(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);

    std::wstring version_;
    std::wstring userDataFolder_;
    bool browserGone_ = false;
    bool browserExiting_ = false;
    Handlers<ICoreWebView2NewBrowserVersionAvailableEventHandler> newVersion_;
    Handlers<ICoreWebView2BrowserProcessExitedEventHandler> browserExited_;
};

} // namespace webview2_stand_in
