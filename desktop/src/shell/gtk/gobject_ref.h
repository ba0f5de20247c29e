#pragma once
// Owning references to GLib values, so that each object the shell makes is released on every path.

#include <glib-object.h>
#include <utility>

namespace playtally::gtk {

// Holds one reference and drops it with Release when destroyed or replaced. Copying is disabled;
// moving hands the reference over.
template <typename T, void (*Release)(T*)> class Owned {
public:
    Owned() = default;
    explicit Owned(T* adopted) : ptr_(adopted) {}
    ~Owned() { reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.ptr_, nullptr));
        }
        return *this;
    }

    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    T* release() { return std::exchange(ptr_, nullptr); }
    void reset(T* adopted = nullptr) {
        if (T* old = std::exchange(ptr_, adopted)) {
            Release(old);
        }
    }

private:
    T* ptr_ = nullptr;
};

template <typename T> void releaseObject(T* object) {
    g_object_unref(object);
}
inline void releaseChars(char* text) {
    g_free(text);
}

// A GObject of which we hold a full (non-floating) reference.
template <typename T> using ObjectRef = Owned<T, &releaseObject<T>>;
using GChars = Owned<char, &releaseChars>;

} // namespace playtally::gtk
