#pragma once
// COM ownership: a counted reference to an object, and the thread's apartment.

#include <windows.h>

#include <cstddef>
#include <objbase.h>
#include <utility>

namespace playtally::win32 {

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
