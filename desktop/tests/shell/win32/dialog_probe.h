#pragma once
// Finds and reads the dialog a process shows in the place of the program's window, as a user
// would: a visible dialog box titled "Playtally". For the tests, which run under Wine, where a
// task dialog's texts and buttons are child windows of their own.

#include <windows.h>

#include <string>

namespace playtally::win32 {

// Null when `process` shows none.
HWND findFallbackDialog(DWORD process);
int countFallbackDialogs(DWORD process);

// The texts of the dialog's child windows, one a line.
std::wstring dialogText(HWND dialog);

// The dialog's button with `text`; null when it has none.
HWND dialogButton(HWND dialog, const std::wstring& text);

} // namespace playtally::win32
