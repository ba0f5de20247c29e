#include "ui_thread.h"

#include "module.h"
#include "platform/win32/integer_pointer.h"

#include <windows.h>

#include <atomic>
#include <memory>

namespace webview2_stand_in {
namespace {

constexpr UINT kRun = WM_APP + 1; // lParam: a std::move_only_function<void()>* to run and delete
constexpr wchar_t kRunnerClass[] = L"WebView2StandIn.Runner";

std::atomic<long> queued{0};

LRESULT CALLBACK runner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRun) {
        --queued;
        const std::unique_ptr<std::move_only_function<void()>> fn(
            playtally::win32::pointerFromInteger<std::move_only_function<void()>*>(lParam));
        (*fn)();
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// The message-only window of this thread, none before its first use.
HWND& runnerSlot() {
    thread_local HWND window = nullptr;
    return window;
}

// One message-only window per thread that uses the runtime, made on first use.
HWND runnerWindow() {
    static const ATOM windowClass = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = runner;
        description.hInstance = thisModule();
        description.lpszClassName = kRunnerClass;
        return ::RegisterClassExW(&description);
    }();
    HWND& window = runnerSlot();
    if (!window) {
        window = ::CreateWindowExW(0, MAKEINTATOM(windowClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, thisModule(), nullptr);
    }
    return window;
}

} // namespace

void later(std::move_only_function<void()> fn) {
    auto task = std::make_unique<std::move_only_function<void()>>(std::move(fn));
    if (::PostMessageW(runnerWindow(), kRun, 0, reinterpret_cast<LPARAM>(task.get()))) {
        static_cast<void>(task.release()); // the message owns it now
        ++queued;
    }
}

long queuedTasks() {
    return queued;
}

void closeRunner() {
    if (HWND& window = runnerSlot()) {
        ::DestroyWindow(window);
        window = nullptr;
    }
    ::UnregisterClassW(kRunnerClass, thisModule());
}

} // namespace webview2_stand_in
