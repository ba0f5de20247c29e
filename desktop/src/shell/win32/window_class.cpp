#include "shell/win32/window_class.h"

namespace playtally::win32 {
namespace {

LRESULT CALLBACK dispatchToTarget(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = pointerFromInteger<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* target = pointerFromInteger<WindowTarget*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!target) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    return target->handleMessage(window, message, wParam, lParam);
}

} // namespace

bool registerWindowClass(const wchar_t* name, const WindowClassLook& look) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = look.style;
    windowClass.lpfnWndProc = &dispatchToTarget;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = look.cursor;
    windowClass.hbrBackground = look.background;
    windowClass.lpszClassName = name;
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace playtally::win32
