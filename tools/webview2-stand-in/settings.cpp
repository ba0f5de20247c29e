/*
 * The shared accessors behind every settings flag; each first passes its full method name to enter
 * and returns that check's failure unchanged.
 */
#include "settings.h"

namespace webview2_stand_in {

HRESULT Settings::get(const char* name, BOOL* value) {
    if (const HRESULT entered = enter((std::string("get_") + name).c_str()); FAILED(entered)) {
        return entered;
    }
    if (!value) {
        return E_POINTER;
    }
    // Example: a name never put reads TRUE, and after a put with FALSE it reads FALSE.
    const auto found = changed_.find(name);
    *value = found == changed_.end() || found->second ? TRUE : FALSE;
    return S_OK;
}

HRESULT Settings::put(const char* name, BOOL value) {
    const std::string method = std::string("put_") + name;
    if (const HRESULT entered = enter(method.c_str(), value != FALSE); FAILED(entered)) {
        return entered;
    }
    changed_[name] = value != FALSE;
    return S_OK;
}

} // namespace webview2_stand_in
