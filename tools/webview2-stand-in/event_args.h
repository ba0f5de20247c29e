#pragma once
// The arguments of the events the stand-in raises on behalf of its scripted page.

#include "object.h"

#include <string>

namespace webview2_stand_in {

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, bool userInitiated, UINT64 id)
        : Object("NavigationStartingEventArgs"), uri_(std::move(uri)),
          userInitiated_(userInitiated), id_(id) {}

    bool cancelled() const { return cancel_; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* userInitiated) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override;
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
        return unexpected("get_RequestHeaders");
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

private:
    std::wstring uri_;
    bool userInitiated_;
    UINT64 id_;
    bool cancel_ = false;
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // A message the page posted as a string, from a document at `source`.
    WebMessageArgs(std::wstring source, std::wstring text)
        : Object("WebMessageReceivedEventArgs"), source_(std::move(source)),
          text_(std::move(text)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

private:
    std::wstring source_;
    std::wstring text_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri)
        : Object("NewWindowRequestedEventArgs"), uri_(std::move(uri)) {}

    bool handled() const { return handled_; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
        return unexpected("put_NewWindow");
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override {
        return unexpected("get_NewWindow");
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* userInitiated) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
        return unexpected("GetDeferral");
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
        return unexpected("get_WindowFeatures");
    }

private:
    std::wstring uri_;
    bool handled_ = false;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Object("ProcessFailedEventArgs"), kind_(kind) {}

    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class BrowserExitedArgs final : public Object<ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    explicit BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind)
        : Object("BrowserProcessExitedEventArgs"), kind_(kind) {}

    HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;

private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

} // namespace webview2_stand_in
