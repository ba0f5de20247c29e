#pragma once
// Owners for the OS handles and COM pointers of the Windows shell: each releases what it holds
// exactly once, on every path, and none can be copied.

#include <windows.h>

#include <objbase.h>
#include <utility>

namespace playtally::win32 {

// One handle of type T, released by Close unless it equals the invalid value.
template <class T, auto Close, T Invalid = T{}> class Unique {
public:
    Unique() = default;
    explicit Unique(T handle) : handle_(handle) {}
    Unique(Unique&& other) noexcept : handle_(std::exchange(other.handle_, Invalid)) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, Invalid));
        }
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    T get() const { return handle_; }
    explicit operator bool() const { return handle_ != Invalid; }
    // Gives up ownership, for a handle that another owner (the OS, a menu) takes over.
    T release() { return std::exchange(handle_, Invalid); }
    void reset(T handle = Invalid) {
        if (handle_ != Invalid) {
            Close(handle_);
        }
        handle_ = handle;
    }

private:
    T handle_ = Invalid;
};

inline void closeHandle(HANDLE handle) {
    ::CloseHandle(handle);
}
inline void destroyMenu(HMENU menu) {
    ::DestroyMenu(menu);
}
inline void destroyIcon(HICON icon) {
    ::DestroyIcon(icon);
}
inline void destroyWindow(HWND window) {
    ::DestroyWindow(window);
}
inline void closeKey(HKEY key) {
    ::RegCloseKey(key);
}
inline void freeCoTaskMem(wchar_t* text) {
    ::CoTaskMemFree(text);
}

using UniqueHandle = Unique<HANDLE, closeHandle>;
using UniqueMenu = Unique<HMENU, destroyMenu>;
using UniqueIcon = Unique<HICON, destroyIcon>;
using UniqueWindow = Unique<HWND, destroyWindow>;
using UniqueKey = Unique<HKEY, closeKey>;
// A string that a COM method allocated for us (the LPWSTR* out parameters of WebView2).
using CoTaskString = Unique<wchar_t*, freeCoTaskMem>;

// A counted reference to a COM object.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit ComPtr(T* object) : object_(object) {
        if (object_) {
            object_->AddRef();
        }
    }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    // Adopts a reference that a creating call already counted.
    static ComPtr adopt(T* object) {
        ComPtr ptr;
        ptr.object_ = object;
        return ptr;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For out parameters: drops what is held and hands out the slot.
    T** put() {
        reset();
        return &object_;
    }
    void reset() {
        if (object_) {
            std::exchange(object_, nullptr)->Release();
        }
    }

    template <class U> ComPtr<U> query() const {
        ComPtr<U> other;
        if (object_) {
            object_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.put()));
        }
        return other;
    }

private:
    T* object_ = nullptr;
};

// Keeps COM initialised for the thread, as a single-threaded apartment (WebView2 requires one).
class ComApartment {
public:
    ComApartment() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (initialised_) {
            ::CoUninitialize();
        }
    }

private:
    bool initialised_;
};

} // namespace playtally::win32
