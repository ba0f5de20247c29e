#include "dialog_probe.h"

#include "shell/win32/window_class.h"

#include <vector>

namespace playtally::win32 {
namespace {

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

template <class Enumerate, class Fn> void each(Enumerate enumerate, Fn fn) {
    enumerate(
        [](HWND window, LPARAM context) -> BOOL {
            (*pointerFromInteger<Fn*>(context))(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&fn));
}

std::vector<HWND> fallbackDialogs(DWORD process) {
    std::vector<HWND> found;
    each([](WNDENUMPROC proc, LPARAM context) { ::EnumWindows(proc, context); },
         [&](HWND window) {
             DWORD owner = 0;
             ::GetWindowThreadProcessId(window, &owner);
             if (owner == process && ::IsWindowVisible(window) && className(window) == L"#32770" &&
                 windowText(window) == L"Playtally") {
                 found.push_back(window);
             }
         });
    return found;
}

std::vector<HWND> children(HWND dialog) {
    std::vector<HWND> found;
    each([dialog](WNDENUMPROC proc, LPARAM context) { ::EnumChildWindows(dialog, proc, context); },
         [&](HWND child) { found.push_back(child); });
    return found;
}

} // namespace

HWND findFallbackDialog(DWORD process) {
    const auto dialogs = fallbackDialogs(process);
    return dialogs.empty() ? nullptr : dialogs.front();
}

int countFallbackDialogs(DWORD process) {
    return static_cast<int>(fallbackDialogs(process).size());
}

std::wstring dialogText(HWND dialog) {
    std::wstring text;
    for (HWND child : children(dialog)) {
        text += windowText(child) + L"\n";
    }
    return text;
}

HWND dialogButton(HWND dialog, const std::wstring& text) {
    for (HWND child : children(dialog)) {
        if (className(child) == L"Button" && windowText(child) == text) {
            return child;
        }
    }
    return nullptr;
}

} // namespace playtally::win32
