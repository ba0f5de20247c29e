#include "shell/win32/tray_icon.h"

#include "shell/win32/resource_ids.h"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace playtally::win32 {
namespace {

// The program has one icon; the notification area tells icons of one window apart by this.
constexpr UINT kIconNumber = 1;
// The owner window runs no other timer; it carries each next step of showing the icon.
constexpr UINT_PTR kStepTimer = 1;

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
    startShowing();
    return taken_;
}

void TrayIcon::startShowing() {
    taken_ = false;
    shown_ = false;
    attemptsLeft_ = retry_.attempts;
    next_ = Step::add;
    makeStep();
}

void TrayIcon::makeStep() {
    // NIF_SHOWTIP: with version 4 the standard tooltip shows only when asked for.
    constexpr UINT kAll = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    switch (std::exchange(next_, Step::none)) {
    case Step::none:
        break;
    case Step::add:
        if (notify(NIM_ADD, kAll)) {
            taken_ = true;
            schedule(Step::setVersion, USER_TIMER_MINIMUM);
        } else {
            // Still there from before (Explorer announced a restart that did not happen).
            schedule(Step::modifyExisting, USER_TIMER_MINIMUM);
        }
        break;
    case Step::modifyExisting:
        taken_ = notify(NIM_MODIFY, kAll);
        if (taken_) {
            schedule(Step::setVersion, USER_TIMER_MINIMUM);
        } else {
            failAttempt();
        }
        break;
    case Step::setVersion:
        // The version is not remembered across adds; it has to follow every one.
        shown_ = notify(NIM_SETVERSION, 0);
        if (shown_) {
            ::KillTimer(owner_, kStepTimer);
        } else {
            schedule(Step::takeOut, USER_TIMER_MINIMUM);
        }
        break;
    case Step::takeOut:
        notify(NIM_DELETE, 0);
        taken_ = false;
        failAttempt();
        break;
    }
}

void TrayIcon::schedule(Step step, UINT delayMs) {
    if (::SetTimer(owner_, kStepTimer, delayMs, nullptr) != 0) {
        next_ = step;
    }
}

void TrayIcon::failAttempt() {
    if (attemptsLeft_ > 0) {
        --attemptsLeft_;
        schedule(Step::add, retry_.intervalMs);
    } else {
        ::KillTimer(owner_, kStepTimer);
    }
}

bool TrayIcon::onTimer(UINT_PTR timer) {
    if (timer != kStepTimer) {
        return false;
    }
    if (next_ == Step::none || !wanted_) {
        ::KillTimer(owner_, kStepTimer);
    } else {
        makeStep();
    }
    return true;
}

void TrayIcon::stopShowing() {
    next_ = Step::none;
    ::KillTimer(owner_, kStepTimer);
}

void TrayIcon::restoreAfterExplorerRestart() {
    if (wanted_) {
        stopShowing();
        reloadImage();
        startShowing();
    }
}

void TrayIcon::reloadImage() {
    const UINT dpi = ::GetDpiForWindow(owner_);
    UniqueIcon image = loadAppIcon(::GetSystemMetricsForDpi(SM_CXSMICON, dpi ? dpi : 96));
    if (!image) {
        return;
    }
    image_ = std::move(image);
    if (taken_) {
        notify(NIM_MODIFY, NIF_ICON);
    }
}

void TrayIcon::setTooltip(std::wstring tooltip) {
    tooltip_ = std::move(tooltip);
    if (taken_) {
        notify(NIM_MODIFY, NIF_TIP | NIF_SHOWTIP);
    }
}

void TrayIcon::remove() {
    wanted_ = false;
    stopShowing();
    if (taken_) {
        notify(NIM_DELETE, 0);
        taken_ = false;
        shown_ = false;
    }
}

} // namespace playtally::win32
