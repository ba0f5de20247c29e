/*
 * Every flag getter and setter hands a fixed name to the shared get or put, so all flags live as
 * entries of one map keyed by that name. A name with no entry reads as on, which gives the
 * documented defaults without listing them. UserAgent, the one setting that is text rather than a
 * flag, is not modelled and goes to unexpected both ways.
 */
#pragma once
// The browser's settings. Every one starts as the engine documents it (all on) and every change
// is recorded, so that a test can see what the host turned off.

#include "object.h"

#include <map>
#include <string>

namespace webview2_stand_in {

// One object answers all three interface levels, and since each flag has a single override, a
// change made through one level is read back through the others.
class Settings final
    : public Object<ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings> {
public:
    Settings() : Object("Settings") {}

    // A flag's get and put must spell its name alike: a put under another spelling makes its own
    // entry, and the get keeps reading on.
    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override {
        return get("IsScriptEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
        return put("IsScriptEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override {
        return get("IsWebMessageEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
        return put("IsWebMessageEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) override {
        return get("AreDefaultScriptDialogsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
        return put("AreDefaultScriptDialogsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override {
        return get("IsStatusBarEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
        return put("IsStatusBarEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override {
        return get("AreDevToolsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
        return put("AreDevToolsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override {
        return get("AreDefaultContextMenusEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
        return put("AreDefaultContextMenusEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) override {
        return get("AreHostObjectsAllowed", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
        return put("AreHostObjectsAllowed", value);
    }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override {
        return get("IsZoomControlEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
        return put("IsZoomControlEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) override {
        return get("IsBuiltInErrorPageEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override {
        return put("IsBuiltInErrorPageEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) override {
        return get("AreBrowserAcceleratorKeysEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        return put("AreBrowserAcceleratorKeysEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override {
        return unexpected("get_UserAgent");
    }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override {
        return unexpected("put_UserAgent");
    }

private:
    // Both run enter under the method's full name, such as "get_IsScriptEnabled", before anything
    // else.
    HRESULT get(const char* name, BOOL* value);
    HRESULT put(const char* name, BOOL value);

    // Holds only the names some put has touched, an explicit TRUE included; no entry means the
    // default of on.
    std::map<std::string, bool> changed_;
};

} // namespace webview2_stand_in
