#pragma once
// Owners for the Win32 handles: kernel objects, registry keys, window-manager objects, and the
// memory that COM, the shell and the credential manager allocate for their callers.

#include "platform/unique.h"

#include <windows.h>

#include <objbase.h>
// wincred.h needs the types windows.h declares.
#include <wincred.h>

namespace playtally::win32 {

inline bool closeHandle(HANDLE handle) {
    return ::CloseHandle(handle) != 0;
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
template <class T> void freeLocal(T* memory) {
    ::LocalFree(static_cast<void*>(memory));
}
inline void freeCredential(CREDENTIALW* credential) {
    ::CredFree(credential);
}

using UniqueHandle = Unique<HANDLE, closeHandle>;
using UniqueMenu = Unique<HMENU, destroyMenu>;
using UniqueIcon = Unique<HICON, destroyIcon>;
using UniqueWindow = Unique<HWND, destroyWindow>;
using UniqueKey = Unique<HKEY, closeKey>;
// A string that a COM or shell call allocated for us (SHGetKnownFolderPath, WebView2's getters).
using CoTaskString = Unique<wchar_t*, freeCoTaskMem>;
// Memory that a call allocated with LocalAlloc for us (FormatMessageW, CommandLineToArgvW).
template <class T> using LocalPtr = Unique<T*, freeLocal<T>>;
// A credential as CredReadW hands it out.
using UniqueCredential = Unique<CREDENTIALW*, freeCredential>;

// Owns the answer of a call that fails with either null or INVALID_HANDLE_VALUE (CreateFile,
// CreateToolhelp32Snapshot): both become an empty owner. INVALID_HANDLE_VALUE can't be the
// template's invalid value, being no constant expression.
inline UniqueHandle ownHandle(HANDLE handle) {
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

} // namespace playtally::win32
