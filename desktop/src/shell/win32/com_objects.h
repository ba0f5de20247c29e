#pragma once
// The COM objects the shell hands to WebView2: completion and event handlers that run a
// function, and the environment options. WebView2 calls them on the event-loop thread.

#include "platform/win32/com_ptr.h"
#include "shell/shell_rules.h"
#include "shell/win32/webview2_api.h"

#include <atomic>
#include <functional>
#include <string>

namespace playtally::win32 {

// Reference counting and QueryInterface for an object that implements one interface.
template <class Interface> class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// A WebView2 handler interface (one Invoke method) that runs a function. No exception leaves
// Invoke: it would unwind through the browser's frames.
template <class Interface, class Method = decltype(&Interface::Invoke)> class Callback;

template <class Interface, class... Args>
class Callback<Interface, HRESULT (Interface::*)(Args...)> final : public ComObject<Interface> {
public:
    explicit Callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        HRESULT result = E_FAIL;
        runGuarded("a browser callback", [&] { result = fn_(args...); });
        return result;
    }

private:
    std::function<HRESULT(Args...)> fn_;
};

template <class Interface, class Fn> ComPtr<Interface> makeCallback(Fn&& fn) {
    return ComPtr<Interface>::adopt(new Callback<Interface>(std::forward<Fn>(fn)));
}

// The options WebView2 reads when it creates the environment. Version 1 of the options only;
// the runtime asks for later versions and goes on with its defaults when we say no.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring browserArguments)
        : arguments_(std::move(browserArguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

private:
    std::wstring arguments_;
    std::wstring language_;
    // The browser version that matches the interfaces declared in webview2_api.h; the runtime
    // refuses to start when it is older.
    std::wstring targetVersion_ = L"105.0.1343.22";
    BOOL singleSignOn_ = FALSE;
};

} // namespace playtally::win32
