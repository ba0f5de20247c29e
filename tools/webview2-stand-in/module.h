#pragma once
// The stand-in's own library, for its window classes and for the version folder it lies in.

#include <windows.h>

// The image's own header, under the name the linker gives it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the linker's name
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace webview2_stand_in {

inline HINSTANCE thisModule() {
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

} // namespace webview2_stand_in
