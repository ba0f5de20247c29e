#include "shell/win32/fallback_dialog.h"

#include "platform/win32/com_ptr.h"
#include "platform/win32/wide_text.h"
#include "shell/shell_rules.h"
#include "shell/win32/fallback_text.h"
#include "shell/win32/resource_ids.h"
#include "shell/win32/window_class.h"

#include <commctrl.h>
#include <shellapi.h>
#include <utility>

namespace playtally::win32 {
namespace {

constexpr wchar_t kTitle[] = L"Playtally";
constexpr int kNewCodeButton = 100;
constexpr ULONG_PTR kDialogClass = 0x8002; // "#32770", the class of every dialog box

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// In comctl32 version 6 only, which the manifest asks for; absent from version 5.
TaskDialogIndirectFn taskDialogIndirect() {
    static const TaskDialogIndirectFn function = [] {
        HMODULE library = ::LoadLibraryW(L"comctl32.dll"); // kept for the process's lifetime
        FARPROC entry = library ? ::GetProcAddress(library, "TaskDialogIndirect") : nullptr;
        return reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void (*)()>(entry));
    }();
    return function;
}

// Runs `fn` on each dialog box of `thread`: the task dialog or the message box.
template <class Fn> void forEachDialog(DWORD thread, Fn fn) {
    ::EnumThreadWindows(
        thread,
        [](HWND window, LPARAM context) -> BOOL {
            if (::GetClassLongPtrW(window, GCW_ATOM) == kDialogClass) {
                (*pointerFromInteger<Fn*>(context))(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&fn));
}

} // namespace

// The task dialog's state, on the dialog's thread.
class FallbackDialog::TaskDialog {
public:
    explicit TaskDialog(const FallbackDialog& owner) : owner_(owner), footer_(footerText()) {
        take(owner.text());
    }

    HRESULT run(TaskDialogIndirectFn show) {
        const TASKDIALOGCONFIG config = this->config();
        return show(&config, nullptr, nullptr, nullptr);
    }

private:
    void take(const FallbackText& text) {
        shown_ = text;
        heading_ = wide(text.heading);
        body_ = wide(text.body);
    }

    TASKDIALOGCONFIG config() {
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.hInstance = ::GetModuleHandleW(nullptr);
        config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_CALLBACK_TIMER;
        config.dwCommonButtons = TDCBF_CLOSE_BUTTON;
        config.pszWindowTitle = kTitle;
        config.pszMainIcon = MAKEINTRESOURCEW(PLAYTALLY_IDI_APP);
        config.pszMainInstruction = heading_.c_str();
        config.pszContent = body_.c_str();
        config.pszFooter = footer_.c_str();
        config.pszFooterIcon = TD_INFORMATION_ICON;
        if (shown_.pairing) {
            config.cButtons = 1;
            config.pButtons = &newCode_;
        }
        config.nDefaultButton = IDCLOSE;
        config.pfCallback = &TaskDialog::callback;
        config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
        return config;
    }

    static HRESULT CALLBACK callback(HWND window, UINT notification, WPARAM wParam, LPARAM lParam,
                                     LONG_PTR self) {
        // Nothing may unwind through comctl32.
        HRESULT result = S_OK;
        runGuarded("the fallback dialog", [&] {
            result =
                pointerFromInteger<TaskDialog*>(self)->handle(window, notification, wParam, lParam);
        });
        return result;
    }

    HRESULT handle(HWND window, UINT notification, WPARAM wParam, LPARAM lParam) {
        switch (notification) {
        case TDN_CREATED:
            ::SetForegroundWindow(window);
            [[fallthrough]];
        case TDN_NAVIGATED:
            ::SendMessageW(window, TDM_ENABLE_BUTTON, kNewCodeButton, shown_.newCodeOffered);
            return S_OK;
        case TDN_TIMER: // about five times a second: the status and the countdown
            refresh(window);
            return S_OK;
        case TDN_HYPERLINK_CLICKED:
            // The texts hold no other link; anything else is ignored, never opened.
            if (lParam && pointerFromInteger<const wchar_t*>(lParam) == kRuntimeDownloadUrl) {
                ::ShellExecuteW(window, L"open", std::wstring(kRuntimeDownloadUrl).c_str(), nullptr,
                                nullptr, SW_SHOWNORMAL);
            }
            return S_OK;
        case TDN_BUTTON_CLICKED:
            if (wParam == WPARAM{kNewCodeButton}) {
                owner_.onNewCode_();
                return S_FALSE; // the dialog stays, to show the new code
            }
            return S_OK;
        default:
            return S_OK;
        }
    }

    // Shows the current status: the texts in place when the dialog's buttons stay the same,
    // otherwise the dialog rebuilt with the new ones.
    void refresh(HWND window) {
        // The failure may have changed since the dialog opened (a runtime installed meanwhile
        // that then failed to start): the advice follows it.
        setElement(window, TDE_FOOTER, footer_, footerText());
        const FallbackText text = owner_.text();
        if (text == shown_) {
            return;
        }
        const FallbackText before = std::exchange(shown_, text);
        if (text.pairing != before.pairing) {
            take(text);
            // Kept: the dialog may read its page's configuration for as long as it shows it.
            navigatedTo_ = config();
            ::SendMessageW(window, TDM_NAVIGATE_PAGE, 0, reinterpret_cast<LPARAM>(&navigatedTo_));
            return;
        }
        setElement(window, TDE_MAIN_INSTRUCTION, heading_, wide(text.heading));
        setElement(window, TDE_CONTENT, body_, wide(text.body));
        if (text.newCodeOffered != before.newCodeOffered) {
            ::SendMessageW(window, TDM_ENABLE_BUTTON, kNewCodeButton, text.newCodeOffered);
        }
    }

    std::wstring footerText() const {
        return wide(runtimeNote(owner_.problem(), /*withLink=*/true));
    }

    static void setElement(HWND window, TASKDIALOG_ELEMENTS element, std::wstring& shown,
                           std::wstring text) {
        if (text == shown) {
            return;
        }
        const UINT message =
            changesInPlace(shown, text) ? TDM_UPDATE_ELEMENT_TEXT : TDM_SET_ELEMENT_TEXT;
        shown = std::move(text);
        ::SendMessageW(window, message, element, reinterpret_cast<LPARAM>(shown.c_str()));
    }

    const FallbackDialog& owner_;
    FallbackText shown_;
    std::wstring heading_;
    std::wstring body_;
    std::wstring footer_;
    const TASKDIALOG_BUTTON newCode_{kNewCodeButton, L"Get a new code"};
    TASKDIALOGCONFIG navigatedTo_{};
};

FallbackDialog::FallbackDialog(std::function<void()> onNewCode)
    : onNewCode_(std::move(onNewCode)) {}

FallbackDialog::~FallbackDialog() {
    close();
}

void FallbackDialog::setStatus(std::string statusJson) {
    auto status = status_.lock();
    status->json = std::move(statusJson);
    status->received = std::chrono::steady_clock::now();
}

void FallbackDialog::setFailure(const BrowserFailure& failure) {
    status_.lock()->problem = runtimeProblem(failure);
}

RuntimeProblem FallbackDialog::problem() const {
    return status_.lock()->problem;
}

FallbackText FallbackDialog::text() const {
    const auto status = status_.lock();
    const auto age = std::chrono::steady_clock::now() - status->received;
    return fallbackText(status->json,
                        std::chrono::duration_cast<std::chrono::seconds>(age).count());
}

bool FallbackDialog::running() const {
    return thread_ && ::WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT;
}

void FallbackDialog::show() {
    if (running()) {
        return;
    }
    thread_.reset();
    HANDLE thread = ::CreateThread(nullptr, 0, &FallbackDialog::run, this, 0, &threadId_);
    thread_ = UniqueHandle(thread);
}

bool FallbackDialog::bringForward() {
    if (!running()) {
        return false;
    }
    forEachDialog(threadId_, [](HWND window) {
        if (::IsIconic(window)) {
            ::ShowWindow(window, SW_RESTORE);
        }
        ::SetForegroundWindow(window);
    });
    return true;
}

void FallbackDialog::close() {
    if (!thread_) {
        return;
    }
    // Asked again until the thread ends: its dialog may not have been made yet. A task dialog
    // takes WM_CLOSE as its cancel button, a message box as its only button.
    do {
        forEachDialog(threadId_, [](HWND window) { ::PostMessageW(window, WM_CLOSE, 0, 0); });
    } while (::WaitForSingleObject(thread_.get(), 50) == WAIT_TIMEOUT);
    thread_.reset();
}

DWORD WINAPI FallbackDialog::run(void* self) {
    runGuarded("the fallback dialog's thread",
               [self] { static_cast<FallbackDialog*>(self)->runDialog(); });
    return 0;
}

void FallbackDialog::runDialog() {
    const ComApartment com; // ShellExecuteW may hand the address to a COM handler
    if (const auto show = taskDialogIndirect(); show && SUCCEEDED(TaskDialog(*this).run(show))) {
        return;
    }
    // Without a task dialog: what is known now, with the address spelled out.
    const FallbackText now = text();
    const std::wstring message =
        wide(now.heading + "\n\n" + now.body + "\n\n" + runtimeNote(problem(), /*withLink=*/false));
    ::MessageBoxW(nullptr, message.c_str(), kTitle, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

} // namespace playtally::win32
