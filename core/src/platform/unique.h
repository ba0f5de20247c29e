#pragma once
// The one owner of an operating-system handle (a file descriptor, a HANDLE, a key, a COM string):
// it releases what it holds exactly once, on every path, and cannot be copied. OS-neutral; the
// aliases for each system live in its own folder.

#include <utility>

namespace playtally {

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
    // For out parameters: drops what is held and hands out the slot.
    T* put() {
        reset();
        return &handle_;
    }
    // Gives up ownership, for a handle that another owner (the OS, a menu) takes over.
    T release() { return std::exchange(handle_, Invalid); }
    void reset(T handle = Invalid) {
        if (handle_ != Invalid) {
            Close(handle_);
        }
        handle_ = handle;
    }
    // Releases now and returns what Close reports: a failed close of a written file can mean
    // the data never made it. Requires a handle.
    decltype(auto) close() { return Close(release()); }

private:
    T handle_ = Invalid;
};

} // namespace playtally
