#include "shell/win32/tray_icon.h"

#include "shell/win32/resource_ids.h"

#include <algorithm>
#include <cwchar>

namespace playtally::win32 {
namespace {

// The program has one icon; the notification area tells icons of one window apart by this.
constexpr UINT kIconNumber = 1;
// The owner window runs no other timer.
constexpr UINT_PTR kRetryTimer = 1;

using LoadIconWithScaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);

// In comctl32 version 6 only (which the program's manifest asks for), and missing from the
// MinGW import library, so it is looked up once at run time.
LoadIconWithScaleDownFn loadIconWithScaleDown() {
    static const LoadIconWithScaleDownFn fn = [] {
        HMODULE comctl = ::LoadLibraryW(L"comctl32.dll"); // stays loaded: the process uses it
        FARPROC proc = comctl ? ::GetProcAddress(comctl, "LoadIconWithScaleDown") : nullptr;
        return reinterpret_cast<LoadIconWithScaleDownFn>(reinterpret_cast<void (*)()>(proc));
    }();
    return fn;
}

UniqueIcon loadIcon(HINSTANCE module, const wchar_t* name, int size) {
    HICON icon = nullptr;
    if (auto scaleDown = loadIconWithScaleDown();
        scaleDown && SUCCEEDED(scaleDown(module, name, size, size, &icon))) {
        return UniqueIcon(icon);
    }
    if (module) {
        return UniqueIcon(
            static_cast<HICON>(::LoadImageW(module, name, IMAGE_ICON, size, size, 0)));
    }
    // A copy, because the shared system icon must never be destroyed.
    return UniqueIcon(::CopyIcon(::LoadIconW(nullptr, name)));
}

// The tooltip holds 127 UTF-16 units; a longer text is cut there, never inside a surrogate pair.
void copyTooltip(const std::wstring& text, wchar_t (&out)[128]) {
    size_t length = std::min(text.size(), std::size(out) - 1);
    if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) {
        --length;
    }
    std::wmemcpy(out, text.data(), length);
    out[length] = L'\0';
}

} // namespace

UniqueIcon loadAppIcon(int size) {
    if (UniqueIcon icon =
            loadIcon(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PLAYTALLY_IDI_APP), size)) {
        return icon;
    }
    return loadIcon(nullptr, IDI_APPLICATION, size);
}

NOTIFYICONDATAW TrayIcon::data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = owner_;
    data.uID = kIconNumber;
    data.uFlags = flags;
    data.uCallbackMessage = message_;
    data.hIcon = image_.get();
    copyTooltip(tooltip_, data.szTip);
    data.uVersion = NOTIFYICON_VERSION_4;
    return data;
}

bool TrayIcon::notify(DWORD message, UINT flags) const {
    NOTIFYICONDATAW icon = data(flags);
    return notify_(message, &icon) != FALSE;
}

bool TrayIcon::add(std::wstring tooltip) {
    tooltip_ = std::move(tooltip);
    wanted_ = true;
    reloadImage();
    showOrRetry();
    return shown_;
}

bool TrayIcon::addToNotificationArea() {
    // NIF_SHOWTIP: with version 4 the standard tooltip shows only when asked for.
    constexpr UINT kAll = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    shown_ = notify(NIM_ADD, kAll) ||
             // Still there from before (Explorer announced a restart that did not happen).
             notify(NIM_MODIFY, kAll);
    if (shown_) {
        // The version is not remembered across adds; it has to follow every one.
        notify(NIM_SETVERSION, 0);
    }
    return shown_;
}

void TrayIcon::showOrRetry() {
    if (addToNotificationArea() || retriesLeft_ > 0) {
        return;
    }
    if (::SetTimer(owner_, kRetryTimer, retry_.intervalMs, nullptr) != 0) {
        retriesLeft_ = retry_.attempts;
    }
}

bool TrayIcon::onTimer(UINT_PTR timer) {
    if (timer != kRetryTimer) {
        return false;
    }
    if (retriesLeft_ > 0) {
        --retriesLeft_;
        if (wanted_ && !shown_) {
            addToNotificationArea();
        }
    }
    if (shown_ || !wanted_ || retriesLeft_ == 0) {
        stopRetrying();
    }
    return true;
}

void TrayIcon::stopRetrying() {
    retriesLeft_ = 0;
    ::KillTimer(owner_, kRetryTimer);
}

void TrayIcon::restoreAfterExplorerRestart() {
    if (wanted_) {
        reloadImage();
        showOrRetry();
    }
}

void TrayIcon::reloadImage() {
    const UINT dpi = ::GetDpiForWindow(owner_);
    UniqueIcon image = loadAppIcon(::GetSystemMetricsForDpi(SM_CXSMICON, dpi ? dpi : 96));
    if (!image) {
        return;
    }
    image_ = std::move(image);
    if (shown_) {
        notify(NIM_MODIFY, NIF_ICON);
    }
}

void TrayIcon::setTooltip(std::wstring tooltip) {
    tooltip_ = std::move(tooltip);
    if (shown_) {
        notify(NIM_MODIFY, NIF_TIP | NIF_SHOWTIP);
    }
}

void TrayIcon::remove() {
    wanted_ = false;
    stopRetrying();
    if (shown_) {
        notify(NIM_DELETE, 0);
        shown_ = false;
    }
}

} // namespace playtally::win32
