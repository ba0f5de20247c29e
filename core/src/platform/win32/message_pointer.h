#pragma once
// Windows hands pointers through integers: a message's LPARAM, a window's LONG_PTR slot, a
// callback's context, and stock handles it spells as numbers (COLOR_WINDOW + 1).

#include <windows.h>

namespace playtally::win32 {

// The pointer such an integer carries. The cast is the API's own form, made here once.
template <class Pointer> Pointer pointerFromMessage(LONG_PTR value) {
    return reinterpret_cast<Pointer>(value); // NOLINT(performance-no-int-to-ptr): Win32's form
}

} // namespace playtally::win32
