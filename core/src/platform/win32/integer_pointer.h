#pragma once
// Windows hands pointers through integers: a message's LPARAM, a window's LONG_PTR slot, a
// callback's context; and it spells some handles as numbers (COLOR_WINDOW + 1, a process id
// in a HANDLE field).

#include <windows.h>

namespace playtally::win32 {

// The pointer such an integer stands for. The cast is the API's own form, made here once.
template <class Pointer> Pointer pointerFromInteger(LONG_PTR value) {
    return reinterpret_cast<Pointer>(value); // NOLINT(performance-no-int-to-ptr): Win32's form
}

} // namespace playtally::win32
