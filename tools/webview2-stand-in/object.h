#pragma once
// The base of every COM object the stand-in hands to the host. It is strict where the engine is:
// an object belongs to the thread that made it, and an object is dead after its last release.
// Dead objects are kept, never freed, so that a late call or one release too many is caught and
// reported instead of corrupting memory as it would on a real PC.

#include "journal.h"
#include "shell/win32/webview2_api.h"

#include <atomic>
#include <string>

namespace webview2_stand_in {

template <class Most, class... Bases> class Object : public Most {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Most)) ||
            (IsEqualIID(iid, __uuidof(Bases)) || ...)) {
            *object = static_cast<Most*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        if (references_ == 0) {
            recordFault(std::string(kind_) + " referenced again after its last release");
        }
        return ++references_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        if (references_ == 0) {
            recordFault(std::string(kind_) + " released more often than it was referenced");
            return 0;
        }
        const ULONG left = --references_;
        if (left == 0) {
            objectGone();
            retire();
        }
        return left;
    }

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    explicit Object(const char* kind) : kind_(kind), thread_(::GetCurrentThreadId()) {
        objectMade();
    }
    virtual ~Object() = default;

    // Lets go of what the object holds once the host holds it no more.
    virtual void retire() {}

    // Where every method of the host's starts: records the call and refuses it from another
    // thread or on a dead object.
    HRESULT enter(const char* method, nlohmann::json details = nullptr) const {
        nlohmann::json entry = {{"call", std::string(kind_) + "." + method}};
        if (!details.is_null()) {
            entry["with"] = std::move(details);
        }
        record(std::move(entry));
        if (::GetCurrentThreadId() != thread_) {
            recordFault(std::string(kind_) + "." + method + " called from another thread");
            return RPC_E_WRONG_THREAD;
        }
        if (references_ == 0) {
            recordFault(std::string(kind_) + "." + method + " called after its last release");
            return E_UNEXPECTED;
        }
        return S_OK;
    }

    // A method the host has no business calling: the stand-in does not pretend to do it.
    HRESULT unexpected(const char* method) const {
        recordFault(std::string(kind_) + "." + method + " is not used by the program");
        return E_NOTIMPL;
    }

    ULONG references() const { return references_; }

private:
    const char* kind_;
    DWORD thread_;
    std::atomic<ULONG> references_{1};
};

} // namespace webview2_stand_in
