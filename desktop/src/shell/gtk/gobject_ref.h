#pragma once
// Owning references to GLib values, so that each object the shell makes is released on every path.

#include "platform/unique.h"

#include <glib-object.h>

namespace playtally::gtk {

// Holds one reference and drops it with Release when destroyed or replaced; moves, never copies.
template <typename T, void (*Release)(T*)> using Owned = Unique<T*, Release>;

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
